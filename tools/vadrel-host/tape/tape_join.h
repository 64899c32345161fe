// The exchange log's blocks and the journal's calls, joined into one tape.
//
// A journal line names the log writes its call made (offset, length, hash of
// the bytes). The line joins the block that starts at its first write's
// offset only when the log still holds those very bytes there; then that
// block becomes the call's slip, with the call's outcome, and the driver's
// own note blocks inside its writes (Scenario, Counters) go inside the slip
// instead of standing alone. A line whose bytes are gone (the log was
// truncated, replaced or edited) and a line of a call that logged nothing
// stand on their own as one-line entries.
//
// Order: blocks in log order; a call without a block comes where the
// journal puts it among the calls that have one. Calls of several processes
// may end in another order than they logged, so a joined call waits in the
// journal order for its block, never the other way round.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tape/journal_call.h"
#include "tape/tape_entry.h"
#include "tape/tape_log.h"

namespace vadrel::console {

// A block with no journal line waits this long for one while a journal is
// being written: the driver writes a call's line after its log writes.
inline constexpr std::chrono::milliseconds kJournalGrace{2000};

class TapeJoiner {
public:
    using Clock = std::chrono::steady_clock;
    // The log's bytes [offset, offset + length), or nothing when it has fewer.
    using LogReader = std::function<std::optional<std::string>(uint64_t offset, uint64_t length)>;
    using EntrySink = std::function<void(TapeEntry &&)>;

    explicit TapeJoiner(LogReader reader) : reader_(std::move(reader)) {}

    // Following a growing log and journal: a call without a block goes out
    // as soon as no block is ahead of it, and while the journal is there
    // (`journalLive`) a block waits kJournalGrace for its line. A whole read
    // has every line before any block: nothing waits, and a call without a
    // block goes out with the next call that has one, or at the end.
    void SetFollowing(bool journalLive) {
        following_ = true;
        journalLive_ = journalLive;
    }

    // Lines in journal order. A line whose writes are in the log is joined now.
    void AddCall(JournalCall call, Clock::time_point now = Clock::now());
    // The journal's lines up to now, when the tape starts. The journal
    // outlives the log: a line whose write is gone, ahead of the first line
    // that joins the log as it is now, belongs to a log that was truncated or
    // replaced, and so does every line before it; those are left out.
    // Returns how many.
    size_t AddFirstCalls(std::vector<JournalCall> calls, Clock::time_point now = Clock::now());
    // Blocks in log order.
    void AddBlock(TapeBlock block, Clock::time_point now = Clock::now());
    // Whether the line's writes are in the log now, byte for byte.
    bool Joins(const JournalCall &call) const;

    // Everything that need not wait any longer goes to `entries`; with
    // `final`, everything.
    void Drain(const EntrySink &entries, bool final, Clock::time_point now = Clock::now());

    // The log started again from its top: the blocks read from the old one
    // go out now, and its writes own nothing in the new one.
    void LogRestarted(const EntrySink &entries);

private:
    struct Pending {
        JournalCall call;
        bool joined = false;
        Clock::time_point added;
        std::string remark;  // why an unjoined line that logged something stands alone
        std::vector<std::pair<std::string, std::string>> notes;
    };
    struct Block {
        TapeBlock block;
        Clock::time_point added;
    };
    void Add(JournalCall call, bool joins, Clock::time_point now);
    void EmitCall(Pending &&pending, const EntrySink &entries);
    // False when the front block waits for its journal line.
    bool DrainBlocks(const EntrySink &entries, bool final, Clock::time_point now);
    void EmitCallsBefore(uint64_t sequence, const EntrySink &entries);
    std::vector<std::pair<std::string, std::string>> NotesOf(const JournalCall &call) const;

    LogReader reader_;
    bool following_ = false;
    bool journalLive_ = false;
    uint64_t nextSequence_ = 0;
    std::map<uint64_t, Pending> calls_;         // by journal order
    std::map<uint64_t, uint64_t> mains_;        // a joined waiting call's first write's offset: its sequence
    std::map<uint64_t, uint64_t> ownedWrites_;  // joined calls' writes: offset to end, their blocks are inside slips
    std::deque<Block> blocks_;
    uint64_t passed_ = 0;  // the log up to here has gone out
};

}  // namespace vadrel::console
