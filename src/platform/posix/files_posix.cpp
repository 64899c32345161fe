#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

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

// Reads up to one byte past `largest`, so that a file that grew since its
// size was taken is still caught.
ReadResult ReadAll(int fd, std::string &contents, size_t largest) {
    contents.clear();
    char chunk[65536];
    for (;;) {
        size_t room = largest - contents.size() + 1;
        ssize_t got = read(fd, chunk, room < sizeof chunk ? room : sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            return ReadResult::Failed;
        }
        if (got == 0) return ReadResult::Ok;
        contents.append(chunk, static_cast<size_t>(got));
        if (contents.size() > largest) return ReadResult::TooLarge;
    }
}

}  // namespace

ReadResult ReadRegularFile(const std::string &path, std::string &contents, size_t largest) {
    contents.clear();
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return ReadResult::Missing;
    if (!S_ISREG(info.st_mode)) return ReadResult::NotRegular;
    // O_NONBLOCK: should the name have been swapped for a pipe since the
    // check above, opening it must not wait for a writer.
    FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return ReadResult::Failed;
    if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return ReadResult::NotRegular;
    if (static_cast<uintmax_t>(info.st_size) > largest) return ReadResult::TooLarge;
    if (largest == SIZE_MAX) largest = SIZE_MAX - 1;  // room for the one byte past it
    try {
        contents.reserve(static_cast<size_t>(info.st_size));
        ReadResult read = ReadAll(fd.get(), contents, largest);
        if (read == ReadResult::Ok) return read;
        contents.clear();
        return read;
    } catch (...) {
        // out of memory
        contents.clear();
        contents.shrink_to_fit();
        return ReadResult::Failed;
    }
}

bool AppendToFile(const std::string &path, std::string_view bytes) {
    FileDescriptor fd(open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (!fd.valid()) return false;
    WriteAll(fd.get(), bytes);
    return true;
}

}  // namespace vadrel::platform
