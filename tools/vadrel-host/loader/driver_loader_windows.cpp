#include <windows.h>

#include "loader/driver_loader.h"
#include "platform/platform.h"

namespace vadrel::console {
namespace {

class WindowsDriver final : public DriverLibrary {
public:
    WindowsDriver(std::string path, const DriverExports &exports) : path_(std::move(path)), exports_(exports) {}
    const DriverExports &Exports() const override { return exports_; }
    const std::string &Path() const override { return path_; }

private:
    std::string path_;
    DriverExports exports_;
};

void *Lookup(void *library, const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

std::string SystemMessage(DWORD code) {
    char *text = nullptr;
    DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string message = length && text ? std::string(text, length) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
        message.pop_back();
    }
    return message;
}

}  // namespace

std::string DefaultDriverPath() { return platform::HostDirectory() + "VadrelTesting.dll"; }

std::unique_ptr<DriverLibrary> LoadDriver(const std::string &path, std::string &error) {
    // A full path, so that LoadLibrary takes the file named instead of
    // searching the DLL path for a file of that name.
    char full[MAX_PATH * 4];
    DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    std::string file = length > 0 && length < sizeof full ? std::string(full, length) : path;
    HMODULE module = LoadLibraryExA(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
        error = "cannot load the driver " + path + ": " + SystemMessage(GetLastError());
        return nullptr;
    }
    DriverExports exports;
    if (!ResolveExports(Lookup, module, exports, error)) {
        error = path + ": " + error;
        FreeLibrary(module);
        return nullptr;
    }
    return std::make_unique<WindowsDriver>(file, exports);
}

}  // namespace vadrel::console
