#include "tape/tape_index.h"

#include <algorithm>

namespace vadrel::console {
namespace {

// Entries whose bytes lie this close together are read in one piece.
constexpr uint64_t kLargestSpan = uint64_t{4} << 20;

IndexedEntry Place(const JoinedEntry &joined) {
    IndexedEntry entry;
    if (joined.block) {
        const TapeBlock &block = *joined.block;
        entry.hasBlock = 1;
        entry.offset = block.offset;
        entry.heading = block.heading;
        entry.size = block.size;
        entry.line = block.line;
        entry.block = block.number;
        entry.cutOff = block.cutOff ? 1 : 0;
        entry.noHeadings = joined.noHeadings ? 1 : 0;
    }
    if (joined.hasLine) {
        entry.hasLine = 1;
        entry.journal = joined.at.offset;
        entry.journalLength = joined.at.length;
    }
    entry.remark = static_cast<uint64_t>(joined.remark);
    return entry;
}

TapeEntry Problem(const IndexedEntry &entry, std::string text) {
    TapeEntry problem;
    problem.kind = TapeEntry::Kind::Problem;
    problem.block = entry.block;
    problem.line = entry.line;
    problem.problem = std::move(text);
    return problem;
}

}  // namespace

TapeIndex::TapeIndex(TapeLocation location)
        : location_(location), source_(std::move(location), TapeSource::Options{false, true}) {}

void TapeIndex::KeepText() {
    std::lock_guard<std::mutex> build(buildMutex_);
    source_.KeepText();
}

bool TapeIndex::Extend(uint64_t budget, const FreshSink &fresh, const NoteSink &notes) {
    std::lock_guard<std::mutex> build(buildMutex_);
    bool done = source_.PollPlaced(
        [&](JoinedEntry &&joined) {
            IndexedEntry entry = Place(joined);
            uint64_t number;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                entries_.push_back(entry);
                number = ++status_.count;
            }
            if (fresh) fresh(number, std::move(joined));
        },
        [&](const std::string &message) {
            // Every note starts the tape again; an empty one says nothing
            // to the pages (a recount before the count was known).
            {
                std::lock_guard<std::mutex> lock(mutex_);
                entries_.clear();
                entries_.shrink_to_fit();
                status_.count = 0;
                ++status_.generation;
            }
            changed_.notify_all();
            if (notes && !message.empty()) notes(message);
        },
        budget);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (done) status_.counted = true;
    }
    changed_.notify_all();
    return done;
}

IndexStatus TapeIndex::Status() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
}

IndexStatus TapeIndex::WaitFor(const std::function<bool(const IndexStatus &)> &ready,
                               std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return ready(status_); });
    return status_;
}

std::vector<IndexedEntry> TapeIndex::Entries(uint64_t first, uint64_t last, IndexStatus *status) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (status) *status = status_;
    std::vector<IndexedEntry> entries;
    first = std::max<uint64_t>(first, 1);
    last = std::min<uint64_t>(last, status_.count);
    if (first > last) return entries;
    entries.assign(entries_.begin() + static_cast<std::ptrdiff_t>(first - 1),
                   entries_.begin() + static_cast<std::ptrdiff_t>(last));
    return entries;
}

std::optional<JournalCall> TapeIndex::ReadLine(JournalRef at) const {
    std::string line;
    if (ReadTapeFile(location_.journalPath, at.offset, at.length, line) != TapeRead::Ok || line.size() != at.length)
        return std::nullopt;
    std::optional<JournalCall> call = ParseJournalLine(line);
    if (call) call->at = at;
    return call;
}

TapeEntry TapeIndex::Understand(JoinedEntry &&entry) const {
    std::optional<JournalCall> line;
    if (entry.hasLine && !entry.call) line = ReadLine(entry.at);
    return source_.Understand(std::move(entry), std::move(line));
}

TapeEntry TapeIndex::ReadOne(const IndexedEntry &entry, const std::string *span, uint64_t spanStart) const {
    JoinedEntry joined;
    joined.remark = static_cast<JoinedEntry::Remark>(entry.remark);
    joined.noHeadings = entry.noHeadings != 0;
    if (entry.hasBlock) {
        TapeBlock block;
        block.number = entry.block;
        block.line = entry.line;
        block.offset = entry.offset;
        block.heading = static_cast<uint32_t>(entry.heading);
        block.size = entry.size;
        block.cutOff = entry.cutOff != 0;
        uint64_t length = entry.heading + std::min<uint64_t>(entry.size, kLargestBlock);
        std::string bytes;
        if (span && entry.offset >= spanStart && entry.offset + length <= spanStart + span->size()) {
            bytes = span->substr(static_cast<size_t>(entry.offset - spanStart), static_cast<size_t>(length));
        } else if (ReadTapeFile(location_.logPath, entry.offset, static_cast<size_t>(length), bytes) != TapeRead::Ok) {
            bytes.clear();
        }
        if (bytes.size() != length)
            return Problem(entry, "the log no longer holds this block where it was read: it changed since");
        if (entry.heading > 0) {
            std::string_view heading(bytes.data(), entry.heading);
            if (!heading.empty() && heading.back() == '\n') heading.remove_suffix(1);
            std::string_view name = HeadingEntryPoint(heading);
            if (name.empty())
                return Problem(entry, "the log no longer holds this block where it was read: it changed since");
            block.entryPoint = std::string(name);
        }
        block.text = bytes.substr(entry.heading);
        joined.block = std::move(block);
    }
    std::optional<JournalCall> line;
    if (entry.hasLine) {
        joined.hasLine = true;
        joined.at = {entry.journal, static_cast<uint32_t>(entry.journalLength)};
        line = ReadLine(joined.at);
        if (!line && !entry.hasBlock)
            return Problem(entry, "the journal no longer holds this call's line: it changed since");
        if (!line) joined.hasLine = false;
    }
    return source_.Understand(std::move(joined), std::move(line));
}

