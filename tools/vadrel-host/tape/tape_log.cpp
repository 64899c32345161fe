#include "tape/tape_log.h"

#include <algorithm>
#include <cstring>

namespace vadrel::console {
namespace {

constexpr size_t kRuleLength = 65;
constexpr size_t kLongestName = 64;
// No heading is longer than this; a longer line is request text.
constexpr size_t kLongestHeading = kLongestName + 1 + kRuleLength + 2;

bool IsNameCharacter(char c, bool first) {
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    return letter || (!first && c >= '0' && c <= '9');
}

bool EndsWithEmptyLine(std::string_view tail) { return tail.ends_with("\r\n\r\n") || tail.ends_with("\n\n"); }

}  // namespace

std::string_view HeadingEntryPoint(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() < kRuleLength + 2 || line.size() > kLongestName + 1 + kRuleLength) return {};
    std::string_view name = line.substr(0, line.size() - kRuleLength - 1);
    if (line[name.size()] != ' ') return {};
    static const std::string kRule(kRuleLength, '-');
    if (line.substr(name.size() + 1) != kRule) return {};
    for (size_t i = 0; i < name.size(); ++i) {
        if (!IsNameCharacter(name[i], i == 0)) return {};
    }
    return name;
}

size_t FindHeadingLine(std::string_view bytes) {
    // A heading ends with its rule, 65 hyphens: any 65 bytes in a row that
    // hold no run of them are skipped in one step.
    const char *data = bytes.data();
    const size_t size = bytes.size();
    size_t at = 0;
    while (at + kRuleLength <= size) {
        if (data[at + kRuleLength - 1] != '-') {
            at += kRuleLength;
            continue;
        }
        size_t run = at + kRuleLength - 1;
        while (run > at && data[run - 1] == '-') --run;
        if (run > at) {
            at = run;
            continue;
        }
        // 65 hyphens from `at`: the line around them may be a heading.
        const void *newline = std::memchr(data + at, '\n', size - at);
        if (!newline) return std::string_view::npos;  // the line is not whole yet
        size_t end = static_cast<size_t>(static_cast<const char *>(newline) - data);
        size_t start = at;
        while (start > 0 && data[start - 1] != '\n' && at - start < kLongestHeading) --start;
        bool whole = start == 0 || data[start - 1] == '\n';
        if (whole && end + 1 - start <= kLongestHeading && !HeadingEntryPoint(bytes.substr(start, end - start)).empty())
            return start;
        at = end + 1;
    }
    return std::string_view::npos;
}

void TapeLogSplitter::StartAt(uint64_t offset) {
    Reset();
    position_ = offset;
    block_.offset = offset;
    placeKnown_ = offset == 0;
}

void TapeLogSplitter::Append(std::string_view bytes) {
    if ((keepText_ || block_.entryPoint.empty()) && block_.text.size() < kLargestBlock) {
        block_.text.append(bytes.substr(0, kLargestBlock - block_.text.size()));
    }
    block_.size += bytes.size();
    tail_.append(bytes.substr(bytes.size() > 4 ? bytes.size() - 4 : 0));
    if (tail_.size() > 4) tail_.erase(0, tail_.size() - 4);
}

uint64_t CountLineEnds(std::string_view bytes) {
    // Sixteen byte-wide counters, each counting at most 255 lines before it
    // is added up: a form every compiler turns into vector instructions.
    constexpr size_t kLanes = 16;
    constexpr size_t kRound = 255 * kLanes;
    const auto *at = reinterpret_cast<const unsigned char *>(bytes.data());
    size_t left = bytes.size();
    uint64_t count = 0;
    while (left >= kLanes) {
        size_t round = std::min(left, kRound) / kLanes * kLanes;
        unsigned char lanes[kLanes] = {};
        for (size_t i = 0; i < round; i += kLanes) {
            for (size_t lane = 0; lane < kLanes; ++lane) lanes[lane] += at[i + lane] == '\n' ? 1 : 0;
        }
        for (unsigned char lane : lanes) count += lane;
        at += round;
        left -= round;
    }
    for (; left > 0; --left) count += *at++ == '\n' ? 1 : 0;
    return count;
}

void TapeLogSplitter::FeedPlainLines(std::string_view lines) {
    if (lines.empty()) return;
    position_ += lines.size();
    lineNumber_ += CountLineEnds(lines);
    blockOpen_ = true;
    Append(lines);
}

