#include <sys/stat.h>

#include <vector>

#include "platform/platform.h"
#include "platform/posix/name_watch_posix.h"

namespace vadrel::platform {
namespace {

std::optional<TFileStamp> StampOf(const struct stat &info) {
    if (!S_ISREG(info.st_mode)) return std::nullopt;
    return TFileStamp{static_cast<uint64_t>(info.st_ino) ^ (static_cast<uint64_t>(info.st_dev) << 40),
                      static_cast<uint64_t>(info.st_size),
                      static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

struct TKnownStamp {
    std::string Path;
    TNameMark Mark;
    std::optional<TFileStamp> Stamp;
};

struct TKnownStamps {
    // Rule: guards the stamps found last, one a name; held while they are
    // looked up or updated, never while a file is looked at.
    PlainLock Lock;
    std::vector<TKnownStamp> Entries GUARDED_BY(Lock);
};

}  // namespace

std::optional<TFileStamp> FileStampOf(const std::string &path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return std::nullopt;
    return StampOf(info);
}

// The whole path is looked up when it is looked up at all. A directory kept
// open for a lookup of one name would have to be checked against its own
// path first (a host directory renamed or replaced while the host runs must
// not be followed), which costs more than the longer lookup. While the
// directory's watch sees nothing happen to the name, the stamp found last
// time is still the file's.
std::optional<TFileStamp> HostFileStampOf(const char *name) {
    static const std::string directory = HostDirectory();
    static TKnownStamps *const known = new TKnownStamps();  // lives as long as the process
    std::string path = directory + name;
    const std::optional<TNameMark> mark = NameMark(path, TNameChange::Contents);
    if (mark) {
        Hold<PlainLock> hold(known->Lock);
        for (const TKnownStamp &entry : known->Entries) {
            if (entry.Path == path && entry.Mark == *mark) return entry.Stamp;
        }
    }
    std::optional<TFileStamp> stamp = FileStampOf(path);
    if (mark) {
        Hold<PlainLock> hold(known->Lock);
        for (TKnownStamp &entry : known->Entries) {
            if (entry.Path == path) {
                entry.Mark = *mark;
                entry.Stamp = stamp;
                return stamp;
            }
        }
        known->Entries.push_back({std::move(path), *mark, stamp});
    }
    return stamp;
}

}  // namespace vadrel::platform
