#include "line_editor.h"

namespace vadrel::host {
namespace {

bool Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

size_t Characters(std::string_view text) {
    size_t count = 0;
    for (char c : text) count += !Continuation(c);
    return count;
}

}  // namespace

LineEditor::Step LineEditor::Feed(unsigned char byte) {
    if (fresh_) {
        line_.clear();
        cursor_ = 0;
        fresh_ = false;
    }
    if (escape_ == Escape::Started) {
        escape_ = byte == '[' ? Escape::Csi : byte == 'O' ? Escape::Ss3 : Escape::None;
        parameters_.clear();
        return Step::Editing;
    }
    if (escape_ == Escape::Ss3) {
        escape_ = Escape::None;
        Sequence(static_cast<char>(byte));
        return Step::Editing;
    }
    if (escape_ == Escape::Csi) {
        if (byte >= 0x40 && byte <= 0x7E) {
            escape_ = Escape::None;
            Sequence(static_cast<char>(byte));
        } else if (parameters_.size() < 16) {
            parameters_ += static_cast<char>(byte);
        }
        return Step::Editing;
    }
    switch (byte) {
    case '\r':
    case '\n':
        fresh_ = true;
        return Step::Submitted;
    case 0x03:  // Ctrl-C drops the line
        fresh_ = true;
        return Step::Cancelled;
    case 0x04:  // Ctrl-D ends the session on an empty line
        if (line_.empty()) return Step::EndOfInput;
        DeleteAt();
        break;
    case 0x1B: escape_ = Escape::Started; break;
    case 0x01: cursor_ = 0; break;
    case 0x05: cursor_ = line_.size(); break;
    case 0x02: Left(); break;
    case 0x06: Right(); break;
    case 0x08:
    case 0x7F: DeleteBefore(); break;
    case 0x0B: line_.erase(cursor_); break;
    case 0x15:
        line_.erase(0, cursor_);
        cursor_ = 0;
        break;
    case 0x17: DeleteWordBefore(); break;
    case '\t': Insert(' '); break;
    default:
        if (byte >= 0x20) Insert(byte);
        break;
    }
    return Step::Editing;
}

void LineEditor::Insert(unsigned char byte) {
    line_.insert(line_.begin() + static_cast<std::ptrdiff_t>(cursor_), static_cast<char>(byte));
    ++cursor_;
}

void LineEditor::Left() {
    if (cursor_ == 0) return;
    do --cursor_;
    while (cursor_ > 0 && Continuation(line_[cursor_]));
}

void LineEditor::Right() {
    if (cursor_ >= line_.size()) return;
    do ++cursor_;
    while (cursor_ < line_.size() && Continuation(line_[cursor_]));
}

void LineEditor::DeleteBefore() {
    size_t end = cursor_;
    Left();
    line_.erase(cursor_, end - cursor_);
}

void LineEditor::DeleteAt() {
    size_t start = cursor_;
    Right();
    line_.erase(start, cursor_ - start);
    cursor_ = start;
}

void LineEditor::DeleteWordBefore() {
    size_t end = cursor_;
    while (cursor_ > 0 && line_[cursor_ - 1] == ' ') --cursor_;
    while (cursor_ > 0 && line_[cursor_ - 1] != ' ') --cursor_;
    line_.erase(cursor_, end - cursor_);
}

void LineEditor::Sequence(char final) {
    switch (final) {
    case 'C': Right(); break;
    case 'D': Left(); break;
    case 'H': cursor_ = 0; break;
    case 'F': cursor_ = line_.size(); break;
    case '~':
        if (parameters_ == "1" || parameters_ == "7") cursor_ = 0;
        if (parameters_ == "4" || parameters_ == "8") cursor_ = line_.size();
        if (parameters_ == "3") DeleteAt();
        break;
    default:  // Up and Down among them: there is no history to walk
        break;
    }
}

std::string LineEditor::Redraw(std::string_view prompt) const {
    std::string out = "\r";
    out += prompt;
    out += line_;
    out += "\x1b[K";
    size_t back = Characters(std::string_view(line_).substr(cursor_));
    if (back > 0) out += "\x1b[" + std::to_string(back) + "D";
    return out;
}

}  // namespace vadrel::host
