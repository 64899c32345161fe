#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "panel/open_browser.h"

extern char **environ;

namespace vadrel::console {

bool OpenInBrowser(const std::string &url) {
    // The desktop's own opener; the address goes as one argument, never through a shell.
    std::string program = "xdg-open";
    std::string argument = url;
    char *arguments[] = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, program.c_str(), nullptr, nullptr, arguments, environ) != 0) return false;
    // Some openers wait for the browser: the server does not. The child's
    // end is collected all the same, so it leaves no zombie behind.
    std::thread([child] {
        int status = 0;
        waitpid(child, &status, 0);
    }).detach();
    return true;
}

}  // namespace vadrel::console
