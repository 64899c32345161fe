#include "panel/process_probe.h"

#include <cerrno>
#include <csignal>

namespace vadrel::console {

std::optional<bool> ProcessRunning(int64_t pid) {
    if (pid <= 0 || pid != static_cast<pid_t>(pid)) return false;
    // Signal 0 only asks: EPERM means it is there but belongs to someone else.
    if (kill(static_cast<pid_t>(pid), 0) == 0) return true;
    if (errno == EPERM) return true;
    if (errno == ESRCH) return false;
    return std::nullopt;
}

}  // namespace vadrel::console
