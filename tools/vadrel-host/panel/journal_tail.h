// The newest lines of a call journal, read from its end backwards in
// chunks: a journal grows for as long as a till runs, and the panel asks
// about its last registration many times a second, so it never reads the
// file whole. A line still being written (no line end yet) is left out.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vadrel::console {

// The bytes read at most, counted from the end of the file.
inline constexpr uint64_t kJournalTailBound = 4u << 20;

// Calls `line` with each whole line, newest first, until it answers false,
// the top of the file or `bound` bytes from the end. A line that begins
// beyond the bound is not handed over in part. Answers whether the walk
// stopped before the bound without reaching the top (false when the file
// is missing or cannot be read).
bool WalkJournalBackwards(const std::string &path, uint64_t bound,
                          const std::function<bool(std::string_view)> &line);

}  // namespace vadrel::console
