#include <dlfcn.h>
#include <unistd.h>

#include "loader/driver_loader.h"
#include "platform/platform.h"

namespace vadrel::console {
namespace {

class PosixDriver final : public DriverLibrary {
public:
    PosixDriver(std::string path, const DriverExports &exports) : path_(std::move(path)), exports_(exports) {}
    const DriverExports &Exports() const override { return exports_; }
    const std::string &Path() const override { return path_; }

private:
    std::string path_;
    DriverExports exports_;
};

void *Lookup(void *library, const char *name) { return dlsym(library, name); }

}  // namespace

std::string DefaultDriverPath() {
    std::string beside = platform::HostDirectory() + "libVadrelTesting.so";
#ifdef VADREL_HOST_INSTALLED_DRIVER
    // An installed console has the library in the lib directory next to its own.
    std::string installed = platform::HostDirectory() + VADREL_HOST_INSTALLED_DRIVER;
    if (access(beside.c_str(), F_OK) != 0 && access(installed.c_str(), F_OK) == 0) return installed;
#endif
    return beside;
}

std::unique_ptr<DriverLibrary> LoadDriver(const std::string &path, std::string &error) {
    // Without a slash dlopen would search the library path instead of taking the file named.
    std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    void *library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char *reason = dlerror();
        error = "cannot load the driver " + path + ": " + (reason ? reason : "unknown reason");
        return nullptr;
    }
    DriverExports exports;
    if (!ResolveExports(Lookup, library, exports, error)) {
        error = path + ": " + error;
        dlclose(library);
        return nullptr;
    }
    return std::make_unique<PosixDriver>(path, exports);
}

}  // namespace vadrel::console
