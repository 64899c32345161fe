#include <windows.h>

#include "platform/platform.h"

namespace vadrel::platform {

// The attribute query answers from the directory entry: no handle is opened,
// so the check stays cheap and never disturbs a writer. It gives no file
// identity; the size and the last write time tell a change.
std::optional<TFileStamp> FileStampOf(const std::string &path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (path.empty() || !GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return std::nullopt;
    uint64_t size = static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    int64_t written = static_cast<int64_t>(static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32 |
                                           data.ftLastWriteTime.dwLowDateTime);
    return TFileStamp{0, size, written};
}

// Windows has no lookup relative to an open directory short of the native
// API, so the whole path is queried, joined once.
std::optional<TFileStamp> HostFileStampOf(const char *name) {
    static const std::string directory = HostDirectory();
    return FileStampOf(directory + name);
}

}  // namespace vadrel::platform
