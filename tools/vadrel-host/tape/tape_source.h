// One host's exchange log, read block by block: whole (to its end), or
// followed as the host appends to it, through truncation, deletion and
// replacement.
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

class TapeSource {
public:
    using EntrySink = std::function<void(TapeEntry &&)>;
    using NoteSink = std::function<void(const std::string &)>;

    explicit TapeSource(TapeLocation location);
    const TapeLocation &Location() const { return location_; }

    // The whole log, to its end, joined with the journal beside it. False
    // when neither can be read at all.
    bool ReadToEnd(const EntrySink &entries, std::string &error);
    // Whatever the host added since the last poll. Blocks still being
    // written wait for their end.
    void Poll(const EntrySink &entries, const NoteSink &notes);

    // The host directory's counters and fault, when they changed since the
    // last call (the first call always answers).
    std::optional<TapePanel> ChangedPanel();

private:
    void Restart();
    void Deliver(TapeBlock &&block, const EntrySink &entries);
    EntrySink Labelled(const EntrySink &entries) const;

    TapeLocation location_;
    JournalReader journal_;
    TapeJoiner joiner_;
    bool journalStarted_ = false;
    TapeLogSplitter splitter_;
    uint64_t offset_ = 0;
    std::optional<TapeFileState> state_;
    std::string head_;  // the log's first bytes, to tell a file rewritten in place
    enum class Seen { Nothing, Present, Missing } seen_ = Seen::Nothing;
    std::optional<TapeFileState> countersState_;
    std::optional<TapeFileState> faultState_;
    std::optional<TapePanel> panel_;
};

}  // namespace vadrel::console
