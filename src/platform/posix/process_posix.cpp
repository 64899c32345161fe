#include <dlfcn.h>
#include <unistd.h>

#include <climits>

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

bool BeginComponentServices() { return false; }
void EndComponentServices() {}

}  // namespace vadrel::platform
