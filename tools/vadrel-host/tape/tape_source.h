// One host's exchange log, read block by block: whole (to its end), or
// followed as the host appends to it, through truncation, deletion,
// replacement and rewriting in place.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "tape/journal_reader.h"
#include "tape/tape_entry.h"
#include "tape/tape_join.h"
#include "tape/tape_log.h"
#include "tape/tape_os.h"
#include "tape/tape_panel.h"

namespace vadrel::console {

struct TapeLocation {
    std::string logPath;
    std::string journalPath;  // the call journal beside the log
    std::string directory;  // where the counters and fault files are, with its trailing separator
    std::string host;       // the directory's name
};

// A DIR argument: a host's directory, or the path of a log; "" for `fallback`.
TapeLocation LocateTape(const std::string &argument, const std::string &fallbackDirectory);

// How much of the log's end is compared again at every look after the log
// changed, besides its first bytes: a log rewritten in place differs there.
inline constexpr size_t kRewriteCheckBytes = size_t{16} << 10;
inline constexpr size_t kHeadCheckBytes = 256;
// A streamed start reads the journal until its lines name requests this far
// beyond the piece of the log about to be read.
inline constexpr uint64_t kJournalLookahead = uint64_t{4} << 20;

class TapeSource {
public:
    using EntrySink = std::function<void(TapeEntry &&)>;
    using JoinedSink = TapeJoiner::JoinedSink;
    using NoteSink = std::function<void(const std::string &)>;

    struct Options {
        // False: blocks come placed, without their text, and calls keep only
        // their place in the journal (the index reads both again).
        bool keepText = true;
        // What the journal held at the first poll is read as the log is
        // read, a little ahead of it, instead of all of it first, so that a
        // long journal is never held whole. Should a line of it come too
        // late for its block (one process's call took far longer than the
        // others' that logged after it), the source starts again from the
        // top with every line of the start read first, and says so with an
        // empty note: what it placed so far does not count.
        bool streamStart = false;
    };

    explicit TapeSource(TapeLocation location) : TapeSource(std::move(location), Options{}) {}
    TapeSource(TapeLocation location, Options options);
    TapeSource(const TapeSource &) = delete;
    TapeSource(TapeSource &&) = default;
    TapeSource &operator=(const TapeSource &) = delete;
    const TapeLocation &Location() const { return location_; }

    // The whole log, to its end, joined with the journal beside it. False
    // when neither can be read at all.
    bool ReadToEnd(const EntrySink &entries, std::string &error);
    // Whatever the host added since the last poll. Blocks still being
    // written wait for their end. What was in the log at the first poll is
    // history, read as a whole read reads it; with `budget`, no more than
    // about that many bytes of the log are read in one call, and the next
    // calls go on. True when the log was read to its end.
    bool PollPlaced(const JoinedSink &entries, const NoteSink &notes, uint64_t budget = UINT64_MAX);
    void Poll(const EntrySink &entries, const NoteSink &notes);

    // The tape from `logOffset` (the start of a heading) and the journal
    // from `journalOffset` (the start of a line) on, as if the log began
    // there: before the first poll only. Line and block numbers are then
    // unknown (0).
    void StartAt(uint64_t logOffset, uint64_t journalOffset);

    // From now on as with Options::keepText.
    void KeepText() {
        options_.keepText = true;
        splitter_.KeepText();
        joiner_.KeepCalls();
    }

    // Where the log has been read to.
    uint64_t Offset() const { return offset_; }
    // The log's bytes [offset, offset + length), or nothing when it has fewer.
    const TapeJoiner::LogReader &Reader() const { return reader_; }
    // The entry of a placed one, its text and notes read from the log.
    TapeEntry Understand(JoinedEntry &&entry, std::optional<JournalCall> call = {}) const;

    // The host directory's counters and fault, when they changed since the
    // last call (the first call always answers).
    std::optional<TapePanel> ChangedPanel();

private:
    void Restart();
    // The start's lines, as far as the log up to `logEnd` needs them.
    void ReadFirstCalls(uint64_t logEnd, TapeJoiner::Clock::time_point now);
    void FinishFirstCalls(TapeJoiner::Clock::time_point now);
    // After a late claim: everything from the top again, every line first.
    void Recount();
    void Deliver(TapeBlock &&block, const JoinedSink &entries, TapeJoiner::Clock::time_point now);
    // Whether the log still holds, where the tape read them, the first
    // bytes and the last ones before `offset_`.
    bool StillTheSame();
    void Remember(std::string_view piece);

    TapeLocation location_;
    Options options_;
    TapeJoiner::LogReader reader_;
    JournalReader journal_;
    TapeJoiner joiner_;
    bool firstCalls_ = true;   // the lines the journal held at the start are still being read
    bool exactStart_ = false;  // they are read all at once, before the log
    uint64_t claimedTo_ = 0;   // the furthest request the start's lines read so far name

    bool catchingUp_ = true;  // reading what the log held at the first poll: a whole read
    TapeLogSplitter splitter_;
    uint64_t offset_ = 0;
    uint64_t start_ = 0;  // where the tape starts in the log (StartAt)
    std::optional<TapeFileState> state_;
    std::string head_;  // the log's first bytes, to tell a file rewritten in place
    std::string last_;  // the last bytes read, up to kRewriteCheckBytes, for the same

    std::string buffer_;  // where the log is read into, a piece at a time
    enum class Seen { Nothing, Present, Missing } seen_ = Seen::Nothing;
    std::optional<TapeFileState> countersState_;
    std::optional<TapeFileState> faultState_;
    std::optional<TapePanel> panel_;
};

}  // namespace vadrel::console
