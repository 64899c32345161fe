// Whether the host process that registered a device is still running, so
// that a registration whose process ended (killed, crashed, closed without
// releasing) is not shown as a device registered now. Process ids are used
// again: a process that started after the registration is another one.
// process_probe_posix.cpp and process_probe_windows.cpp implement it.
#pragma once

#include <cstdint>
#include <optional>

namespace vadrel::console {

// Whether process `pid` runs and started no later than `seenUnixSeconds`
// (a time it is known to have called the driver). Nothing when this system
// cannot tell.
std::optional<bool> ProcessRunning(int64_t pid, int64_t seenUnixSeconds);

}  // namespace vadrel::console
