#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "panel/control_files.h"
#include "panel/write_all_posix.h"
#include "platform/platform.h"

namespace vadrel::console {
namespace {

ControlOutcome Failed(const std::string &what, int error) {
    return {ControlOutcome::Kind::Failed, what + ": " + platform::SystemErrorText(error)};
}

// The new file's data on the disk before the rename, so that a power cut
// can never leave the name holding an empty or short file.
bool SyncData(int fd) {
    while (fdatasync(fd) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// The directory's entries on the disk after the rename. A file system that
// cannot sync a directory (EINVAL) keeps its entries by other means. A
// failure here fails nothing: the new file is in place and the driver reads
// it; only a power cut may still bring back the old one.
void SyncDirectory(int dir) {
    while (fsync(dir) != 0 && errno == EINTR) {
    }
}

}  // namespace

ControlDirectory::ControlDirectory(std::string directory) : directory_(std::move(directory)) {}

ControlDirectory::~ControlDirectory() {
    if (handle_ >= 0) close(static_cast<int>(handle_));
}

bool ControlDirectory::StillAtPath() const {
    struct stat info {};
    return stat(directory_.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           static_cast<uint64_t>(info.st_dev) == device_ && static_cast<uint64_t>(info.st_ino) == inode_;
}

int ControlDirectory::Follow() {
    if (handle_ >= 0 && StillAtPath()) return static_cast<int>(handle_);
    // Moved, removed or replaced since it was opened (or never opened): the
    // directory the path leads to now, if any.
    if (handle_ >= 0) close(static_cast<int>(handle_));
    handle_ = -1;
    int dir = open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    struct stat info {};
    if (fstat(dir, &info) != 0) {
        const int error = errno;
        close(dir);
        errno = error;
        return -1;
    }
    handle_ = dir;
    device_ = static_cast<uint64_t>(info.st_dev);
    inode_ = static_cast<uint64_t>(info.st_ino);
    return dir;
}

namespace {

// A path that leads to no directory refuses with its own message; any other
// failure to open it is a failure.
ControlOutcome NoDirectory(const std::string &directory, int error) {
    if (error == ENOENT || error == ENOTDIR) return DirectoryGone(directory);
    return Failed("cannot open the directory " + directory, error);
}

// How often one write or removal starts again in the directory now at the
// path when the one it began in was moved away meanwhile.
constexpr int kFollowAttempts = 4;

}  // namespace

ControlOutcome ControlDirectory::Write(const char *name, std::string_view bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int attempt = 0; attempt < kFollowAttempts; ++attempt) {
        bool moved = false;
        ControlOutcome outcome = WriteOnce(name, bytes, moved);
        if (!moved) return outcome;
    }
    return Failed("the host directory " + directory_ + " keeps being moved or replaced: nothing was written", ESTALE);
}

ControlOutcome ControlDirectory::WriteOnce(const char *name, std::string_view bytes, bool &moved) {
    const std::string target = directory_ + name;
    const int dir = Follow();
    if (dir < 0) return NoDirectory(directory_, errno);
    struct stat before {};
    bool existed = fstatat(dir, name, &before, AT_SYMLINK_NOFOLLOW) == 0;
    if (existed && !S_ISREG(before.st_mode)) return NotRegularFile(target);
    if (!existed && errno != ENOENT) return Failed("cannot look at " + target, errno);

    // O_EXCL with O_CREAT never follows a link: a name already taken fails.
    const std::string temporary = ControlTemporaryName(name);
    int fd = openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return Failed("cannot create a temporary file in " + directory_, errno);
    bool written = WriteAll(fd, bytes);
    int error = errno;
    if (written && existed) {
        struct stat now {};
        if (fstat(fd, &now) == 0 &&
            (now.st_mtim.tv_sec < before.st_mtim.tv_sec ||
             (now.st_mtim.tv_sec == before.st_mtim.tv_sec && now.st_mtim.tv_nsec <= before.st_mtim.tv_nsec))) {
            struct timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
            times[1].tv_sec += 1;
            futimens(fd, times);
        }
    }
    if (written && !SyncData(fd)) {
        written = false;
        error = errno;
    }
    if (close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        unlinkat(dir, temporary.c_str(), 0);
        return Failed("cannot write " + target, error);
    }
    // Looked at again just before the rename: a link planted meanwhile stays.
    // (A rename puts the file in the link's place and never writes through it.)
    struct stat now {};
    if (fstatat(dir, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(now.st_mode)) {
        unlinkat(dir, temporary.c_str(), 0);
        return NotRegularFile(target);
    }
    // A directory moved away since the write began gets nothing: the write
    // starts again in the one at the path. (As the driver's lock on its own
    // directory, this leaves only the moment between this look and the
    // rename.)
    if (!StillAtPath()) {
        unlinkat(dir, temporary.c_str(), 0);
        moved = true;
        return {};
    }
    if (renameat(dir, temporary.c_str(), dir, name) != 0) {
        error = errno;
        unlinkat(dir, temporary.c_str(), 0);
        return Failed("cannot put the new file in place of " + target, error);
    }
    SyncDirectory(dir);
    return {};
}

ControlOutcome ControlDirectory::Remove(const char *name) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string target = directory_ + name;
    for (int attempt = 0; attempt < kFollowAttempts; ++attempt) {
        const int dir = Follow();
        if (dir < 0) return NoDirectory(directory_, errno);
        struct stat info {};
        if (fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return {};
            return Failed("cannot look at " + target, errno);
        }
        if (!S_ISREG(info.st_mode)) return NotRegularFile(target);
        if (!StillAtPath()) continue;
        if (unlinkat(dir, name, 0) != 0 && errno != ENOENT) return Failed("cannot remove " + target, errno);
        return {};
    }
    return Failed("the host directory " + directory_ + " keeps being moved or replaced: nothing was removed", ESTALE);
}

DirectoryAccess ControlDirectory::Access() const {
    // By the path, as every read of the host's files.
    DirectoryAccess access;
    struct stat info {};
    if (stat(directory_.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return access;
    access.readable = ::access(directory_.c_str(), R_OK | X_OK) == 0;
    access.writable = ::access(directory_.c_str(), W_OK | X_OK) == 0;
    return access;
}

}  // namespace vadrel::console
