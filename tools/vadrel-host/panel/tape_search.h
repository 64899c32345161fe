// Searching a host's whole tape through its index: the text of every
// entry's block and journal line, newest first, a bounded stretch of the
// log at a time, so that no call holds the tape readers long and the live
// tape never waits; a call says where the next one goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "panel/panel_api.h"
#include "tape/tape_index.h"

namespace vadrel::console {

// One call reads no more than this of the log and the journal.
inline constexpr uint64_t kSearchBytes = uint64_t{64} << 20;
inline constexpr size_t kSearchDefault = 20;
// The longest text searched for.
inline constexpr size_t kLongestSearch = 256;

// The entries numbered below `before`, newest first, whose block (its
// heading and text, as the log holds them) or journal line `matches`
// accepts (the block empty unless `readBlocks`), until `count` are found
// or `limit` bytes were read. `next` is
// where a further call goes on (before=next: below the last one looked
// at), 0 when the top was reached.
struct TapeScan {
    std::vector<uint64_t> found;  // newest first
    uint64_t searched = 0;        // entries looked at
    uint64_t next = 0;
};
using EntryTest = std::function<bool(std::string_view block, std::string_view line)>;
TapeScan ScanTape(const TapeIndex &index, uint64_t before, size_t count, uint64_t limit, const EntryTest &matches,
                  bool readBlocks = true);

// Whether `text` is in the bytes, ASCII letters in either case, as typed or
// as the log would hold it: XML-escaped, JSON-escaped, or in the driver's
// code page.
class TextMatch {
public:
    explicit TextMatch(std::string_view text);
    bool In(std::string_view bytes) const;

private:
    std::vector<std::string> needles_;  // lower case
};

// GET /api/search?host=ID&text=T&before=N&count=M:
// {"slips":[{"number":N,"html":"..."}...],"searched":K,"next":N,"counting":false},
// the matching slips newest first (at most M, 20 when not given), each cut
// as in a page; "next" the `before` of the next call, 0 at the top.
ApiResponse SearchJson(const TapeIndex &index, const std::string &text, uint64_t before, size_t count, bool json);

// GET /api/find?host=ID&document=D&device=V: the slips whose journal line
// says the device's document number became D (every device's, without
// `device`), newest first, as SearchJson answers; 404 when none is found.
ApiResponse FindDocumentJson(const TapeIndex &index, int64_t document, std::optional<int64_t> device, uint64_t before,
                             size_t count, bool json);

}  // namespace vadrel::console
