// The console's standard streams: whether a person is typing, the raw key
// input that line editing needs, and output that keeps UTF-8 and "\n" as
// written. terminal_posix.cpp and terminal_windows.cpp implement it.
#pragma once

#include <string_view>

namespace vadrel::host {

// Binary standard output and error, and UTF-8 on a terminal that needs telling.
void PrepareStandardStreams();

bool StandardInputIsTerminal();

// Key-by-key input from the terminal while an object of this class lives.
class RawTerminal {
public:
    RawTerminal();
    ~RawTerminal();
    RawTerminal(const RawTerminal &) = delete;
    RawTerminal &operator=(const RawTerminal &) = delete;

    // False where the terminal cannot be switched: the caller then reads
    // whole lines and the terminal edits them itself.
    bool Active() const { return active_; }
    // One byte of input; -1 at the end of input or on an error.
    int ReadByte();
    void Write(std::string_view bytes);

private:
    bool active_ = false;
    alignas(8) unsigned char saved_[128];
};

}  // namespace vadrel::host
