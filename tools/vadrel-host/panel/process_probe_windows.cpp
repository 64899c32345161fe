/*
 * Answers ProcessRunning by opening the process, reading its exit code and its start time, and
 * comparing that start with the time the process was seen.
 */
#include "panel/process_probe.h"

#include <windows.h>

// Older headers leave it out; Vista and later know it.
#ifndef PROCESS_QUERY_LIMITED_INFORMATION
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
#endif

namespace vadrel::console {

std::optional<bool> ProcessRunning(int64_t pid, int64_t seenUnixSeconds) {
    if (pid <= 0 || pid > 0xFFFFFFFFll) return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    // OpenProcess reports an invalid parameter for an id that no process has; other failures, such
    // as denied access, leave the question open.
    if (!process) return GetLastError() == ERROR_INVALID_PARAMETER ? std::optional<bool>(false) : std::nullopt;
    DWORD code = 0;
    FILETIME created{}, exited{}, kernel{}, user{};
    const BOOL read = GetExitCodeProcess(process, &code);
    const BOOL times = GetProcessTimes(process, &created, &exited, &kernel, &user);
    CloseHandle(process);
    if (!read) return std::nullopt;
    // A process that has ended can still be opened while some handle to it remains, so its exit
    // code is checked too.
    if (code != STILL_ACTIVE) return false;
    if (times) {
        // 100 ns steps since 1601; the UNIX epoch is 11644473600 s later.
        const uint64_t steps = (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
        const int64_t start = static_cast<int64_t>(steps / 10000000ull) - 11644473600ll;
        // One second of slack for rounding: seen at 1000, a start at 1001 still passes and 1002 is
        // a later process.
        if (start > seenUnixSeconds + 1) return false;
    }
    return true;
}

}  // namespace vadrel::console
