#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "prompt/terminal.h"

namespace vadrel::console {
namespace {

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

struct SavedModes {
    DWORD input;
    DWORD output;
};
static_assert(sizeof(SavedModes) <= 128, "the saved console modes fit");

HANDLE In() { return GetStdHandle(STD_INPUT_HANDLE); }
HANDLE Out() { return GetStdHandle(STD_OUTPUT_HANDLE); }

// Keys that send no character, as a VT terminal sends them.
const char *KeySequence(WORD key) {
    switch (key) {
    case VK_UP:
        return "\x1b[A";
    case VK_DOWN:
        return "\x1b[B";
    case VK_RIGHT:
        return "\x1b[C";
    case VK_LEFT:
        return "\x1b[D";
    case VK_HOME:
        return "\x1b[H";
    case VK_END:
        return "\x1b[F";
    case VK_DELETE:
        return "\x1b[3~";
    default:
        return nullptr;
    }
}

void AppendUtf8(std::string &out, unsigned long code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

void PrepareStandardStreams() {
    // Text mode would turn every "\n" into CR LF and mangle UTF-8 output read by tools.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    DWORD mode;
    if (GetConsoleMode(Out(), &mode)) SetConsoleOutputCP(CP_UTF8);
}

bool StandardInputIsTerminal() {
    DWORD mode;
    return GetConsoleMode(In(), &mode) != 0;
}

// Keys come as console input records, turned into the bytes a VT terminal
// sends; the screen is drawn with VT escape sequences. A console that does
// not take them (output redirected, or a console too old) edits lines itself
// and the console reads whole lines there.
RawTerminal::RawTerminal() : saved_{} {
    SavedModes modes{};
    if (!GetConsoleMode(In(), &modes.input) || !GetConsoleMode(Out(), &modes.output)) return;
    std::memcpy(saved_, &modes, sizeof modes);
    // Ctrl-C as a key that drops the line, and resizes as events.
    DWORD input = (modes.input | ENABLE_WINDOW_INPUT) &
                  ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
    DWORD output = modes.output | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
    if (!SetConsoleMode(Out(), output)) return;
    if (!SetConsoleMode(In(), input)) {
        SetConsoleMode(Out(), modes.output);
        return;
    }
    active_ = true;
}

RawTerminal::~RawTerminal() {
    if (!active_) return;
    SavedModes modes;
    std::memcpy(&modes, saved_, sizeof modes);
    SetConsoleMode(In(), modes.input);
    SetConsoleMode(Out(), modes.output);
}

// The console keeps keys typed while a command runs as input records, which
// line mode does not touch, so each object puts its modes back itself.
void RestoreTerminal() {}

int RawTerminal::ReadByte() {
    wchar_t high = 0;  // the first half of a surrogate pair
    while (pending_.empty()) {
        INPUT_RECORD record;
        DWORD read = 0;
        if (!ReadConsoleInputW(In(), &record, 1, &read) || read == 0) return -1;
        if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) return kTerminalResized;
        if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
        const KEY_EVENT_RECORD &key = record.Event.KeyEvent;
        std::string bytes;
        if (const char *sequence = KeySequence(key.wVirtualKeyCode)) {
            bytes = sequence;
        } else {
            wchar_t unit = key.uChar.UnicodeChar;
            if (unit == 0 || unit == 0x1B) continue;  // a bare Escape would swallow the next key
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                high = unit;
                continue;
            }
            unsigned long code = unit;
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                if (high == 0) continue;
                code = 0x10000 + ((static_cast<unsigned long>(high) - 0xD800) << 10) + (unit - 0xDC00);
            }
            high = 0;
            if (code == 0x1A) code = 0x04;  // Ctrl-Z ends input on Windows, as Ctrl-D does elsewhere
            AppendUtf8(bytes, code);
        }
        for (WORD i = 0; i < (key.wRepeatCount ? key.wRepeatCount : 1); ++i) pending_ += bytes;
    }
    unsigned char byte = static_cast<unsigned char>(pending_.front());
    pending_.erase(0, 1);
    return byte;
}

int RawTerminal::Columns() {
    // The console wraps at the width of its screen buffer, not its window.
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(Out(), &info) && info.dwSize.X > 0) return info.dwSize.X;
    return 80;
}

void RawTerminal::Write(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

}  // namespace vadrel::console
