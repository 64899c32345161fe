#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "terminal.h"

namespace vadrel::host {

static_assert(sizeof(termios) <= 128, "the saved terminal settings fit");

void PrepareStandardStreams() {}

bool StandardInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

RawTerminal::RawTerminal() {
    termios settings;
    if (tcgetattr(STDIN_FILENO, &settings) != 0) return;
    std::memcpy(saved_, &settings, sizeof settings);
    // Bytes as they are typed, no echo, and Ctrl-C as a key that drops the
    // line instead of a signal that ends the session.
    settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &settings) == 0;
}

RawTerminal::~RawTerminal() {
    if (!active_) return;
    termios settings;
    std::memcpy(&settings, saved_, sizeof settings);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &settings);
}

int RawTerminal::ReadByte() {
    unsigned char byte;
    while (true) {
        ssize_t got = read(STDIN_FILENO, &byte, 1);
        if (got == 1) return byte;
        if (got < 0 && errno == EINTR) continue;
        return -1;
    }
}

void RawTerminal::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t put = write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        bytes.remove_prefix(static_cast<size_t>(put));
    }
}

}  // namespace vadrel::host
