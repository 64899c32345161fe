// The console's standard streams: whether a person is typing, the raw key
// input that line editing needs, and output that keeps UTF-8 and "\n" as
// written. terminal_posix.cpp and terminal_windows.cpp implement it.
#pragma once

#include <string>
#include <string_view>

namespace vadrel::console {

// Binary standard output and error, and UTF-8 on a terminal that needs telling.
void PrepareStandardStreams();

bool StandardInputIsTerminal();

// What ReadByte answers when the terminal changed its size.
inline constexpr int kTerminalResized = -2;

// Key-by-key input from the terminal while an object of this class lives.
// Between two objects (while a command runs) keys typed ahead wait for the
// next one as they were typed; RestoreTerminal puts back the settings the
// terminal had before the first, at the session's end.
class RawTerminal {
public:
    RawTerminal();
    ~RawTerminal();
    RawTerminal(const RawTerminal &) = delete;
    RawTerminal &operator=(const RawTerminal &) = delete;

    // False where the terminal cannot be switched: the caller then reads
    // whole lines and the terminal edits them itself.
    bool Active() const { return active_; }
    // One byte of input, as a terminal sends it (keys that have no byte of
    // their own as the escape sequences of a VT terminal, text as UTF-8);
    // kTerminalResized when the terminal's size changed; -1 at the end of
    // input or on an error.
    int ReadByte();
    // The width at which the terminal wraps its rows; 80 where it cannot tell.
    int Columns();
    void Write(std::string_view bytes);

private:
    bool active_ = false;
    alignas(8) unsigned char saved_[128];
    std::string pending_;  // bytes of a key already read, still to hand out
};

void RestoreTerminal();

}  // namespace vadrel::console
