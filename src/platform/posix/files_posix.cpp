#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/kept_handles_posix.h"

namespace vadrel::platform {
namespace {

using Kind = TFileStatus::Kind;

class FileDescriptor {
public:
    FileDescriptor() = default;
    ~FileDescriptor() { Reset(-1); }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void Reset(int fd) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

TFileStatus Failure(Kind kind, int error, const std::string &path) { return TFileStatus::Failure(kind, error, path); }

// The kind of failure an errno stands for, once the file is known to exist.
Kind KindOf(int error) { return error == EACCES || error == EPERM ? Kind::AccessDenied : Kind::Failed; }

// Opens a regular file for reading. Whatever is not one (a directory, a
// device, a pipe) is never opened: opening a device or a pipe has effects of
// its own.
TFileStatus OpenRegularFile(const std::string &path, FileDescriptor &fd, struct stat &info) {
    // A name that cannot be examined leads to no file this driver could read;
    // a request's text is tried as a name first and is then read as text.
    if (stat(path.c_str(), &info) != 0) return Failure(Kind::Missing, errno, path);
    if (!S_ISREG(info.st_mode)) return Failure(Kind::NotRegular, 0, path);
    // O_NONBLOCK: should the name have been swapped for a pipe since the
    // check above, opening it must not wait for a writer.
    fd.Reset(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return Failure(KindOf(errno), errno, path);
    if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return Failure(Kind::NotRegular, 0, path);
    return TFileStatus::Success();
}

// One read, again when a signal came first.
ssize_t ReadSome(int fd, char *buffer, size_t size) {
    for (;;) {
        ssize_t got = read(fd, buffer, size);
        if (got >= 0 || errno != EINTR) return got;
    }
}

// Reads up to one byte past `largest`, so that a file that grew since its
// size was taken is still caught.
TFileStatus ReadAll(int fd, std::string &contents, size_t largest, const std::string &path) {
    contents.clear();
    char chunk[65536];
    for (;;) {
        size_t room = largest - contents.size() + 1;
        ssize_t got = ReadSome(fd, chunk, room < sizeof chunk ? room : sizeof chunk);
        if (got < 0) return Failure(KindOf(errno), errno, path);
        if (got == 0) return TFileStatus::Success();
        contents.append(chunk, static_cast<size_t>(got));
        if (contents.size() > largest) return Failure(Kind::TooLarge, 0, path);
    }
}

// The file of the last append, kept open for the next append to the same
// path: the exchange log takes one at every call.
struct TAppendHandle {
    std::string Path;
    int File = -1;
    TFileIdentity OpenedAs;

    bool Empty() const { return File < 0; }
    void Close() {
        if (File >= 0) close(File);
        *this = TAppendHandle{};
    }
    // Whether the name still leads to the file, with the same mode and owner.
    // The whole path is looked up: a directory kept open for a shorter
    // lookup would have to be checked against its own path first, which
    // costs more than the longer lookup.
    bool StillAtItsName() const {
        struct stat info {};
        return stat(Path.c_str(), &info) == 0 && IdentityOf(info) == OpenedAs;
    }
};

}  // namespace

TFileStatus ReadRegularFile(const std::string &path, std::string &contents, size_t largest) {
    contents.clear();
    FileDescriptor fd;
    struct stat info {};
    TFileStatus status = OpenRegularFile(path, fd, info);
    if (!status.Ok()) return status;
    if (static_cast<uintmax_t>(info.st_size) > largest) return Failure(Kind::TooLarge, 0, path);
    if (largest == SIZE_MAX) largest = SIZE_MAX - 1;  // room for the one byte past it
    try {
        contents.reserve(static_cast<size_t>(info.st_size));
        status = ReadAll(fd.get(), contents, largest, path);
    } catch (...) {
        status = Failure(Kind::Failed, ENOMEM, path);
    }
    if (!status.Ok()) {
        contents.clear();
        contents.shrink_to_fit();
    }
    return status;
}

TFileStatus ReadFirstLine(const std::string &path, std::string &line, size_t longest) {
    line.clear();
    FileDescriptor fd;
    struct stat info {};
    TFileStatus status = OpenRegularFile(path, fd, info);
    if (!status.Ok()) return status;
    try {
        // Small reads: the line is usually short, and nothing far past its
        // end is ever taken in.
        char chunk[4096];
        while (line.size() < longest) {
            size_t room = longest - line.size();
            ssize_t got = ReadSome(fd.get(), chunk, room < sizeof chunk ? room : sizeof chunk);
            if (got < 0) {
                status = Failure(KindOf(errno), errno, path);
                break;
            }
            if (got == 0) break;
            const char *end = static_cast<const char *>(std::memchr(chunk, '\n', static_cast<size_t>(got)));
            line.append(chunk, end ? static_cast<size_t>(end - chunk) + 1 : static_cast<size_t>(got));
            if (end) break;
        }
    } catch (...) {
        status = Failure(Kind::Failed, ENOMEM, path);
    }
    if (!status.Ok()) line.clear();
    return status;
}

TFileStatus AppendToFile(const std::string &path, std::string_view bytes, TAppendPlace *place) {
    // The exchange log and the call journal are each written at every call.
    static TKeptHandles<TAppendHandle, 2> kept;
    TAppendHandle handle = kept.Take(path);
    // The file kept open is written while its name still leads to it with
    // the same mode and owner; a file removed, moved aside or replaced since
    // the last append is opened afresh, as the name leads now.
    if (!handle.Empty() && !handle.StillAtItsName()) handle.Close();
    if (handle.Empty()) {
        int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) return Failure(errno == ENOENT || errno == ENOTDIR ? Kind::Missing : KindOf(errno), errno, path);
        struct stat info {};
        handle = TAppendHandle{path, fd, fstat(fd, &info) == 0 ? IdentityOf(info) : TFileIdentity{}};
    }
    // A regular file takes the whole block in one write; only a full disk,
    // a size limit or a signal part-way stop it short. The rest is then
    // tried at once, and when that fails too its reason is the one told.
    const uint64_t total = bytes.size();
    while (!bytes.empty()) {
        ssize_t written = write(handle.File, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A write that takes nothing would take nothing again: no waiting.
            const TFileStatus failed =
                written == 0 ? Failure(Kind::Failed, 0, path) : Failure(KindOf(errno), errno, path);
            handle.Close();
            return failed;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    if (place) {
        // Each append moves this handle's own offset to the end of what it
        // wrote; no other process moves it, so the block began `total`
        // bytes before it.
        const off_t end = lseek(handle.File, 0, SEEK_CUR);
        place->Offset = end >= 0 && static_cast<uint64_t>(end) >= total ? static_cast<uint64_t>(end) - total : 0;
        place->Device = handle.OpenedAs.Device;
        place->Inode = handle.OpenedAs.Inode;
    }
    kept.Put(std::move(handle));
    return TFileStatus::Success();
}

TFileStatus RemoveFile(const std::string &path) {
    if (unlink(path.c_str()) == 0) return TFileStatus::Success();
    int error = errno;
    return Failure(error == ENOENT || error == ENOTDIR ? Kind::Missing : KindOf(error), error, path);
}

}  // namespace vadrel::platform
