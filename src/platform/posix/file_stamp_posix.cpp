#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace vadrel::platform {
namespace {

std::optional<TFileStamp> StampOf(const struct stat &info) {
    if (!S_ISREG(info.st_mode)) return std::nullopt;
    return TFileStamp{static_cast<uint64_t>(info.st_ino) ^ (static_cast<uint64_t>(info.st_dev) << 40),
                      static_cast<uint64_t>(info.st_size),
                      static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

#ifndef O_PATH
#define O_PATH O_RDONLY
#endif

// The host's directory, opened once for lookups only (no read access to it
// is needed) and kept until the library is unloaded; -1 when it could not be
// opened, and the checks then walk the whole path.
class THostDirectoryHandle {
public:
    THostDirectoryHandle() : path_(HostDirectory()), fd_(open(path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
    ~THostDirectoryHandle() {
        if (fd_ >= 0) close(fd_);
    }
    THostDirectoryHandle(const THostDirectoryHandle &) = delete;
    THostDirectoryHandle &operator=(const THostDirectoryHandle &) = delete;

    std::optional<TFileStamp> StampOf(const char *name) const {
        struct stat info {};
        int status = fd_ >= 0 ? fstatat(fd_, name, &info, 0) : stat((path_ + name).c_str(), &info);
        if (status != 0) return std::nullopt;
        return platform::StampOf(info);
    }

private:
    const std::string path_;
    const int fd_;
};

}  // namespace

std::optional<TFileStamp> FileStampOf(const std::string &path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return std::nullopt;
    return StampOf(info);
}

std::optional<TFileStamp> HostFileStampOf(const char *name) {
    static const THostDirectoryHandle directory;
    return directory.StampOf(name);
}

}  // namespace vadrel::platform
