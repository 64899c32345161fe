#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace vadrel::platform {
namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

bool ReadAll(int fd, std::string &contents) {
    contents.clear();
    struct stat info {};
    if (fstat(fd, &info) == 0 && info.st_size > 0) contents.reserve(static_cast<size_t>(info.st_size));
    char chunk[65536];
    for (;;) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) return true;
        contents.append(chunk, static_cast<size_t>(got));
    }
}

std::string DirectoryOf(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

ReadResult ReadRegularFile(const std::string &path, std::string &contents) {
    contents.clear();
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return ReadResult::Missing;
    if (!S_ISREG(info.st_mode)) return ReadResult::NotRegular;
    // O_NONBLOCK: should the name have been swapped for a pipe since the
    // check above, opening it must not wait for a writer.
    FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return ReadResult::Failed;
    if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return ReadResult::NotRegular;
    return ReadAll(fd.get(), contents) ? ReadResult::Ok : ReadResult::Failed;
}

bool AppendToFile(const std::string &path, std::string_view bytes) {
    FileDescriptor fd(open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (!fd.valid()) return false;
    WriteAll(fd.get(), bytes);
    return true;
}

bool UpdateFileAtomically(const std::string &path, bool (*update)(std::string &contents, void *context),
                          void *context) {
    // The directory is the lock: it leaves no lock file behind in the host's
    // directory, and it outlives every rename of the file inside it.
    FileDescriptor directory(open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.valid()) return false;
    while (flock(directory.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return false;
    }
    // A read-only file stays as it is, as it would for a writer that opens it.
    if (access(path.c_str(), F_OK) == 0 && access(path.c_str(), W_OK) != 0) return false;
    std::string contents;
    {
        FileDescriptor current(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (current.valid() && !ReadAll(current.get(), contents)) return false;
        if (!current.valid() && errno != ENOENT) return false;
    }
    if (!update(contents, context)) return true;

    std::string temporary = path + ".tmp";
    {
        FileDescriptor out(open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (!out.valid()) return false;
        if (!WriteAll(out.get(), contents)) {
            unlink(temporary.c_str());
            return false;
        }
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;  // closing the directory releases the lock
}

}  // namespace vadrel::platform
