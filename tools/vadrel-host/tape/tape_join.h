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
// The joiner only places: what comes out is a JoinedEntry (the block, the
// call, or both), and Understand makes the tape's entry of it. The index of
// a long log keeps no more than where each line is in the journal.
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
#include <memory>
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

// One entry of the tape as the joiner places it, before it is understood.
struct JoinedEntry {
    // Why a line with writes stands alone.
    enum class Remark : uint8_t { None, OnTheTapeAbove, NoLongerInTheLog, NotFoundOnTheTape };
    std::optional<TapeBlock> block;     // the log's block (with a line: the call's request)
    bool hasLine = false;               // a journal line goes with it, or stands alone
    JournalRef at;                      // where that line is in the journal
    std::unique_ptr<JournalCall> call;  // the line itself, when the joiner keeps calls
    Remark remark = Remark::None;
    // The block is text before any heading and the log has none at all.
    bool noHeadings = false;
};

std::string RemarkText(JoinedEntry::Remark remark);

class TapeJoiner {
public:
    using Clock = std::chrono::steady_clock;
    // The log's bytes [offset, offset + length), or nothing when it has fewer.
    using LogReader = std::function<std::optional<std::string>(uint64_t offset, uint64_t length)>;
    using EntrySink = std::function<void(TapeEntry &&)>;
    using JoinedSink = std::function<void(JoinedEntry &&)>;

    // `keepCalls` false: a line waiting for its block keeps no more than its
    // writes and its place in the journal (the index reads it again).
    explicit TapeJoiner(LogReader reader, bool keepCalls = true) : reader_(std::move(reader)), keepCalls_(keepCalls) {}
    TapeJoiner(const TapeJoiner &) = delete;
    TapeJoiner(TapeJoiner &&) = default;
    TapeJoiner &operator=(const TapeJoiner &) = delete;
    TapeJoiner &operator=(TapeJoiner &&) = default;

    // From now on lines are kept whole (those waiting already are not).
    void KeepCalls() { keepCalls_ = true; }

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
    // Returns how many. With `more`, further lines of the start follow in
    // another call (the journal is read in pieces); the last call has it false.
    size_t AddFirstCalls(std::vector<JournalCall> calls, Clock::time_point now = Clock::now(), bool more = false);
    // Blocks in log order.
    void AddBlock(TapeBlock block, Clock::time_point now = Clock::now());
    // Whether the line's writes are in the log now, byte for byte.
    bool Joins(const JournalCall &call) const { return Joins(call.log); }

    // Everything that need not wait any longer goes to `entries`; with
    // `final`, everything.
    void Drain(const JoinedSink &entries, bool final, Clock::time_point now = Clock::now());
    // The same, each entry understood (see Understand).
    void Drain(const EntrySink &entries, bool final, Clock::time_point now = Clock::now());

    // The log started again from its top: the blocks read from the old one
    // go out now, and its writes own nothing in the new one.
    void LogRestarted(const JoinedSink &entries);
    void LogRestarted(const EntrySink &entries);

    // Nothing waits: no line, no block.
    bool Idle() const { return calls_.empty() && blocks_.empty(); }
    // A line of the start joined a block that had already gone out alone:
    // the start's lines came in pieces, and one came too late for its
    // block. A whole read (every line first) would have joined them.
    bool LateClaim() const { return lateClaim_; }

private:
    struct Pending {
        std::vector<JournalPlacement> log;  // the call's writes
        std::unique_ptr<JournalCall> call;  // the rest of its line, when kept
        JournalRef at;
        bool joined = false;
        Clock::time_point added;
        JoinedEntry::Remark remark = JoinedEntry::Remark::None;
    };
    struct Block {
        TapeBlock block;
        Clock::time_point added;
    };
    bool Joins(const std::vector<JournalPlacement> &log) const;
    void Add(JournalCall call, bool joins, Clock::time_point now);
    void EmitCall(Pending &&pending, const JoinedSink &entries);
    // False when the front block waits for its journal line.
    bool DrainBlocks(const JoinedSink &entries, bool final, Clock::time_point now);
    void EmitCallsBefore(uint64_t sequence, const JoinedSink &entries);
    JoinedSink Understanding(const EntrySink &entries) const;

    LogReader reader_;
    bool keepCalls_ = true;
    bool following_ = false;
    bool journalLive_ = false;
    uint64_t nextSequence_ = 0;
    std::map<uint64_t, Pending> calls_;         // by journal order
    std::map<uint64_t, uint64_t> mains_;        // a joined waiting call's first write's offset: its sequence
    std::map<uint64_t, uint64_t> ownedWrites_;  // joined calls' writes: offset to end, their blocks are inside slips
    std::deque<Block> blocks_;
    uint64_t passed_ = 0;  // the log up to here has gone out
    // The start's lines read so far, while AddFirstCalls has more to come
    // and no line has joined yet: those after the last line with writes.
    std::vector<JournalCall> firstHeld_;
    bool firstJoined_ = false;  // a line of the start joined: the rest are added as they come
    bool lateClaim_ = false;
};

// The tape's entry of a placed one: the block understood with the call's
// outcome, and the driver's notes inside the call's writes read from the log;
// or the call alone. The entry's call is `entry.call`, or `call` when the
// joiner kept none (the index reads the line again).
TapeEntry Understand(JoinedEntry &&entry, const TapeJoiner::LogReader &reader, std::optional<JournalCall> call = {});

// The driver's own blocks inside a call's writes, after its request: entry
// point and lines.
std::vector<std::pair<std::string, std::string>> CallNotes(const JournalCall &call,
                                                           const TapeJoiner::LogReader &reader);

}  // namespace vadrel::console