std::vector<TapeEntry> TapeIndex::Read(const std::vector<IndexedEntry> &entries) const {
    // The blocks of a page lie together in the log: read them in one piece.
    uint64_t start = UINT64_MAX;
    uint64_t end = 0;
    for (const IndexedEntry &entry : entries) {
        if (!entry.hasBlock) continue;
        start = std::min<uint64_t>(start, entry.offset);
        end = std::max<uint64_t>(end, entry.offset + entry.heading + std::min<uint64_t>(entry.size, kLargestBlock));
    }
    std::string span;
    bool spanRead = start < end && end - start <= kLargestSpan &&
                    ReadTapeFile(location_.logPath, start, static_cast<size_t>(end - start), span) == TapeRead::Ok;
    std::vector<TapeEntry> understood;
    understood.reserve(entries.size());
    for (const IndexedEntry &entry : entries) understood.push_back(ReadOne(entry, spanRead ? &span : nullptr, start));
    return understood;
}

namespace {

// The log and the journal are read backwards from their ends in pieces of this size.
constexpr uint64_t kBackPiece = uint64_t{1} << 20;

// The starts of the heading lines in `bytes`, which starts at a line's start.
std::vector<uint64_t> HeadingStarts(std::string_view bytes, uint64_t at) {
    std::vector<uint64_t> starts;
    size_t from = 0;
    while (from < bytes.size()) {
        size_t found = FindHeadingLine(bytes.substr(from));
        if (found == std::string_view::npos) break;
        starts.push_back(at + from + found);
        size_t newline = bytes.find('\n', from + found);
        from = newline == std::string_view::npos ? bytes.size() : newline + 1;
    }
    return starts;
}

// The journal line after the last one (from the end) whose first write is
// before `logStart`, looked for in no more than the last `limit` bytes.
uint64_t JournalStart(const std::string &path, uint64_t logStart, uint64_t limit) {
    std::optional<TapeFileState> state = ProbeTapeFile(path);
    if (!state || state->size == 0) return 0;
    const uint64_t size = state->size;
    // Piece by piece from the end; `carry` is the start of a line whose
    // beginning is in the piece before.
    std::string carry;
    uint64_t end = size;  // where the bytes read so far begin
    while (end > 0 && size - end < limit) {
        const uint64_t start = end > kBackPiece ? end - kBackPiece : 0;
        std::string bytes;
        if (ReadTapeFile(path, start, static_cast<size_t>(end - start), bytes) != TapeRead::Ok) return end;
        bytes += carry;
        // Whole lines, from the last back; what is before the piece's first
        // line end is carried to the next piece.
        size_t lineEnd = bytes.size();
        while (true) {
            size_t newline = lineEnd == 0 ? std::string::npos : bytes.rfind('\n', lineEnd - 1);
            if (newline == std::string::npos) break;
            size_t lineStart = newline + 1;
            if (lineEnd > lineStart) {
                std::optional<JournalCall> call =
                    ParseJournalLine(std::string_view(bytes).substr(lineStart, lineEnd - lineStart));
                if (call && !call->log.empty() && call->log.front().offset < logStart)
                    return std::min<uint64_t>(start + lineEnd + 1, size);
            }
            lineEnd = newline;
        }
        carry = bytes.substr(0, lineEnd);
        end = start;
        if (start == 0) {
            // The journal's first line.
            std::optional<JournalCall> call = ParseJournalLine(carry);
            if (call && !call->log.empty() && call->log.front().offset < logStart)
                return std::min<uint64_t>(carry.size() + 1, size);
            return 0;
        }
        if (carry.size() > kBackPiece * 4) return std::min(end + carry.size() + 1, size);  // no line is that long
    }
    // The first whole line read.
    return std::min(end + carry.size() + 1, size);
}

}  // namespace

TapeStart FindTailStart(const TapeLocation &location, size_t blocks, uint64_t limit) {
    TapeStart start;
    std::optional<TapeFileState> state = ProbeTapeFile(location.logPath);
    if (!state || state->size == 0) return start;
    const uint64_t size = state->size;
    // Piece by piece from the end, the headings found so far newest first;
    // each piece reaches a heading's length into the one after it, so that
    // a heading across the seam is found.
    std::vector<uint64_t> found;
    uint64_t end = size;
    while (end > 0 && found.size() < blocks && size - end < limit) {
        const uint64_t from = end > kBackPiece ? end - kBackPiece : 0;
        const uint64_t to = std::min<uint64_t>(size, end + 140);
        std::string bytes;
        if (ReadTapeFile(location.logPath, from, static_cast<size_t>(to - from), bytes) != TapeRead::Ok) break;
        size_t lineStart = 0;
        if (from > 0) {
            size_t newline = bytes.find('\n');
            if (newline == std::string::npos || from + newline + 1 >= end) {
                end = from;  // no line starts here: no heading either
                continue;
            }
            lineStart = newline + 1;
        }
        std::vector<uint64_t> starts = HeadingStarts(std::string_view(bytes).substr(lineStart), from + lineStart);
        for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
            if (*it >= end) continue;  // found in the piece after already
            found.push_back(*it);
        }
        end = from + lineStart;
        if (from == 0) end = 0;
    }
    if (found.empty()) {
        start.log = end == 0 ? 0 : size;
    } else if (found.size() < blocks && end == 0) {
        start.log = 0;  // the whole log, from its first byte
    } else {
        start.log = found[std::min(found.size(), blocks) - 1];
    }
    start.journal = start.log == 0 ? 0 : JournalStart(location.journalPath, start.log, limit);
    return start;
}

}  // namespace vadrel::console
