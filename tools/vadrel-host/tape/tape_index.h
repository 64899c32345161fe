// The index of a host's tape: where each entry is in the exchange log and in
// the journal beside it, never what it says. It is built once, by reading
// both from the top with the tape's own reader (the same splitter and joiner
// as every tape), and extended as they grow; a log that is deleted,
// truncated, replaced or rewritten empties it and it starts again. Any entry
// is then found by its number and read again from the log: a page of older
// slips, one slip whole, a search, costs what it reads, not the log's size.
//
// One thread at a time builds (Extend); any thread reads, meanwhile too.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tape/tape_source.h"

namespace vadrel::console {

// What the index keeps of one entry: 40 bytes.
struct IndexedEntry {
    uint64_t offset : 48 = 0;   // the block's heading (text outside any block: its first byte)
    uint64_t heading : 8 = 0;   // the heading line's bytes
    uint64_t hasBlock : 1 = 0;  // a block of the log
    uint64_t hasLine : 1 = 0;   // a journal line, with the block or alone
    uint64_t cutOff : 1 = 0;
    uint64_t noHeadings : 1 = 0;
    uint64_t remark : 2 = 0;  // JoinedEntry::Remark
    uint64_t size = 0;        // the block's text after its heading, whole
    uint64_t line = 0;        // the heading's line in the log
    uint64_t block = 0;       // the block's number in the log
    uint64_t journal : 45 = 0;
    uint64_t journalLength : 19 = 0;
};
static_assert(sizeof(IndexedEntry) == 40);

struct IndexStatus {
    uint64_t generation = 0;  // one more at every start again (a note)
    uint64_t count = 0;       // entries numbered 1 to count
    bool counted = false;     // the log was read to its end at least once: count is the tape's
    bool operator==(const IndexStatus &) const = default;
};

class TapeIndex {
public:
    using NoteSink = TapeSource::NoteSink;
    // An entry just placed, with its number; its block's text and its line
    // are there when the index keeps them (see KeepText).
    using FreshSink = std::function<void(uint64_t number, JoinedEntry &&entry)>;

    explicit TapeIndex(TapeLocation location);
    TapeIndex(const TapeIndex &) = delete;
    TapeIndex &operator=(const TapeIndex &) = delete;
    const TapeLocation &Location() const { return location_; }

    // Reads on, no more than about `budget` bytes of the log: each new entry
    // is numbered and goes to `fresh` too; each note (the log started again:
    // the index empties first) to `notes`. True when the log was read to its
    // end. One thread at a time.
    bool Extend(uint64_t budget, const FreshSink &fresh, const NoteSink &notes);
    // From now on blocks are read with their text and calls with their
    // lines, so that fresh entries need not be read again.
    void KeepText();

    IndexStatus Status() const;
    // Waits up to `timeout` for `ready`; answers the status then.
    IndexStatus WaitFor(const std::function<bool(const IndexStatus &)> &ready, std::chrono::milliseconds timeout) const;
    // Entries `first` to `last` (numbers from 1), as many of them as there
    // are; `status` is what they belong to.
    std::vector<IndexedEntry> Entries(uint64_t first, uint64_t last, IndexStatus *status = nullptr) const;

    // The entries, read again from the log and the journal and understood.
    std::vector<TapeEntry> Read(const std::vector<IndexedEntry> &entries) const;
    TapeEntry Read(const IndexedEntry &entry) const { return Read(std::vector<IndexedEntry>{entry}).front(); }
    // A placed entry understood (its line read from the journal when the
    // index did not keep it).
    TapeEntry Understand(JoinedEntry &&entry) const;

private:
    std::optional<JournalCall> ReadLine(JournalRef at) const;
    TapeEntry ReadOne(const IndexedEntry &entry, const std::string *span, uint64_t spanStart) const;

    TapeLocation location_;
    std::mutex buildMutex_;     // Extend, one at a time
    TapeSource source_;         // the reader from the top, without text until KeepText
    mutable std::mutex mutex_;  // the entries and the status
    mutable std::condition_variable changed_;
    std::deque<IndexedEntry> entries_;
    IndexStatus status_;
};

// Where a tape that shows only the log's end starts: the heading of the
// newest `blocks`th block from the end (searched for in no more than the
// last `limit` bytes), and the journal line after the last one that names
// an earlier place in the log. The log's size when there is no heading there.
struct TapeStart {
    uint64_t log = 0;
    uint64_t journal = 0;
};
TapeStart FindTailStart(const TapeLocation &location, size_t blocks, uint64_t limit);

}  // namespace vadrel::console
