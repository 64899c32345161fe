#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace vadrel::platform {
namespace {

std::string DirectoryOf(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

TFileStamp StampOf(const struct stat &info) {
    return TFileStamp{static_cast<uint64_t>(info.st_ino) ^ (static_cast<uint64_t>(info.st_dev) << 40),
                      static_cast<uint64_t>(info.st_size),
                      static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

bool WriteAllAt(int fd, std::string_view bytes, off_t offset) {
    while (!bytes.empty()) {
        ssize_t written = pwrite(fd, bytes.data(), bytes.size(), offset);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
        offset += written;
    }
    return true;
}

}  // namespace

TLockedFile::TLockedFile(const std::string &path) : path_(path) {
    // The directory is the lock: it outlives every replacement of the file
    // inside it, and locking it leaves no lock file behind.
    int directory = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return;
    while (flock(directory, LOCK_EX) != 0) {
        if (errno != EINTR) {
            close(directory);
            return;
        }
    }
    lock_ = directory;
    OpenFile();
}

TLockedFile::~TLockedFile() {
    CloseFile();
    if (lock_ >= 0) close(static_cast<int>(lock_));  // closing releases the lock
}

void TLockedFile::OpenFile() {
    readOnly_ = false;
    int fd = open(path_.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        readOnly_ = true;
    }
    struct stat info {};
    if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        close(fd);
        fd = -1;
    }
    file_ = fd;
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

bool TLockedFile::ReadAll(std::string &contents) const {
    contents.clear();
    if (!Locked()) return false;
    if (file_ < 0) return true;
    auto stamp = Stamp();
    if (stamp) contents.reserve(stamp->size);
    char chunk[65536];
    off_t offset = 0;
    for (;;) {
        ssize_t got = pread(static_cast<int>(file_), chunk, sizeof chunk, offset);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) return true;
        contents.append(chunk, static_cast<size_t>(got));
        offset += got;
    }
}

bool TLockedFile::ReadAt(uint64_t offset, size_t size, std::string &bytes) const {
    bytes.assign(size, '\0');
    if (file_ < 0) return false;
    size_t done = 0;
    while (done < size) {
        ssize_t got = pread(static_cast<int>(file_), bytes.data() + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

bool TLockedFile::WriteInPlace(uint64_t offset, std::string_view bytes) {
    if (!Locked() || file_ < 0 || readOnly_) return false;
    openedStampValid_ = false;
    return WriteAllAt(static_cast<int>(file_), bytes, static_cast<off_t>(offset));
}

bool TLockedFile::Replace(std::string_view contents) {
    if (!Locked() || readOnly_) return false;
    std::string temporary = path_ + ".tmp";
    int out = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) return false;
    bool written = WriteAllAt(out, contents, 0);
    close(out);
    if (!written || rename(temporary.c_str(), path_.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    CloseFile();
    OpenFile();
    return true;
}

}  // namespace vadrel::platform
