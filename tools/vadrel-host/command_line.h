// The console's command line.
#pragma once

#include <string>
#include <vector>

namespace vadrel::host {

struct CommandLine {
    std::string driverPath;  // empty: the driver beside the console
    std::string scriptPath;  // empty or "-": standard input
    bool json = false;
    bool receipts = false;
    bool help = false;
    bool version = false;
    std::string error;  // set when the arguments make no sense
};

CommandLine ParseCommandLine(const std::vector<std::string> &arguments);

extern const char *const kUsage;
extern const char *const kVersionText;  // what --version prints

}  // namespace vadrel::host
