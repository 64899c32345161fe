#include "tape/tape_log.h"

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
    for (char c : line.substr(name.size() + 1)) {
        if (c != '-') return {};
    }
    for (size_t i = 0; i < name.size(); ++i) {
        if (!IsNameCharacter(name[i], i == 0)) return {};
    }
    return name;
}

void TapeLogSplitter::Append(std::string_view bytes) {
    if (block_.text.size() < kLargestBlock) {
        block_.text.append(bytes.substr(0, kLargestBlock - block_.text.size()));
    }
    block_.size += bytes.size();
    tail_.append(bytes.substr(bytes.size() > 4 ? bytes.size() - 4 : 0));
    if (tail_.size() > 4) tail_.erase(0, tail_.size() - 4);
}

void TapeLogSplitter::Feed(std::string_view bytes, const TapeBlockSink &sink) {
    bytes_ += bytes.size();
    while (!bytes.empty()) {
        size_t newline = bytes.find('\n');
        std::string_view segment = bytes.substr(0, newline == std::string_view::npos ? bytes.size() : newline + 1);
        bytes.remove_prefix(segment.size());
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
        if (newline != std::string_view::npos) LineEnded(sink);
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
        block_.number = headings_;
        block_.line = lineNumber_;
        block_.offset = offsetAtLineStart_;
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
