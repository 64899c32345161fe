#include <dlfcn.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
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

void *ModuleInstance() {
    // The base address of this shared object: what a Windows module handle is.
    static void *const base = [] {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void *>(&ModuleInstance), &info) == 0) return static_cast<void *>(nullptr);
        return info.dli_fbase;
    }();
    return base;
}

namespace {

// getpid() is a system call on every call: the number is kept, and a child
// made by fork() asks again.
std::atomic<uint64_t> g_processId{0};

}  // namespace

uint64_t ProcessId() {
    uint64_t id = g_processId.load(std::memory_order_relaxed);
    if (id != 0) return id;
    static const bool forgetsInChild = [] {
        return pthread_atfork(nullptr, nullptr, [] { g_processId.store(0, std::memory_order_relaxed); }) == 0;
    }();
    id = static_cast<uint64_t>(getpid());
    if (forgetsInChild) g_processId.store(id, std::memory_order_relaxed);
    return id;
}

uint64_t ThreadId() {
    // The kernel's number, as ps and /proc show it; asked once per thread,
    // and again in a child made by fork(), where the thread is another.
    thread_local uint64_t id = 0;
    thread_local uint64_t askedIn = 0;
    const uint64_t process = ProcessId();
    if (askedIn != process) {
        id = static_cast<uint64_t>(syscall(SYS_gettid));
        askedIn = process;
    }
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
