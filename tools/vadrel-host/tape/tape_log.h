// The exchange log, split into its blocks as the bytes come in. A block is a
// heading line (the entry point's name, a blank and 65 hyphens) and the
// request text after it, up to the next heading. The log is never held
// whole: only the block in progress is, and only its first kLargestBlock
// bytes (none of it when the splitter only places blocks, for the index).
// Lines are looked at one by one only near a heading: the rest of the log
// goes through at the speed of a search for the heading's 65 hyphens.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vadrel::console {

// A request of a point of sale is a few kilobytes; a block larger than this
// is reported, not rendered, so that a damaged log cannot make the tape
// hold gigabytes.
inline constexpr size_t kLargestBlock = size_t{1} << 20;

struct TapeBlock {
    uint64_t number = 0;     // 1 for the log's first block; 0 for text before the first heading
    uint64_t line = 1;       // the heading's line in the log
    uint64_t offset = 0;     // where the heading starts in the log (text outside any block: where it starts)
    uint32_t heading = 0;    // the heading line's bytes, its line end included (0 for text outside any block)
    std::string entryPoint;  // empty for text before the first heading
    std::string text;        // what follows the heading, at most kLargestBlock bytes of it (none when not kept)
    uint64_t size = 0;       // the whole size of that text
    bool cutOff = false;     // the log ends inside the block, before the empty line that ends every block
    bool Oversize() const { return size > kLargestBlock; }
    // Where the text after the heading starts in the log.
    uint64_t TextOffset() const { return offset + heading; }
    // Where the block ends in the log.
    uint64_t End() const { return TextOffset() + size; }
};

using TapeBlockSink = std::function<void(TapeBlock &&)>;

class TapeLogSplitter {
public:
    // `keepText` false: blocks with a heading come without their text (the
    // index places them; it reads a block's text again when it is shown).
    // Text outside any block is kept all the same.
    explicit TapeLogSplitter(bool keepText = true) : keepText_(keepText) {}
    // Starts at `offset` of a log, at the start of a line, as if every byte
    // before it had been read (line and block numbers are then unknown: 0).
    void StartAt(uint64_t offset);
    // From now on blocks keep their text (the block in progress comes
    // without the part that came before).
    void KeepText() { keepText_ = true; }
    // The next bytes of the log. Every block that is complete (followed by a
    // heading) goes to `sink`.
    void Feed(std::string_view bytes, const TapeBlockSink &sink);
    // The log has ended: the block in progress goes to `sink` as well.
    void Finish(const TapeBlockSink &sink);
    // The log has stopped growing for now: the block in progress goes to
    // `sink` when it ends with its empty line and `complete` accepts it.
    void FlushIfComplete(const std::function<bool(const TapeBlock &)> &complete, const TapeBlockSink &sink);
    // Back to the start of a new log.
    void Reset() { *this = TapeLogSplitter(keepText_); }

    bool SawHeading() const { return headings_ > 0; }
    uint64_t BytesSeen() const { return bytes_; }
    // Where the block in progress (or the text after the last flushed
    // block) starts in the log.
    uint64_t PendingStart() const { return block_.offset; }
    // Whether a block or some text waits to be flushed.
    bool Pending() const { return blockOpen_ && (block_.size > 0 || !block_.entryPoint.empty()); }

private:
    void LineEnded(const TapeBlockSink &sink);
    void Emit(const TapeBlockSink &sink, bool atEnd);
    void Append(std::string_view bytes);
    // One line, or the start of one, through the line-by-line path.
    void FeedLine(std::string_view segment, bool ended, const TapeBlockSink &sink);
    // Whole lines, none of them a heading.
    void FeedPlainLines(std::string_view lines);

    bool keepText_ = true;
    bool placeKnown_ = true;  // false after StartAt past the top: line and block numbers are unknown

    TapeBlock block_;        // the block in progress
    bool blockOpen_ = true;  // false once it was flushed and nothing has come since
    std::string lineHead_;   // the start of the current line, enough to tell a heading
    size_t lineLength_ = 0;  // bytes of the current line so far
    size_t textAtLineStart_ = 0;
    uint64_t sizeAtLineStart_ = 0;
    uint64_t offsetAtLineStart_ = 0;
    uint64_t position_ = 0;  // bytes of the log consumed so far
    uint64_t lineNumber_ = 1;
    uint64_t headings_ = 0;
    uint64_t bytes_ = 0;
    std::string tail_;  // the last bytes of the block, to tell whether it ended
};

// How many '\n' the bytes hold.
uint64_t CountLineEnds(std::string_view bytes);

// Where the next line that can be a heading starts in `bytes`, which starts
// at the start of a line: the start of a whole line (ended by '\n' within
// `bytes`) that HeadingEntryPoint accepts; npos when there is none.
size_t FindHeadingLine(std::string_view bytes);

// The entry point named by a heading line (without its line end), or empty
// when the line is no heading.
std::string_view HeadingEntryPoint(std::string_view line);

}  // namespace vadrel::console
