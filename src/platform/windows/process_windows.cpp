// The host process as Windows shows it: its executable's directory, the
// module's own handle, and COM for the calling thread.
#include <windows.h>
#include <objbase.h>

#include <string>

#include "platform/platform.h"

namespace vadrel::platform {

std::string HostDirectory() {
    // A long-path-aware host may live deeper than MAX_PATH; grow until the
    // whole name fits (32767 wide characters is the longest Windows knows).
    std::string path(MAX_PATH, '\0');
    for (;;) {
        DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        if (path.size() >= 4 * 32768) return {};
        path.resize(path.size() * 2);
    }
    size_t separator = path.find_last_of("\\/");
    if (separator == std::string::npos) return {};
    path.resize(separator + 1);
    return path;
}

// Every file is looked at by its path at each use: nothing to learn once.
void BeginDriverCall() noexcept {}

uint64_t ProcessId() { return GetCurrentProcessId(); }

uint64_t ThreadId() { return GetCurrentThreadId(); }

std::optional<std::string> EnvironmentVariable(const char *name) {
    // The process's own block, as SetEnvironmentVariable leaves it, not the
    // C runtime's copy taken at start.
    char small[64];
    DWORD needed = GetEnvironmentVariableA(name, small, sizeof small);
    if (needed == 0) return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::string>("");
    if (needed < sizeof small) return std::string(small, needed);
    std::string value(needed, '\0');
    DWORD got = GetEnvironmentVariableA(name, value.data(), needed);
    if (got == 0 || got >= needed) return std::nullopt;
    value.resize(got);
    return value;
}

void *ModuleInstance() {
    // The module that holds this code: the DLL in a host, the executable in a
    // test that links the platform layer directly.
    static void *const instance = [] {
        HMODULE module = nullptr;
        if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                reinterpret_cast<LPCSTR>(&ModuleInstance), &module))
            return static_cast<void *>(nullptr);
        return static_cast<void *>(module);
    }();
    return instance;
}

bool BeginComponentServices() {
    // S_FALSE means the thread already had COM in this apartment; it still
    // counts one initialisation that must be balanced. A thread in the
    // multithreaded apartment (RPC_E_CHANGED_MODE) can use COM as it is and
    // must not be uninitialised by us.
    HRESULT result = CoInitialize(nullptr);
    return result == S_OK || result == S_FALSE;
}

void EndComponentServices() { CoUninitialize(); }

}  // namespace vadrel::platform
