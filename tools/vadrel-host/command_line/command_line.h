// The console's command line.
#pragma once

#include <cstdint>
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

// `vadrel-host serve [DIR...] [--port N] [--bind ADDR] [--token-file FILE] [--open]`
inline constexpr uint16_t kDefaultPanelPort = 8377;
inline constexpr const char *kDefaultPanelAddress = "127.0.0.1";
struct ServeCommand {
    bool chosen = false;
    std::vector<std::string> directories;  // host directories; empty: the console's own
    uint16_t port = kDefaultPanelPort;     // 0: any free port
    std::string bind = kDefaultPanelAddress;
    bool open = false;      // open the address in the default browser
    std::string tokenFile;  // keep the token there across restarts; empty: a new token at every start
};

struct CommandLine {
    std::string driverPath;  // empty: the driver beside the console
    std::string scriptPath;  // empty or "-": standard input
    bool json = false;
    bool receipts = false;
    bool help = false;
    bool version = false;
    TapeCommand tape;
    ServeCommand serve;
    std::string error;  // set when the arguments make no sense
};

CommandLine ParseCommandLine(const std::vector<std::string> &arguments);

extern const char *const kUsage;
extern const char *const kVersionText;  // what --version prints

}  // namespace vadrel::console