void TapeLogSplitter::FeedLine(std::string_view segment, bool ended, const TapeBlockSink &sink) {
    if (lineLength_ == 0) {
        textAtLineStart_ = block_.text.size();
        sizeAtLineStart_ = block_.size;
        offsetAtLineStart_ = position_;
    }
    position_ += segment.size();
    if (lineHead_.size() < kLongestHeading) lineHead_.append(segment.substr(0, kLongestHeading - lineHead_.size()));
    lineLength_ += segment.size();
    blockOpen_ = true;
    Append(segment);
    if (ended) LineEnded(sink);
}

void TapeLogSplitter::Feed(std::string_view bytes, const TapeBlockSink &sink) {
    bytes_ += bytes.size();
    while (!bytes.empty()) {
        if (lineLength_ > 0) {
            // The rest of a line begun in an earlier piece.
            size_t newline = bytes.find('\n');
            size_t length = newline == std::string_view::npos ? bytes.size() : newline + 1;
            FeedLine(bytes.substr(0, length), newline != std::string_view::npos, sink);
            bytes.remove_prefix(length);
            continue;
        }
        // At the start of a line: every whole line up to the next heading at once.
        size_t lastNewline = bytes.rfind('\n');
        std::string_view whole =
            lastNewline == std::string_view::npos ? std::string_view() : bytes.substr(0, lastNewline + 1);
        size_t heading = FindHeadingLine(whole);
        size_t plain = heading == std::string_view::npos ? whole.size() : heading;
        FeedPlainLines(bytes.substr(0, plain));
        bytes.remove_prefix(plain);
        if (bytes.empty()) break;
        // The heading line, or the unended last line, one line at a time.
        size_t newline = bytes.find('\n');
        size_t length = newline == std::string_view::npos ? bytes.size() : newline + 1;
        FeedLine(bytes.substr(0, length), newline != std::string_view::npos, sink);
        bytes.remove_prefix(length);
    }
}

void TapeLogSplitter::LineEnded(const TapeBlockSink &sink) {
    std::string_view line = lineHead_;
    bool whole = lineLength_ <= kLongestHeading;
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    std::string_view name = whole ? HeadingEntryPoint(line) : std::string_view();
    if (!name.empty()) {
        std::string entryPoint(name);
        // The heading is no part of the block before it.
        block_.text.resize(textAtLineStart_);
        block_.size = sizeAtLineStart_;
        tail_ = block_.text.substr(block_.text.size() > 4 ? block_.text.size() - 4 : 0);
        ++headings_;
        Emit(sink, false);
        block_ = TapeBlock();
        block_.number = placeKnown_ ? headings_ : 0;
        block_.line = placeKnown_ ? lineNumber_ : 0;
        block_.offset = offsetAtLineStart_;
        block_.heading = static_cast<uint32_t>(lineLength_);
        block_.entryPoint = std::move(entryPoint);
        tail_.clear();
        blockOpen_ = true;
    }
    ++lineNumber_;
    lineHead_.clear();
    lineLength_ = 0;
}

void TapeLogSplitter::Emit(const TapeBlockSink &sink, bool atEnd) {
    if (!blockOpen_) return;
    blockOpen_ = false;
    if (block_.entryPoint.empty()) {
        // Text outside any block: only worth a word when it is more than blank lines.
        if (block_.text.find_first_not_of(" \t\r\n") == std::string::npos && !block_.Oversize()) {
            block_ = TapeBlock();
            tail_.clear();
            return;
        }
    }
    block_.cutOff = atEnd && !block_.entryPoint.empty() && block_.size > 0 && !EndsWithEmptyLine(tail_);
    sink(std::move(block_));
    block_ = TapeBlock();
    tail_.clear();
}

void TapeLogSplitter::Finish(const TapeBlockSink &sink) {
    // A heading on the last line with no line end after it is still a heading.
    if (lineLength_ > 0 && lineLength_ <= kLongestHeading && !HeadingEntryPoint(lineHead_).empty()) {
        lineHead_ += '\n';
        LineEnded(sink);
    }
    Emit(sink, true);
    lineHead_.clear();
    lineLength_ = 0;
}

void TapeLogSplitter::FlushIfComplete(const std::function<bool(const TapeBlock &)> &complete,
                                      const TapeBlockSink &sink) {
    if (!blockOpen_ || block_.entryPoint.empty() || lineLength_ != 0) return;
    if (!EndsWithEmptyLine(tail_) || !complete(block_)) return;
    uint64_t number = block_.number;
    uint64_t line = block_.line;
    uint64_t end = position_;
    Emit(sink, false);
    // Whatever comes before the next heading is text outside any block.
    block_.number = number;
    block_.line = line;
    block_.offset = end;
    block_.entryPoint.clear();
}

}  // namespace vadrel::console
