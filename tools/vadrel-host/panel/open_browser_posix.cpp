#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "panel/open_browser.h"
#include "panel/write_all_posix.h"
#include "platform/platform.h"

extern char **environ;

namespace vadrel::console {
namespace {

bool IsDirectory(const char *path) {
    struct stat info {};
    return path && *path && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// The user's own runtime directory when the session has one (a directory
// only its owner reaches, emptied at logout), else the temporary directory.
std::string BaseDirectory() {
    for (const char *name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char *value = std::getenv(name);
        if (IsDirectory(value)) return value;
    }
    return "/tmp";
}

}  // namespace

BrowserOpener::~BrowserOpener() {
    if (!page_.empty()) unlink(page_.c_str());
    if (!directory_.empty()) rmdir(directory_.c_str());
}

bool BrowserOpener::Open(const std::string &url, std::string &error) {
    // mkdtemp makes the directory new, for its owner only (0700); the page in
    // it is made new as well (never through a name that stands there) and
    // readable by its owner only.
    std::string base = BaseDirectory();
    std::vector<char> name(base.begin(), base.end());
    const char kPattern[] = "/vadrel-panel-XXXXXX";
    name.insert(name.end(), kPattern, kPattern + sizeof kPattern);
    if (!mkdtemp(name.data())) {
        error = "cannot make a directory in " + base + ": " + platform::SystemErrorText(errno);
        return false;
    }
    directory_ = name.data();
    page_ = directory_ + "/panel.html";
    int fd = open(page_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot write " + page_ + ": " + platform::SystemErrorText(errno);
        page_.clear();
        return false;
    }
    bool written = WriteAll(fd, RedirectPage(url));
    int failure = errno;
    if (close(fd) != 0 && written) {
        written = false;
        failure = errno;
    }
    if (!written) {
        error = "cannot write " + page_ + ": " + platform::SystemErrorText(failure);
        return false;
    }

    // The desktop's own opener, given the page's name: never through a shell.
    std::string program = "xdg-open";
    std::string argument = page_;
    char *arguments[] = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    if (int spawned = posix_spawnp(&child, program.c_str(), nullptr, nullptr, arguments, environ); spawned != 0) {
        error = "cannot start xdg-open: " + platform::SystemErrorText(spawned);
        return false;
    }
    // Some openers wait for the browser: the server does not. The child's
    // end is collected all the same, so it leaves no zombie behind.
    std::thread([child] {
        int status = 0;
        waitpid(child, &status, 0);
    }).detach();
    return true;
}

}  // namespace vadrel::console
