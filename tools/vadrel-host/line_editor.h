// Line editing for the interactive console, without history: the cursor
// keys, Home and End, Backspace and Delete, and the usual control keys
// (Ctrl-A, Ctrl-E, Ctrl-B, Ctrl-F, Ctrl-K, Ctrl-U, Ctrl-W). It sees only the
// bytes a terminal sends and says what to draw, so it knows no operating system.
#pragma once

#include <string>
#include <string_view>

namespace vadrel::host {

class LineEditor {
public:
    enum class Step { Editing, Submitted, Cancelled, EndOfInput };

    // Takes one byte of terminal input. After Submitted or Cancelled the
    // editor starts a new line at the next byte.
    Step Feed(unsigned char byte);

    const std::string &Line() const { return line_; }
    size_t Cursor() const { return cursor_; }

    // What redraws the prompt and the line with the cursor in place.
    std::string Redraw(std::string_view prompt) const;

private:
    enum class Escape { None, Started, Csi, Ss3 };

    void Insert(unsigned char byte);
    void Left();
    void Right();
    void DeleteBefore();
    void DeleteAt();
    void DeleteWordBefore();
    void Sequence(char final);

    std::string line_;
    size_t cursor_ = 0;  // a byte offset at the start of a character
    bool fresh_ = false;
    Escape escape_ = Escape::None;
    std::string parameters_;
};

}  // namespace vadrel::host
