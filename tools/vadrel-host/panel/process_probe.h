// Whether a host process is still running, so that a registration whose
// process ended (killed, crashed, closed without releasing) is not shown as
// a device registered now. process_probe_posix.cpp and
// process_probe_windows.cpp implement it.
#pragma once

#include <cstdint>
#include <optional>

namespace vadrel::console {

// Nothing when this system cannot tell.
std::optional<bool> ProcessRunning(int64_t pid);

}  // namespace vadrel::console
