#include "tape/tape_join.h"

#include "text/block_hash.h"

namespace vadrel::console {
namespace {

// No write of the driver is anywhere near this; a line that says so is not
// believed, so that a damaged journal cannot make the tape read gigabytes.
constexpr uint64_t kLargestWrite = kLargestBlock * 2;

}  // namespace

bool TapeJoiner::Joins(const JournalCall &call) const {
    if (call.log.empty()) return false;
    for (const JournalPlacement &write : call.log) {
        if (write.length == 0 || write.length > kLargestWrite) return false;
        std::optional<std::string> bytes = reader_(write.offset, write.length);
        if (!bytes || bytes->size() != write.length || BlockHash(*bytes) != write.hash) return false;
    }
    return true;
}

std::vector<std::pair<std::string, std::string>> TapeJoiner::NotesOf(const JournalCall &call) const {
    std::vector<std::pair<std::string, std::string>> notes;
    bool first = true;
    for (const JournalPlacement &write : call.log) {
        std::optional<std::string> bytes = reader_(write.offset, write.length);
        if (!bytes) continue;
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
        splitter.Finish(sink);
    }
    return notes;
}

void TapeJoiner::AddCall(JournalCall call, Clock::time_point now) {
    bool joins = Joins(call);
    Add(std::move(call), joins, now);
}

size_t TapeJoiner::AddFirstCalls(std::vector<JournalCall> calls, Clock::time_point now) {
    // Up to the first line that joins, every line was checked once.
    size_t checked = 0;
    size_t start = 0;
    for (; checked < calls.size(); ++checked) {
        if (Joins(calls[checked])) break;
        if (!calls[checked].log.empty()) start = checked + 1;
    }
    for (size_t i = start; i < calls.size(); ++i) {
        bool joined = i < checked ? false : i == checked ? true : Joins(calls[i]);
        Add(std::move(calls[i]), joined, now);
    }
    return start;
}

void TapeJoiner::Add(JournalCall call, bool joins, Clock::time_point now) {
    Pending pending{std::move(call), false, now, {}, {}};
    if (joins) {
        uint64_t main = pending.call.log.front().offset;
        if (main < passed_ || mains_.count(main)) {
            // Its block already went out (the line came later than the
            // grace), or another line claims it: the outcome stands alone.
            pending.remark = "its request is on the tape above";
        } else {
            pending.joined = true;
            pending.notes = NotesOf(pending.call);
            mains_[main] = nextSequence_;
            for (const JournalPlacement &write : pending.call.log)
                ownedWrites_[write.offset] = write.offset + write.length;
        }
    } else if (!pending.call.log.empty()) {
        pending.remark = "its request's block is no longer in the log";
    }
    calls_.emplace(nextSequence_++, std::move(pending));
}

void TapeJoiner::AddBlock(TapeBlock block, Clock::time_point now) { blocks_.push_back({std::move(block), now}); }

void TapeJoiner::EmitCall(Pending &&pending, const EntrySink &entries) {
    entries(CallEntry(std::move(pending.call), std::move(pending.remark)));
}

void TapeJoiner::EmitCallsBefore(uint64_t sequence, const EntrySink &entries) {
    for (auto it = calls_.begin(); it != calls_.end() && it->first < sequence;) {
        if (it->second.joined) {
            ++it;
            continue;
        }
        EmitCall(std::move(it->second), entries);
        it = calls_.erase(it);
    }
}

bool TapeJoiner::DrainBlocks(const EntrySink &entries, bool final, Clock::time_point now) {
    while (!blocks_.empty()) {
        TapeBlock &block = blocks_.front().block;
        uint64_t offset = block.offset;
        // Writes wholly behind this block can own nothing after it.
        while (!ownedWrites_.empty() && ownedWrites_.begin()->second <= offset) ownedWrites_.erase(ownedWrites_.begin());
        auto main = block.entryPoint.empty() ? mains_.end() : mains_.find(offset);
        if (main != mains_.end()) {
            uint64_t sequence = main->second;
            mains_.erase(main);
            EmitCallsBefore(sequence, entries);
            auto call = calls_.find(sequence);
            TapeEntry entry = InterpretBlock(block, &call->second.call);
            entry.notes = std::move(call->second.notes);
            calls_.erase(call);
            entries(std::move(entry));
        } else {
            auto owner = ownedWrites_.upper_bound(offset);
            bool owned = owner != ownedWrites_.begin() && std::prev(owner)->second > offset;
            if (!owned || block.entryPoint.empty()) {
                if (!final && following_ && journalLive_ && now - blocks_.front().added < kJournalGrace) return false;
                entries(InterpretBlock(block));
            }
            // An owned block is a note inside its call's slip.
        }
        passed_ = std::max(passed_, offset + 1);
        blocks_.pop_front();
    }
    return true;
}

void TapeJoiner::Drain(const EntrySink &entries, bool final, Clock::time_point now) {
    if (!DrainBlocks(entries, final, now)) return;
    // A whole read has more blocks to come: calls wait for them.
    if (!final && !following_) return;
    while (!calls_.empty()) {
        auto it = calls_.begin();
        if (it->second.joined) {
            // Its block has not come: wait for it a while, then let the
            // outcome stand alone.
            if (!final && now - it->second.added < kJournalGrace) return;
            mains_.erase(it->second.call.log.front().offset);
            it->second.remark = "its request's block was not found on the tape";
        }
        EmitCall(std::move(it->second), entries);
        calls_.erase(it);
    }
}

void TapeJoiner::LogRestarted(const EntrySink &entries) {
    // The blocks read from the old log go out as they are.
    DrainBlocks(entries, true, Clock::now());
    ownedWrites_.clear();
    passed_ = 0;
}

}  // namespace vadrel::console
