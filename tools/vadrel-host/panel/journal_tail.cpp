#include "panel/journal_tail.h"

#include <algorithm>

#include "tape/tape_os.h"

namespace vadrel::console {
namespace {

constexpr uint64_t kChunk = 64u << 10;

}  // namespace

bool WalkJournalBackwards(const std::string &path, uint64_t bound,
                          const std::function<bool(std::string_view)> &line) {
    std::optional<TapeFileState> state = ProbeTapeFile(path);
    if (!state) return false;
    const uint64_t size = state->size;
    const uint64_t floor = size > bound ? size - bound : 0;
    uint64_t end = size;
    // The bytes after the last line end seen so far: the start of the line
    // that the next chunk ends.
    std::string tail;
    bool first = true;
    while (end > floor) {
        const uint64_t start = std::max(floor, end > kChunk ? end - kChunk : 0);
        std::string bytes;
        if (ReadTapeFile(path, start, static_cast<size_t>(end - start), bytes) != TapeRead::Ok) return false;
        bytes += tail;
        size_t stop = bytes.size();
        if (first) {
            // Whatever follows the last line end is a line still being written.
            // With no line end in the chunk, the line being written began
            // in an earlier one: keep looking for its start.
            size_t lastEnd = bytes.rfind('\n');
            if (lastEnd == std::string::npos) {
                end = start;
                continue;
            }
            stop = lastEnd;
            first = false;
        } else if (stop > 0 && bytes.back() == '\n') {
            --stop;
        }
        // Lines from the newest: each runs from after a line end to `stop`.
        while (true) {
            size_t before = stop == 0 ? std::string::npos : bytes.rfind('\n', stop - 1);
            if (before == std::string::npos) break;
            std::string_view text(bytes.data() + before + 1, stop - before - 1);
            if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
            if (!text.empty() && !line(text)) return true;
            stop = before;
        }
        tail = bytes.substr(0, stop);
        end = start;
    }
    // The top of the file: what is left is its first line, whole. At the
    // bound it is a line cut off, which is not handed over.
    if (floor == 0 && !first && !tail.empty()) {
        std::string_view text(tail);
        if (text.back() == '\r') text.remove_suffix(1);
        if (!text.empty() && !line(text)) return true;
    }
    return false;
}

}  // namespace vadrel::console
