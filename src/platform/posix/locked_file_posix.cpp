#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/posix/kept_handles_posix.h"

namespace vadrel::platform {
namespace {

void CloseIfOpen(int fd) {
    if (fd >= 0) close(fd);
}

// The directory and the file that the last lock of a path used, kept open
// for the next one: a save then takes the lock and looks the file up by name
// instead of opening and closing both.
struct TLockHandles {
    std::string Path;
    int Directory = -1;
    int File = -1;
    bool ReadOnly = false;
    TFileIdentity OpenedAs;
    // What the directory was when it was opened.
    TFileIdentity DirectoryAs;

    bool Empty() const { return Directory < 0; }
    void Close() {
        CloseIfOpen(File);
        CloseIfOpen(Directory);
        *this = TLockHandles{};
    }
};

TKeptHandles<TLockHandles> &KeptHandles() {
    static TKeptHandles<TLockHandles> store;
    return store;
}

TFileStamp StampOf(const struct stat &info) {
    return TFileStamp{static_cast<uint64_t>(info.st_ino) ^ (static_cast<uint64_t>(info.st_dev) << 40),
                      static_cast<uint64_t>(info.st_size),
                      static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

TFileStatus Failure(int error, const std::string &path) {
    TFileStatus::Kind kind = TFileStatus::Kind::Failed;
    if (error == ENOENT) kind = TFileStatus::Kind::Missing;
    if (error == EACCES || error == EPERM || error == EROFS) kind = TFileStatus::Kind::AccessDenied;
    if (error == EFBIG) kind = TFileStatus::Kind::TooLarge;
    if (error == EISDIR) kind = TFileStatus::Kind::NotRegular;
    return TFileStatus::Failure(kind, error, path);
}

bool WriteAllAt(int fd, std::string_view bytes, off_t offset) {
    while (!bytes.empty()) {
        ssize_t written = pwrite(fd, bytes.data(), bytes.size(), offset);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (written == 0) {
            errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
        offset += written;
    }
    return true;
}

// The file's data on the disk, so that a rename made after it can never
// reach the disk first and leave an empty or short file behind a power cut.
bool SyncData(int fd) {
    while (fdatasync(fd) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// The directory's entries on the disk: the rename itself survives a power
// cut. A file system that cannot sync a directory (EINVAL) keeps its entries
// by other means; there is nothing more to do there.
bool SyncDirectory(int directory) {
    while (fsync(directory) != 0) {
        if (errno == EINVAL) return true;
        if (errno != EINTR) return false;
    }
    return true;
}

// Closes a file that was written: a write error that the system reports only
// late shows here. The number is closed whatever the answer (EINTR too).
bool CloseWritten(int fd) { return close(fd) == 0 || errno == EINTR; }

// A temporary file that a writer of ours left behind when it was killed: a
// regular file of this account with no other name. Nobody else can make one,
// so removing it is safe; anything else at the name stays where it is.
bool IsOwnLeftover(int directory, const char *name) {
    struct stat info {};
    return fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 &&
           info.st_uid == geteuid();
}

// Creates the temporary file new in the directory: never through a link or a
// file that is already there.
int CreateTemporary(int directory, const char *name) {
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(directory, name, flags, 0666);
    if (fd < 0 && errno == EEXIST && IsOwnLeftover(directory, name) && unlinkat(directory, name, 0) == 0)
        fd = openat(directory, name, flags, 0666);
    return fd;
}

// Whether the directory's path still leads to the directory `as`.
bool StillAt(const std::string &directoryPath, const TFileIdentity &as) {
    struct stat info {};
    return stat(directoryPath.c_str(), &info) == 0 && static_cast<uint64_t>(info.st_dev) == as.Device &&
           static_cast<uint64_t>(info.st_ino) == as.Inode;
}

// Locks the directory, kept open or opened now, that the path leads to; -1
// with errno when it cannot. A kept directory that was renamed or replaced
// while this process ran is let go: a lock on it would no longer keep this
// process apart from another that locks the directory at the path.
int LockDirectory(const std::string &directoryPath, TLockHandles &kept) {
    // A directory replaced between the open and the lock is met again at the
    // next try; a path that keeps changing under the lock gives up.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (kept.Directory < 0) {
            CloseIfOpen(kept.File);
            kept.File = -1;
            kept.Directory = open(directoryPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            struct stat info {};
            if (kept.Directory < 0) return -1;
            if (fstat(kept.Directory, &info) != 0) {
                const int error = errno;
                kept.Close();
                errno = error;
                return -1;
            }
            kept.DirectoryAs = IdentityOf(info);
        }
        while (flock(kept.Directory, LOCK_EX) != 0) {
            if (errno != EINTR) {
                const int error = errno;
                kept.Close();
                errno = error;
                return -1;
            }
        }
        if (StillAt(directoryPath, kept.DirectoryAs)) return kept.Directory;
        kept.Close();  // closing releases the lock
    }
    errno = ESTALE;
    return -1;
}

}  // namespace

TLockedFile::TLockedFile(const std::string &path) : path_(path) {
    // The directory is the lock: it outlives every replacement of the file
    // inside it, and locking it leaves no lock file behind.
    TLockHandles kept = KeptHandles().Take(path);
    const std::string directoryPath = DirectoryOf(path);
    const int directory = LockDirectory(directoryPath, kept);
    if (directory < 0) {
        lockStatus_ = Failure(errno, directoryPath);
        return;
    }
    directoryAs_ = kept.DirectoryAs;
    lock_ = directory;
    // The file kept open is used again while its name still leads to it
    // with the same mode and owner: another host's replacement, a removal,
    // a rename or a change of access opens the file afresh.
    struct stat info {};
    if (kept.File >= 0 && fstatat(directory, NameOf(path), &info, 0) == 0 && IdentityOf(info) == kept.OpenedAs) {
        file_ = kept.File;
        readOnly_ = kept.ReadOnly;
        openedAs_ = kept.OpenedAs;
        openStatus_ = TFileStatus::Success();
        openedStamp_ = StampOf(info);
        openedStampValid_ = true;
        return;
    }
    CloseIfOpen(kept.File);
    OpenFile();
}

TLockedFile::~TLockedFile() {
    if (lock_ < 0) {
        CloseFile();
        return;
    }
    // The lock is released now; the handles stay open for the next lock.
    if (flock(static_cast<int>(lock_), LOCK_UN) != 0) {
        CloseFile();
        close(static_cast<int>(lock_));  // closing releases the lock
        return;
    }
    KeptHandles().Put(
        TLockHandles{path_, static_cast<int>(lock_), static_cast<int>(file_), readOnly_, openedAs_, directoryAs_});
}

void TLockedFile::OpenFile() {
    readOnly_ = false;
    openStatus_ = TFileStatus::Success();
    // In the locked directory, whatever its path leads to by now.
    const int directory = static_cast<int>(lock_);
    int fd = openat(directory, NameOf(path_), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        fd = openat(directory, NameOf(path_), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        readOnly_ = true;
    }
    if (fd < 0) openStatus_ = Failure(errno, path_);
    struct stat info {};
    if (fd >= 0 && fstat(fd, &info) != 0) {
        openStatus_ = Failure(errno, path_);
        close(fd);
        fd = -1;
    } else if (fd >= 0 && !S_ISREG(info.st_mode)) {
        openStatus_ = TFileStatus::Failure(TFileStatus::Kind::NotRegular, 0, path_);
        close(fd);
        fd = -1;
    }
    file_ = fd;
    openedAs_ = fd >= 0 ? IdentityOf(info) : TFileIdentity{};
    // The same status answers Stamp() until the file is written.
    openedStamp_ = fd >= 0 ? std::optional<TFileStamp>(StampOf(info)) : std::nullopt;
    openedStampValid_ = true;
}

void TLockedFile::CloseFile() {
    if (file_ >= 0) close(static_cast<int>(file_));
    file_ = -1;
    openedStampValid_ = false;
}

bool TLockedFile::Locked() const { return lock_ >= 0; }

std::optional<TFileStamp> TLockedFile::Stamp() const {
    if (openedStampValid_) return openedStamp_;
    struct stat info {};
    if (file_ < 0 || fstat(static_cast<int>(file_), &info) != 0) return std::nullopt;
    return StampOf(info);
}

TFileStatus TLockedFile::ReadAll(std::string &contents) const {
    contents.clear();
    if (!Locked()) return lockStatus_;
    if (file_ < 0) {
        // A missing file reads as empty; one that cannot be opened does not.
        return openStatus_.Outcome == TFileStatus::Kind::Missing ? TFileStatus::Success() : openStatus_;
    }
    // Straight into the string, sized by the file; a file that grows while
    // it is read (it cannot, under the lock, but through a foreign writer)
    // is read on to its end. Past the size the stamp gave, the read goes
    // into a small buffer first: growing the string to look for the end
    // would move all of it into a buffer twice as large.
    auto stamp = Stamp();
    size_t size = stamp ? static_cast<size_t>(stamp->Size) : 0;
    contents.resize(size);
    size_t done = 0;
    char spill[4096];
    for (;;) {
        const bool full = done == contents.size();
        ssize_t got = pread(static_cast<int>(file_), full ? spill : contents.data() + done,
                            full ? sizeof spill : contents.size() - done, static_cast<off_t>(done));
        if (got < 0) {
            if (errno == EINTR) continue;
            TFileStatus failed = Failure(errno, path_);
            contents.clear();
            return failed;
        }
        if (got == 0) break;
        if (full) contents.append(spill, static_cast<size_t>(got));
        done += static_cast<size_t>(got);
    }
    contents.resize(done);
    return TFileStatus::Success();
}

TFileStatus TLockedFile::ReadAt(uint64_t offset, size_t size, std::string &bytes) const {
    bytes.resize(size);
    if (!Locked()) return lockStatus_;
    if (file_ < 0) return openStatus_;
    size_t done = 0;
    while (done < size) {
        ssize_t got =
            pread(static_cast<int>(file_), bytes.data() + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return Failure(errno, path_);
        if (got == 0) return Failure(EIO, path_);  // the file is shorter than it was
        done += static_cast<size_t>(got);
    }
    return TFileStatus::Success();
}

TFileStatus TLockedFile::WriteInPlace(uint64_t offset, std::string_view bytes) {
    if (!Locked()) return lockStatus_;
    if (file_ < 0) return openStatus_;
    if (readOnly_) return Failure(EACCES, path_);
    openedStampValid_ = false;
    if (!WriteAllAt(static_cast<int>(file_), bytes, static_cast<off_t>(offset))) return Failure(errno, path_);
    return TFileStatus::Success();
}

TFileStatus TLockedFile::Replace(std::span<const std::string_view> pieces) {
    if (!Locked()) return lockStatus_;
    if (readOnly_) return Failure(EACCES, path_);
    directorySync_ = TFileStatus::Success();
    // Everything through the locked directory's handle: a path could lead
    // to another directory by now.
    const int directory = static_cast<int>(lock_);
    const std::string temporary = TemporaryPath();
    const char *temporaryName = NameOf(temporary);
    int out = CreateTemporary(directory, temporaryName);
    if (out < 0) return Failure(errno, temporary);
    off_t offset = 0;
    bool written = true;
    for (std::string_view piece : pieces) {
        if (!(written = WriteAllAt(out, piece, offset))) break;
        offset += static_cast<off_t>(piece.size());
    }
    TFileStatus status = written ? TFileStatus::Success() : Failure(errno, temporary);
    if (status.Ok() && !SyncData(out)) status = Failure(errno, temporary);
    if (!CloseWritten(out) && status.Ok()) status = Failure(errno, temporary);
    if (status.Ok() && renameat(directory, temporaryName, directory, NameOf(path_)) != 0)
        status = Failure(errno, path_);
    if (!status.Ok()) {
        unlinkat(directory, temporaryName, 0);
        return status;
    }
    CloseFile();
    OpenFile();
    // The file at the name is the new one now: the replacement went through.
    // A failed flush says only that the rename may not survive a power cut.
    if (!SyncDirectory(directory)) directorySync_ = Failure(errno, DirectoryOf(path_));
    return status;
}

}  // namespace vadrel::platform
