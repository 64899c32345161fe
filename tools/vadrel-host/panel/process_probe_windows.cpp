#include "panel/process_probe.h"

#include <windows.h>

// Older headers leave it out; Vista and later know it.
#ifndef PROCESS_QUERY_LIMITED_INFORMATION
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
#endif

namespace vadrel::console {

std::optional<bool> ProcessRunning(int64_t pid) {
    if (pid <= 0 || pid > 0xFFFFFFFFll) return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process) return GetLastError() == ERROR_INVALID_PARAMETER ? std::optional<bool>(false) : std::nullopt;
    DWORD code = 0;
    const BOOL read = GetExitCodeProcess(process, &code);
    CloseHandle(process);
    if (!read) return std::nullopt;
    return code == STILL_ACTIVE;
}

}  // namespace vadrel::console
