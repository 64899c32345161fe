// The lines typed at the prompt, newest last, for the up and down arrows and
// Ctrl-R. Kept across runs in a file of the user's, one line a line, never
// more than its cap: a line is appended to the file when it is entered, and
// the file is cut back to the newest lines when it grows past the cap, so
// two consoles open at once both keep what was typed in them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vadrel::console {

inline constexpr size_t kHistoryCap = 1000;

class History {
public:
    explicit History(size_t cap = kHistoryCap) : cap_(cap) {}

    // Reads the file (a missing or unreadable one is an empty history) and
    // keeps it for Add. Lines past the cap are dropped, the oldest first.
    void Load(const std::filesystem::path &file);

    // Adds an entered line; blank lines and a repeat of the newest line are
    // not kept. With a file, the line is written to it too.
    void Add(std::string_view line);

    size_t Size() const { return lines_.size(); }
    // 0 is the oldest line.
    const std::string &At(size_t index) const { return lines_[index]; }

    // The newest line before `before` (an index, or Size() for all) that
    // holds `text`; the empty text matches every line.
    std::optional<size_t> SearchBack(std::string_view text, size_t before) const;

private:
    void Push(std::string line);
    void CutFileBack();

    size_t cap_;
    std::vector<std::string> lines_;
    std::optional<std::filesystem::path> file_;
};

}  // namespace vadrel::console
