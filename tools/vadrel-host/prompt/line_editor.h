// Line editing for the interactive console: the cursor keys, Home and End,
// Backspace and Delete, the usual control keys (Ctrl-A, Ctrl-E, Ctrl-B,
// Ctrl-F, Ctrl-K, Ctrl-U, Ctrl-W), and with a history the up and down arrows
// (or Ctrl-P, Ctrl-N) and Ctrl-R to search it, with a completer Tab. It sees
// only the bytes a terminal sends and says what to show, so it knows no
// operating system; LineDisplay draws it.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "prompt/completion.h"
#include "prompt/history.h"

namespace vadrel::console {

class LineEditor {
public:
    using Completer = std::function<Completion(std::string_view line, size_t cursor)>;

    enum class Step { Editing, Submitted, Cancelled, EndOfInput, Listing };

    // Without a history the arrows up and down do nothing; without a
    // completer Tab is a blank. An entered line is added to the history.
    LineEditor() = default;
    LineEditor(History *history, Completer completer) : history_(history), completer_(std::move(completer)) {}

    // Takes one byte of terminal input. Cancelled leaves an empty line; after
    // Submitted the line stays until the next byte starts a new one. Listing: Tab found several
    // candidates and could not complete further; Listing() holds them.
    Step Feed(unsigned char byte);

    const std::string &Line() const { return line_; }
    size_t Cursor() const { return cursor_; }
    const std::vector<std::string> &Listing() const { return listing_; }
    bool Searching() const { return searching_; }

    // The prompt to show before the line: `prompt` itself, or while Ctrl-R
    // searches the history, the search and what it looks for.
    std::string Prompt(std::string_view prompt) const;

private:
    enum class Escape { None, Started, Csi, Ss3 };

    Step Edit(unsigned char byte);
    Step Search(unsigned char byte);
    void SearchFrom(size_t before);
    void Drop();
    void Insert(std::string_view text);
    void Left();
    void Right();
    void DeleteBefore();
    void DeleteAt();
    void DeleteWordBefore();
    void Sequence(char final);
    void Older();
    void Newer();
    void Show(size_t index);
    Step CompleteWord();

    History *history_ = nullptr;
    Completer completer_;

    std::string line_;
    size_t cursor_ = 0;  // a byte offset at the start of a character
    bool fresh_ = false;
    Escape escape_ = Escape::None;
    std::string parameters_;
    std::vector<std::string> listing_;

    // The history line shown, if any; the line being typed waits in draft_.
    std::optional<size_t> browsing_;
    std::string draft_;

    // Ctrl-R: what is looked for, the line found, and the line as it was.
    bool searching_ = false;
    bool searchFailed_ = false;
    std::string query_;
    std::optional<size_t> found_;
    std::string beforeSearch_;
    size_t cursorBeforeSearch_ = 0;
};

}  // namespace vadrel::console
