#include <sys/stat.h>

#include "platform/platform.h"

namespace vadrel::platform {
namespace {

std::optional<TFileStamp> StampOf(const struct stat &info) {
    if (!S_ISREG(info.st_mode)) return std::nullopt;
    return TFileStamp{static_cast<uint64_t>(info.st_ino) ^ (static_cast<uint64_t>(info.st_dev) << 40),
                      static_cast<uint64_t>(info.st_size),
                      static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

}  // namespace

std::optional<TFileStamp> FileStampOf(const std::string &path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return std::nullopt;
    return StampOf(info);
}

// The whole path is looked up at every check. A directory kept open for a
// lookup of one name would have to be checked against its own path first (a
// host directory renamed or replaced while the host runs must not be
// followed), which costs more than the longer lookup.
std::optional<TFileStamp> HostFileStampOf(const char *name) {
    static const std::string directory = HostDirectory();
    return FileStampOf(directory + name);
}

}  // namespace vadrel::platform
