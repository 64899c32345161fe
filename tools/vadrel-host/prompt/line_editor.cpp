/*
 * Turns the bytes of a terminal into edits of one line. Feed hands each byte to Search while the
 * history is being searched and otherwise to Edit, and the Step that comes back tells the caller
 * whether to redraw, list, take the line or stop. The place in an escape sequence is kept between
 * calls, so a key sent as several bytes acts only at its last one. Left and Right step over whole
 * UTF-8 characters, and the deletions of one character are built on them.
 */
#include "prompt/line_editor.h"

namespace vadrel::console {
namespace {

// Bytes after the first of a UTF-8 character look like 10xxxxxx: in "é", C3 A9, the second gives
// 0x80 under the mask and the first 0xC0.
bool Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

constexpr unsigned char kCtrlG = 0x07;
constexpr unsigned char kCtrlN = 0x0E;
constexpr unsigned char kCtrlP = 0x10;
constexpr unsigned char kCtrlR = 0x12;

}  // namespace

LineEditor::Step LineEditor::Feed(unsigned char byte) {
    // An entered line is dropped only now, so that the caller can still draw and read it after
    // Submitted.
    if (fresh_) Drop();
    listing_.clear();
    if (searching_) return Search(byte);
    return Edit(byte);
}

LineEditor::Step LineEditor::Edit(unsigned char byte) {
    if (escape_ == Escape::Started) {
        // Any byte other than '[' or 'O' after ESC is swallowed together with it.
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
        // A byte from 0x40 to 0x7E ends the sequence and those before it are parameters: Delete,
        // ESC [ 3 ~, arrives at '~' with "3" collected. Parameters past 16 bytes are discarded,
        // but the sequence is still read to its end, so none of it lands in the line.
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
        if (history_) history_->Add(line_);
        return Step::Submitted;
    case 0x03:  // Ctrl-C drops the line
        Drop();
        return Step::Cancelled;
    case 0x04:  // Ctrl-D ends the session on an empty line
        if (line_.empty()) return Step::EndOfInput;
        DeleteAt();
        break;
    case 0x1B:
        escape_ = Escape::Started;
        break;
    case 0x01:
        cursor_ = 0;
        break;
    case 0x05:
        cursor_ = line_.size();
        break;
    case 0x02:
        Left();
        break;
    case 0x06:
        Right();
        break;
    case 0x08:
    case 0x7F:
        DeleteBefore();
        break;
    case 0x0B:
        line_.erase(cursor_);
        break;
    case 0x15:
        line_.erase(0, cursor_);
        cursor_ = 0;
        break;
    case 0x17:
        DeleteWordBefore();
        break;
    case kCtrlP:
        Older();
        break;
    case kCtrlN:
        Newer();
        break;
    case kCtrlR:
        // Search and SearchFrom use history_ without testing it, so a search must not start
        // without one.
        if (!history_) break;
        searching_ = true;
        searchFailed_ = false;
        query_.clear();
        found_.reset();
        beforeSearch_ = line_;
        cursorBeforeSearch_ = cursor_;
        break;
    case '\t':
        if (!completer_) {
            Insert(" ");
            break;
        }
        return CompleteWord();
    default:
        // A character of several bytes goes in over several calls, and until the last one line_
        // ends it half done at the cursor.
        if (byte >= 0x20) Insert(std::string_view(reinterpret_cast<const char *>(&byte), 1));
        break;
    }
    return Step::Editing;
}

// While Ctrl-R searches, typed characters extend what is looked for and the
// newest line holding it is shown; Ctrl-R again goes to an older one. Enter
// runs the line found, Ctrl-G gives the search up and brings the line back
// as it was, and any other key takes the line found and edits it.
LineEditor::Step LineEditor::Search(unsigned char byte) {
    switch (byte) {
    case kCtrlR:
        SearchFrom(found_ ? *found_ : history_->Size());
        return Step::Editing;
    case kCtrlG:
        searching_ = false;
        line_ = beforeSearch_;
        cursor_ = cursorBeforeSearch_;
        return Step::Editing;
    case 0x08:
    case 0x7F: {
        if (query_.empty()) return Step::Editing;
        size_t last = query_.size();
        do --last;
        while (last > 0 && Continuation(query_[last]));
        query_.resize(last);
        // A shorter query may be held by newer lines too, so the search starts over from the
        // newest.
        found_.reset();
        SearchFrom(history_->Size());
        return Step::Editing;
    }
    default:
        break;
    }
    if (byte >= 0x20 && byte != 0x7F) {
        query_ += static_cast<char>(byte);
        // The line found stays while it still holds what is looked for.
        SearchFrom(found_ ? *found_ + 1 : history_->Size());
        return Step::Editing;
    }
    searching_ = false;
    // The line found is treated as if the up arrow had reached it, so Newer can still come back to
    // the line typed before the search.
    if (found_) {
        browsing_ = found_;
        draft_ = beforeSearch_;
    }
    if (byte == 0x03) {
        Drop();
        return Step::Cancelled;
    }
    return Edit(byte);
}

void LineEditor::SearchFrom(size_t before) {
    std::optional<size_t> index = history_->SearchBack(query_, before);
    // A failed search changes only this flag; the last line found stays shown and the prompt tells
    // of the failure.
    searchFailed_ = !index;
    if (!index) return;
    found_ = index;
    line_ = history_->At(*index);
    // The cursor goes to the first place in the line that holds the query.
    size_t at = query_.empty() ? line_.size() : line_.find(query_);
    cursor_ = at == std::string::npos ? line_.size() : at;
}

std::string LineEditor::Prompt(std::string_view prompt) const {
    if (!searching_) return std::string(prompt);
    return std::string(searchFailed_ ? "(no line holds) '" : "(history) '") + query_ + "': ";
}

void LineEditor::Drop() {
    line_.clear();
    cursor_ = 0;
    fresh_ = false;
    browsing_.reset();
    draft_.clear();
}

void LineEditor::Insert(std::string_view text) {
    line_.insert(cursor_, text);
    cursor_ += text.size();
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
    // At the start of the line Left does not move, and this erases nothing.
    line_.erase(cursor_, end - cursor_);
}

void LineEditor::DeleteAt() {
    size_t start = cursor_;
    Right();
    line_.erase(start, cursor_ - start);
    cursor_ = start;
}

// Takes the blanks before the cursor, then the word before them: "cd build  " with the cursor at
// 10 goes back to 8, then to 3, and leaves "cd ".
void LineEditor::DeleteWordBefore() {
    size_t end = cursor_;
    while (cursor_ > 0 && line_[cursor_ - 1] == ' ') --cursor_;
    while (cursor_ > 0 && line_[cursor_ - 1] != ' ') --cursor_;
    line_.erase(cursor_, end - cursor_);
}

void LineEditor::Sequence(char final) {
    switch (final) {
    case 'A':
        Older();
        break;
    case 'B':
        Newer();
        break;
    case 'C':
        Right();
        break;
    case 'D':
        Left();
        break;
    case 'H':
        cursor_ = 0;
        break;
    case 'F':
        cursor_ = line_.size();
        break;
    case '~':
        // Parameters count only before '~'; ESC [ 1 ; 5 C moves like a plain right arrow.
        if (parameters_ == "1" || parameters_ == "7") cursor_ = 0;
        if (parameters_ == "4" || parameters_ == "8") cursor_ = line_.size();
        if (parameters_ == "3") DeleteAt();
        break;
    default:
        break;
    }
}

void LineEditor::Older() {
    if (!history_) return;
    size_t from = browsing_ ? *browsing_ : history_->Size();
    if (from == 0) return;
    // Saved only on the first step up; later steps would overwrite the draft with a history line.
    if (!browsing_) draft_ = line_;
    Show(from - 1);
}

void LineEditor::Newer() {
    if (!history_ || !browsing_) return;
    if (*browsing_ + 1 < history_->Size()) {
        Show(*browsing_ + 1);
        return;
    }
    // Below the newest history line comes the draft, and browsing ends there.
    browsing_.reset();
    line_ = draft_;
    cursor_ = line_.size();
}

void LineEditor::Show(size_t index) {
    browsing_ = index;
    // This is a copy, so editing it leaves the history entry as it was.
    line_ = history_->At(index);
    cursor_ = line_.size();
}

// One candidate replaces the word (a blank follows unless it names a
// directory); several complete as far as they agree, and when that adds
// nothing they are listed.
LineEditor::Step LineEditor::CompleteWord() {
    Completion completion = completer_(line_, cursor_);
    if (completion.candidates.empty()) return Step::Editing;
    // Bytes of the word before the cursor; completion.start must not lie after the cursor.
    size_t typed = cursor_ - completion.start;
    std::string text =
        completion.candidates.size() == 1 ? completion.candidates[0].text : CommonStart(completion.candidates);
    if (completion.candidates.size() == 1) {
        bool directory = text.back() == '/' || text.back() == '\\';
        bool blankFollows = cursor_ < line_.size() && line_[cursor_] == ' ';
        if (!directory && !blankFollows) text += ' ';
    } else if (text.size() <= typed) {
        // With "re" typed and "read" and "reset" to choose from, the common start is 2 bytes long,
        // no more than was typed, so there is nothing to insert.
        for (const CompletionCandidate &candidate : completion.candidates) listing_.push_back(candidate.shown);
        return Step::Listing;
    }
    // What stands after the cursor is kept.
    line_.erase(completion.start, typed);
    cursor_ = completion.start;
    Insert(text);
    return Step::Editing;
}

}  // namespace vadrel::console
