// The files that the driver keeps in the directory of the host's
// executable, which for the console is the console's own directory, and the
// console commands that prepare them.
#pragma once

#include <cstdint>
#include <string>

#include "host_directory/host_directory.h"
#include "script/script.h"

namespace vadrel::console {

// With its trailing separator.
std::string DriverFilesDirectory();

// The fault file's one line as a person writes it: "CODE MESSAGE" and a
// CR LF, the message in the driver's code page.
std::string FaultFileLine(int32_t code, const std::string &utf8Message);

struct ConsoleOutcome {
    bool done = false;
    std::string message;
};

ConsoleOutcome RunConsoleCommand(const ConsoleStatement &command, bool deviceRegistered);

}  // namespace vadrel::console
