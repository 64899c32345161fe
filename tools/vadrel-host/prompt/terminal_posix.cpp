#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "prompt/terminal.h"

namespace vadrel::console {
namespace {

// SIGWINCH says the terminal was resized. Its handler writes a byte into a
// pipe that ReadByte waits on beside the keyboard, so a resize that arrives
// at any moment, even just before the wait, is seen at once.
int resizePipe[2] = {-1, -1};

extern "C" void OnResize(int) {
    int saved = errno;
    char byte = 0;
    [[maybe_unused]] ssize_t put = write(resizePipe[1], &byte, 1);
    errno = saved;
}

void WatchResizes() {
    static bool watching = [] {
        if (pipe(resizePipe) != 0) return false;
        for (int end : resizePipe) {
            fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
            fcntl(end, F_SETFD, FD_CLOEXEC);
        }
        struct sigaction action {};
        action.sa_handler = OnResize;
        sigemptyset(&action.sa_mask);
        return sigaction(SIGWINCH, &action, nullptr) == 0;
    }();
    (void)watching;
}

// True when a resize was signalled since the last call.
bool TakeResize() {
    if (resizePipe[0] < 0) return false;
    bool any = false;
    char bytes[64];
    while (read(resizePipe[0], bytes, sizeof bytes) > 0) any = true;
    return any;
}

// The settings the terminal had before the session's first prompt. From that
// prompt to the session's end the terminal never goes back to line mode:
// bytes typed while a command runs would be cooked there (a Ctrl-D at the
// start of a line turns into a NUL byte, and everything is echoed in the
// middle of the command's output) before the next prompt reads them.
termios original;
volatile sig_atomic_t haveOriginal = 0;

// The input settings for typing a line: bytes as they are typed, no echo,
// and Ctrl-C as a key that drops the line instead of a signal.
termios Raw() {
    termios settings = original;
    settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    return settings;
}

// While a command runs: typed keys wait unechoed and uncooked for the next
// prompt, but Ctrl-C ends the console and Ctrl-S holds its output, as the
// terminal's own settings had them.
termios BetweenLines() {
    termios settings = Raw();
    settings.c_lflag |= original.c_lflag & ISIG;
    settings.c_iflag |= original.c_iflag & IXON;
    return settings;
}

// A signal that ends the console in the middle of a command puts the
// terminal's settings back first, then ends it as it would have anyway.
extern "C" void OnEndingSignal(int number) {
    tcsetattr(STDIN_FILENO, TCSADRAIN, &original);
    signal(number, SIG_DFL);
    raise(number);
}

void RestoreOnEndingSignals() {
    for (int number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (sigaction(number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = OnEndingSignal;
        sigemptyset(&action.sa_mask);
        sigaction(number, &action, nullptr);
    }
}

}  // namespace

void PrepareStandardStreams() {}

bool StandardInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

RawTerminal::RawTerminal() {
    if (!haveOriginal) {
        if (tcgetattr(STDIN_FILENO, &original) != 0) return;
        haveOriginal = 1;
        RestoreOnEndingSignals();
    }
    termios settings = Raw();
    // Switched without flushing: keys typed ahead while a command ran belong
    // to the next line, as they do at any shell's prompt.
    active_ = tcsetattr(STDIN_FILENO, TCSADRAIN, &settings) == 0;
    if (!active_) return;
    WatchResizes();
    TakeResize();  // a resize between two lines is seen when the line is drawn
}

RawTerminal::~RawTerminal() {
    if (!active_) return;
    termios settings = BetweenLines();
    tcsetattr(STDIN_FILENO, TCSADRAIN, &settings);
}

void RestoreTerminal() {
    if (haveOriginal) tcsetattr(STDIN_FILENO, TCSADRAIN, &original);
}

int RawTerminal::ReadByte() {
    while (true) {
        if (TakeResize()) return kTerminalResized;
        pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {resizePipe[0], POLLIN, 0}};
        int ready = poll(watched, resizePipe[0] < 0 ? 1 : 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return -1;
        if (watched[1].revents & POLLIN) continue;
        if (watched[0].revents == 0) continue;
        unsigned char byte;
        ssize_t got = read(STDIN_FILENO, &byte, 1);
        if (got == 1) return byte;
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return -1;
    }
}

int RawTerminal::Columns() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    if (ioctl(STDIN_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

void RawTerminal::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t put = write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        bytes.remove_prefix(static_cast<size_t>(put));
    }
}

}  // namespace vadrel::console
