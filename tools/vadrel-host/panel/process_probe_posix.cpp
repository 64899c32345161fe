#include "panel/process_probe.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace vadrel::console {
namespace {

// When the process started (UNIX seconds), where /proc tells it.
std::optional<int64_t> ProcessStart(int64_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return std::nullopt;
    // The command name in parentheses may hold spaces: count fields after it.
    size_t close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    // Field 3 (the state) comes first; the start time is field 22.
    for (int number = 3; number < 22; ++number) fields >> field;
    unsigned long long ticks = 0;
    if (!(fields >> ticks)) return std::nullopt;
    std::ifstream system("/proc/stat");
    long long boot = -1;
    for (std::string line; std::getline(system, line);) {
        if (line.rfind("btime ", 0) == 0) boot = std::strtoll(line.c_str() + 6, nullptr, 10);
    }
    const long perSecond = sysconf(_SC_CLK_TCK);
    if (boot < 0 || perSecond <= 0) return std::nullopt;
    return boot + static_cast<int64_t>(ticks / static_cast<unsigned long long>(perSecond));
}

}  // namespace

std::optional<bool> ProcessRunning(int64_t pid, int64_t seenUnixSeconds) {
    if (pid <= 0 || pid != static_cast<pid_t>(pid)) return false;
    // Signal 0 only asks: EPERM means it is there but belongs to someone else.
    if (kill(static_cast<pid_t>(pid), 0) != 0) {
        if (errno == ESRCH) return false;
        if (errno != EPERM) return std::nullopt;
    }
    std::optional<int64_t> start = ProcessStart(pid);
    // A second's slack: the boot time and the ticks are rounded.
    if (start && *start > seenUnixSeconds + 1) return false;
    return true;
}

}  // namespace vadrel::console
