// The console's command line.
#pragma once

#include <string>
#include <vector>

namespace vadrel::console {

// `vadrel-host tape [--follow] [--html FILE] [--json] [DIR...]`
struct TapeCommand {
    bool chosen = false;
    std::vector<std::string> sources;  // host directories or log paths; empty: the console's own
    bool follow = false;
    std::string htmlPath;  // empty: no page
};

struct CommandLine {
    std::string driverPath;  // empty: the driver beside the console
    std::string scriptPath;  // empty or "-": standard input
    bool json = false;
    bool receipts = false;
    bool help = false;
    bool version = false;
    TapeCommand tape;
    std::string error;  // set when the arguments make no sense
};

CommandLine ParseCommandLine(const std::vector<std::string> &arguments);

extern const char *const kUsage;
extern const char *const kVersionText;  // what --version prints

}  // namespace vadrel::console
