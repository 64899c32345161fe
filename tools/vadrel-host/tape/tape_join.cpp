/*
 * Pairs blocks from the log with lines from the journal by log offset, then hands the pairs out
 * through a sink. AddFirstCalls and AddCall test each line with Joins and queue it through Add
 * under a rising sequence number, while AddBlock queues blocks in the order given. Drain works
 * through the blocks first and the leftover calls second. Three members tie the queues together:
 * mains_ leads from a block's offset to its waiting call, ownedWrites_ tells which blocks belong
 * inside a slip, and passed_ marks how far the log has gone out. Understand then builds the
 * TapeEntry, rereading text and notes through the LogReader.
 */
#include "tape/tape_join.h"

#include "text/block_hash.h"

namespace vadrel::console {
namespace {

// No write of the driver is anywhere near this; a line that says so is not
// believed, so that a damaged journal cannot make the tape read gigabytes.
constexpr uint64_t kLargestWrite = kLargestBlock * 2;

}  // namespace

std::string RemarkText(JoinedEntry::Remark remark) {
    switch (remark) {
    case JoinedEntry::Remark::None:
        break;
    case JoinedEntry::Remark::OnTheTapeAbove:
        return "its request is on the tape above";
    case JoinedEntry::Remark::NoLongerInTheLog:
        return "its request's block is no longer in the log";
    case JoinedEntry::Remark::NotFoundOnTheTape:
        return "its request's block was not found on the tape";
    }
    // None gives an empty string, and the JSON output leaves out an empty remark.
    return {};
}

// Every write has to match; a single one that fails makes the whole line stand alone.
bool TapeJoiner::Joins(const std::vector<JournalPlacement> &log) const {
    if (log.empty()) return false;
    for (const JournalPlacement &write : log) {
        // Tested before the reader is asked, so the length in the journal never decides how much
        // is read. A zero length is refused because no bytes prove nothing about the place.
        if (write.length == 0 || write.length > kLargestWrite) return false;
        std::optional<std::string> bytes = reader_(write.offset, write.length);
        if (!bytes || bytes->size() != write.length || BlockHash(*bytes) != write.hash) return false;
    }
    return true;
}

std::vector<std::pair<std::string, std::string>> CallNotes(const JournalCall &call,
                                                           const TapeJoiner::LogReader &reader) {
    std::vector<std::pair<std::string, std::string>> notes;
    // Declared outside the loop so that one request is skipped per call, not one per write. With
    // the request and a Scenario block in the first write and Counters in the second, the notes
    // are Scenario and Counters.
    bool first = true;
    for (const JournalPlacement &write : call.log) {
        if (write.length == 0 || write.length > kLargestWrite) continue;
        std::optional<std::string> bytes = reader(write.offset, write.length);
        if (!bytes) continue;
        // A fresh splitter for each write keeps the end of one write from running into the next,
        // as they need not touch in the log.
        TapeLogSplitter splitter;
        auto sink = [&](TapeBlock &&block) {
            if (block.entryPoint.empty()) return;
            // The first block of the first write is the request itself.
            if (first) {
                first = false;
                return;
            }
            notes.emplace_back(block.entryPoint, NoteLines(block.text));
        };
        splitter.Feed(*bytes, sink);
        // The last block has no heading after it to close it, so only Finish sends it to the sink.
        splitter.Finish(sink);
    }
    return notes;
}

TapeEntry Understand(JoinedEntry &&joined, const TapeJoiner::LogReader &reader, std::optional<JournalCall> call) {
    // A call the joiner kept wins over the one passed in.
    if (joined.call) call = std::move(*joined.call);
    // Points into `call`, so `call` must not be moved from while `line` is still in use. Without
    // hasLine a call that was passed in is ignored.
    const JournalCall *line = joined.hasLine && call ? &*call : nullptr;
    if (joined.block && joined.noHeadings) {
        TapeEntry entry;
        entry.kind = TapeEntry::Kind::Problem;
        entry.line = 1;
        entry.problem = "no block headings in " + std::to_string(joined.block->size) +
                        " bytes: this is not an exchange log (each block starts with a line such as "
                        "\"VadrelFiscalDocument -----...\")";
        return entry;
    }
    if (joined.block) {
        TapeBlock &block = *joined.block;
        // The splitter stops keeping text at kLargestBlock while size goes on counting, so a
        // larger block is already complete at that limit and is not read again.
        uint64_t kept = std::min<uint64_t>(block.size, kLargestBlock);
        if (!block.entryPoint.empty() && block.text.size() < kept) {
            // Placed without its text: read it again.
            std::optional<std::string> text = reader(block.TextOffset(), kept);
            if (text) block.text = std::move(*text);
        }
        TapeEntry entry = InterpretBlock(block, line);
        if (line) entry.notes = CallNotes(*line, reader);
        return entry;
    }
    // Only this path moves the call out, after the last use of `line`.
    return CallEntry(line ? std::move(*call) : JournalCall{}, RemarkText(joined.remark));
}

// The returned sink holds `this` and `entries` by reference, so it must not outlive the call it is
// made for.
TapeJoiner::JoinedSink TapeJoiner::Understanding(const EntrySink &entries) const {
    return [this, &entries](JoinedEntry &&joined) { entries(Understand(std::move(joined), reader_)); };
}

void TapeJoiner::AddCall(JournalCall call, Clock::time_point now) {
    // Worked out before the move: Joins needs the writes that Add takes away.
    bool joins = Joins(call.log);
    Add(std::move(call), joins, now);
}

// Take a line without writes, one whose writes are gone, another without writes, then one that
// joins. The first two are left out and counted as 2, the third is held, and it is added just
// before the fourth.
size_t TapeJoiner::AddFirstCalls(std::vector<JournalCall> calls, Clock::time_point now, bool more) {
    size_t leftOut = 0;
    for (JournalCall &call : calls) {
        bool joins = Joins(call.log);
        // The block at that offset has already gone out, so Add will give this line a remark
        // instead of a block.
        if (joins && call.log.front().offset < passed_) lateClaim_ = true;
        if (firstJoined_) {
            Add(std::move(call), joins, now);
            continue;
        }
        if (joins) {
            // The first line that joins: the lines held since the last line
            // with writes (none of them has any) come before it.
            firstJoined_ = true;
            for (JournalCall &held : firstHeld_) Add(std::move(held), false, now);
            firstHeld_.clear();
            Add(std::move(call), true, now);
            continue;
        }
        // The held lines may come from earlier pieces, so a caller that wants the total has to sum
        // the results of all pieces.
        if (!call.log.empty()) {
            // Its writes are gone: it and every line before it are history.
            leftOut += firstHeld_.size() + 1;
            firstHeld_.clear();
            continue;
        }
        // A held line has no writes, so its place in the journal is enough to read it again.
        if (!keepCalls_) {
            JournalCall light;
            light.at = call.at;
            call = std::move(light);
        }
        firstHeld_.push_back(std::move(call));
    }
    if (!more) {
        // If no line joined, the lines after the last one with lost writes are still kept. After a
        // join nothing is held any more.
        for (JournalCall &held : firstHeld_) Add(std::move(held), false, now);
        firstHeld_.clear();
        firstJoined_ = false;
    }
    return leftOut;
}

void TapeJoiner::Add(JournalCall call, bool joins, Clock::time_point now) {
    Pending pending;
    // The writes are kept apart from the call, because joining needs them even when the call is
    // dropped. EmitCall puts them back.
    pending.log = std::move(call.log);
    pending.at = call.at;
    pending.added = now;
    if (keepCalls_) pending.call = std::make_unique<JournalCall>(std::move(call));
    if (joins) {
        uint64_t main = pending.log.front().offset;
        if (main < passed_ || mains_.count(main)) {
            // Its block already went out (the line came later than the
            // grace), or another line claims it: the outcome stands alone.
            pending.remark = JoinedEntry::Remark::OnTheTapeAbove;
        } else {
            pending.joined = true;
            // The same number becomes the key in calls_ below; nextSequence_ must not advance in
            // between.
            mains_[main] = nextSequence_;
            for (const JournalPlacement &write : pending.log) ownedWrites_[write.offset] = write.offset + write.length;
        }
    } else if (!pending.log.empty()) {
        pending.remark = JoinedEntry::Remark::NoLongerInTheLog;
    }
    if (!keepCalls_) {
        // Only the offsets are needed to join; the rest is read again.
        for (JournalPlacement &write : pending.log) std::string().swap(write.file);
    }
    calls_.emplace(nextSequence_++, std::move(pending));
}

void TapeJoiner::AddBlock(TapeBlock block, Clock::time_point now) { blocks_.push_back({std::move(block), now}); }

void TapeJoiner::EmitCall(Pending &&pending, const JoinedSink &entries) {
    JoinedEntry joined;
    joined.hasLine = true;
    joined.at = pending.at;
    joined.remark = pending.remark;
    if (pending.call) {
        joined.call = std::move(pending.call);
        joined.call->log = std::move(pending.log);
    }
    entries(std::move(joined));
}

void TapeJoiner::EmitCallsBefore(uint64_t sequence, const JoinedSink &entries) {
    for (auto it = calls_.begin(); it != calls_.end() && it->first < sequence;) {
        // A joined call is stepped over, not sent: its own block is still to come.
        if (it->second.joined) {
            ++it;
            continue;
        }
        EmitCall(std::move(it->second), entries);
        it = calls_.erase(it);
    }
}

bool TapeJoiner::DrainBlocks(const JoinedSink &entries, bool final, Clock::time_point now) {
    while (!blocks_.empty()) {
        TapeBlock &block = blocks_.front().block;
        // Copied because the block is moved from before passed_ is updated.
        uint64_t offset = block.offset;
        // Writes wholly behind this block can own nothing after it.
        while (!ownedWrites_.empty() && ownedWrites_.begin()->second <= offset)
            ownedWrites_.erase(ownedWrites_.begin());
        // Text outside any block never claims a call, even when its offset matches.
        auto main = block.entryPoint.empty() ? mains_.end() : mains_.find(offset);
        if (main != mains_.end()) {
            uint64_t sequence = main->second;
            mains_.erase(main);
            // Calls without a block that the journal puts earlier must go out ahead of this one.
            EmitCallsBefore(sequence, entries);
            auto call = calls_.find(sequence);
            JoinedEntry joined;
            joined.block = std::move(block);
            joined.hasLine = true;
            joined.at = call->second.at;
            if (call->second.call) {
                joined.call = std::move(call->second.call);
                joined.call->log = std::move(call->second.log);
            }
            calls_.erase(call);
            entries(std::move(joined));
        } else {
            // The write before `owner` is the last one starting at or before the block. For a
            // write from 100 to 300, a block at 250 is owned and one at 300 is not.
            auto owner = ownedWrites_.upper_bound(offset);
            bool owned = owner != ownedWrites_.begin() && std::prev(owner)->second > offset;
            if (!owned || block.entryPoint.empty()) {
                // Returning here holds back every later block too, which keeps the log order.
                if (!final && following_ && journalLive_ && now - blocks_.front().added < kJournalGrace) return false;
                JoinedEntry joined;
                joined.block = std::move(block);
                entries(std::move(joined));
            }
            // An owned block is a note inside its call's slip.
        }
        // One past the block's start: after a block at 500 this is 501, so a later line for 500 is
        // remarked while one for 501 can still join.
        passed_ = std::max(passed_, offset + 1);
        blocks_.pop_front();
    }
    return true;
}

void TapeJoiner::Drain(const JoinedSink &entries, bool final, Clock::time_point now) {
    // While the front block waits for its line, the calls wait as well.
    if (!DrainBlocks(entries, final, now)) return;
    // A whole read has more blocks to come: calls wait for them.
    if (!final && !following_) return;
    while (!calls_.empty()) {
        auto it = calls_.begin();
        if (it->second.joined) {
            // Its block has not come: wait for it a while, then let the
            // outcome stand alone.
            if (!final && now - it->second.added < kJournalGrace) return;
            // A joined call has at least one write, so front() is valid here.
            mains_.erase(it->second.log.front().offset);
            it->second.remark = JoinedEntry::Remark::NotFoundOnTheTape;
        }
        EmitCall(std::move(it->second), entries);
        calls_.erase(it);
    }
}

void TapeJoiner::Drain(const EntrySink &entries, bool final, Clock::time_point now) {
    Drain(Understanding(entries), final, now);
}

void TapeJoiner::LogRestarted(const JoinedSink &entries) {
    // The blocks read from the old log go out as they are.
    DrainBlocks(entries, true, Clock::now());
    ownedWrites_.clear();
    // Offsets start from zero in the new log. With the old value kept, its lines would be taken
    // for ones whose blocks had already gone out.
    passed_ = 0;
}

void TapeJoiner::LogRestarted(const EntrySink &entries) { LogRestarted(Understanding(entries)); }

}  // namespace vadrel::console
