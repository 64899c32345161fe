// The three files that the driver keeps in the directory of the host's
// executable, which for the console is the console's own directory, and the
// console commands that prepare them.
#pragma once

#include <string>

#include "script.h"

namespace vadrel::host {

inline constexpr const char *kCountersFile = "VadrelTestingDrv.ini";
inline constexpr const char *kLogFile = "VadrelTestingDriver.log";
inline constexpr const char *kFaultFile = "FRNextOpError.txt";

// With its trailing separator.
std::string DriverFilesDirectory();

struct ConsoleOutcome {
    bool done = false;
    std::string message;
};

ConsoleOutcome RunConsoleCommand(const ConsoleStatement &command, bool deviceRegistered);

}  // namespace vadrel::host
