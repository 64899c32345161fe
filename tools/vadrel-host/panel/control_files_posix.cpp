#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "panel/control_files.h"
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

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

ControlDirectory::ControlDirectory(std::string directory) : directory_(std::move(directory)) {
    handle_ = open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

ControlDirectory::~ControlDirectory() {
    if (handle_ >= 0) close(static_cast<int>(handle_));
}

ControlOutcome ControlDirectory::Write(const char *name, std::string_view bytes) {
    const std::string target = directory_ + name;
    if (handle_ < 0) return Failed("cannot open the directory " + directory_, ENOENT);
    const int dir = static_cast<int>(handle_);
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
    if (renameat(dir, temporary.c_str(), dir, name) != 0) {
        error = errno;
        unlinkat(dir, temporary.c_str(), 0);
        return Failed("cannot put the new file in place of " + target, error);
    }
    SyncDirectory(dir);
    return {};
}

ControlOutcome ControlDirectory::Remove(const char *name) {
    const std::string target = directory_ + name;
    if (handle_ < 0) return Failed("cannot open the directory " + directory_, ENOENT);
    const int dir = static_cast<int>(handle_);
    struct stat info {};
    if (fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return {};
        return Failed("cannot look at " + target, errno);
    }
    if (!S_ISREG(info.st_mode)) return NotRegularFile(target);
    if (unlinkat(dir, name, 0) != 0 && errno != ENOENT) return Failed("cannot remove " + target, errno);
    return {};
}

DirectoryAccess ControlDirectory::Access() const {
    DirectoryAccess access;
    if (handle_ < 0) return access;
    const int dir = static_cast<int>(handle_);
    access.readable = faccessat(dir, ".", R_OK | X_OK, 0) == 0;
    access.writable = faccessat(dir, ".", W_OK | X_OK, 0) == 0;
    return access;
}

}  // namespace vadrel::console
