#include <dlfcn.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/platform.h"

namespace vadrel::platform {

std::string HostDirectory() {
    char path[PATH_MAX + 1];
    ssize_t length = readlink("/proc/self/exe", path, PATH_MAX);
    if (length <= 0) return {};
    std::string full(path, static_cast<size_t>(length));
    size_t slash = full.rfind('/');
    if (slash == std::string::npos) return {};
    return full.substr(0, slash + 1);
}

void SleepMilliseconds(uint32_t milliseconds) {
    timespec wanted{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&wanted, &wanted) != 0 && errno == EINTR) {
    }
}

void *ModuleInstance() {
    // The base address of this shared object: what a Windows module handle is.
    static void *const base = [] {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void *>(&ModuleInstance), &info) == 0) return static_cast<void *>(nullptr);
        return info.dli_fbase;
    }();
    return base;
}

uint64_t ProcessId() { return static_cast<uint64_t>(getpid()); }

uint64_t ThreadId() {
    // The kernel's number, as ps and /proc show it; asked once per thread.
    thread_local const uint64_t id = static_cast<uint64_t>(syscall(SYS_gettid));
    return id;
}

std::optional<std::string> EnvironmentVariable(const char *name) {
    const char *value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

bool BeginComponentServices() { return false; }
void EndComponentServices() {}

}  // namespace vadrel::platform
