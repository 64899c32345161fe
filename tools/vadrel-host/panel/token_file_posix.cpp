#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "panel/token_file.h"
#include "platform/platform.h"

namespace vadrel::console {
namespace {

// A file larger than this holds no token.
constexpr size_t kLargestTokenFile = 1024;

std::string Octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int Get() const { return fd_; }
    // Closes it now, answering whether the close (the last write's error) went well.
    bool Close() {
        int fd = fd_;
        fd_ = -1;
        return close(fd) == 0;
    }

private:
    int fd_;
};

}  // namespace

TokenFileRead ReadTokenFile(const std::string &path, std::string &contents, std::string &error) {
    // O_NOFOLLOW: a link put in the file's place is refused, not followed.
    Descriptor file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.Get() < 0) {
        if (errno == ENOENT) return TokenFileRead::Missing;
        if (errno == ELOOP) {
            error = "the token file " + path + " is a symbolic link: give the path of the file itself";
        } else {
            error = "cannot open the token file " + path + ": " + platform::SystemErrorText(errno);
        }
        return TokenFileRead::Refused;
    }
    struct stat state {};
    if (fstat(file.Get(), &state) != 0) {
        error = "cannot look at the token file " + path + ": " + platform::SystemErrorText(errno);
        return TokenFileRead::Refused;
    }
    if (!S_ISREG(state.st_mode)) {
        error = "the token file " + path + " is not a regular file";
        return TokenFileRead::Refused;
    }
    if (state.st_uid != geteuid()) {
        error = "the token file " + path + " belongs to another user: give a file of your own";
        return TokenFileRead::Refused;
    }
    if ((state.st_mode & 077) != 0) {
        error = "the token file " + path + " can be read or written by others (mode " + Octal(state.st_mode) +
                "): make it yours alone (chmod 600 " + path + ") or remove it, and a new token is made";
        return TokenFileRead::Refused;
    }
    char buffer[kLargestTokenFile + 1];
    size_t size = 0;
    while (size < sizeof buffer) {
        ssize_t n = read(file.Get(), buffer + size, sizeof buffer - size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "cannot read the token file " + path + ": " + platform::SystemErrorText(errno);
            return TokenFileRead::Refused;
        }
        if (n == 0) break;
        size += static_cast<size_t>(n);
    }
    contents.assign(buffer, size);
    return TokenFileRead::Read;
}

bool CreateTokenFile(const std::string &path, std::string_view contents, bool &exists, std::string &error) {
    // O_EXCL: never over a file, nor through a link, that is already there.
    Descriptor file(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.Get() < 0) {
        exists = errno == EEXIST;
        error = "cannot make the token file " + path + ": " + platform::SystemErrorText(errno);
        return false;
    }
    // The mode asked for is 0600 whatever the umask; a umask can only take more away.
    int failure = fchmod(file.Get(), 0600) == 0 ? 0 : errno;
    while (failure == 0 && !contents.empty()) {
        ssize_t n = write(file.Get(), contents.data(), contents.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failure = n < 0 ? errno : EIO;
            break;
        }
        contents.remove_prefix(static_cast<size_t>(n));
    }
    // A file system that cannot sync (EINVAL) keeps the data by other means.
    if (failure == 0 && fsync(file.Get()) != 0 && errno != EINVAL) failure = errno;
    if (!file.Close() && failure == 0) failure = errno;
    if (failure != 0) {
        // Half a token would be refused at the next start: take it away now.
        unlink(path.c_str());
        error = "cannot write the token file " + path + ": " + platform::SystemErrorText(failure);
        return false;
    }
    return true;
}

}  // namespace vadrel::console
