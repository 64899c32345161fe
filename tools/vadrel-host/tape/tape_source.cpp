#include "tape/tape_source.h"

#include <algorithm>
#include <filesystem>

#include "host_directory/host_directory.h"

namespace vadrel::console {
namespace {

// Read in pieces of this size, so the log is never held whole.
constexpr size_t kReadPiece = size_t{1} << 20;

std::string WithSeparator(std::string directory) {
    if (!directory.empty() && directory.back() != '/' && directory.back() != '\\') directory += '/';
    return directory;
}

std::string NameOf(const std::string &directory) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(std::filesystem::path(directory), error);
    if (error) path = std::filesystem::path(directory);
    path = path.lexically_normal();
    if (!path.has_filename()) path = path.parent_path();
    std::string name = path.filename().string();
    return name.empty() ? directory : name;
}

}  // namespace

TapeLocation LocateTape(const std::string &argument, const std::string &fallbackDirectory) {
    TapeLocation location;
    std::error_code error;
    if (argument.empty() || std::filesystem::is_directory(std::filesystem::path(argument), error)) {
        location.directory = WithSeparator(argument.empty() ? fallbackDirectory : argument);
        location.logPath = location.directory + kExchangeLogFileName;
    } else {
        location.logPath = argument;
        size_t slash = argument.find_last_of("/\\");
        location.directory = slash == std::string::npos ? std::string("./") : argument.substr(0, slash + 1);
    }
    location.journalPath = location.directory + kJournalFileName;
    location.host = NameOf(location.directory);
    return location;
}

namespace {

TapeJoiner::LogReader LogReaderOf(std::string logPath) {
    // The path by value: a source is moved into place after it is made.
    return [logPath = std::move(logPath)](uint64_t offset, uint64_t length) -> std::optional<std::string> {
        std::string bytes;
        if (ReadTapeFile(logPath, offset, static_cast<size_t>(length), bytes) != TapeRead::Ok || bytes.size() != length)
            return std::nullopt;
        return bytes;
    };
}

// The journal is read in pieces of this size at the start, so that a long
// one is never held whole as calls.
constexpr size_t kJournalPiece = size_t{4} << 20;
// While the start is streamed: the journal is read in pieces of this size,
// until its lines name requests kJournalLookahead beyond the piece of the
// log about to be read (calls of several processes end in another order
// than they log).
constexpr size_t kJournalStep = size_t{256} << 10;

}  // namespace

TapeSource::TapeSource(TapeLocation location, Options options)
        : location_(std::move(location)),
          options_(options),
          reader_(LogReaderOf(location_.logPath)),
          journal_(location_.journalPath),
          joiner_(reader_, options.keepText),
          splitter_(options.keepText) {
    exactStart_ = !options.streamStart;
}

TapeEntry TapeSource::Understand(JoinedEntry &&entry, std::optional<JournalCall> call) const {
    TapeEntry understood = vadrel::console::Understand(std::move(entry), reader_, std::move(call));
    understood.host = location_.host;
    return understood;
}

void TapeSource::StartAt(uint64_t logOffset, uint64_t journalOffset) {
    start_ = logOffset;
    offset_ = logOffset;
    splitter_.StartAt(logOffset);
    journal_.StartAt(journalOffset);
    exactStart_ = true;
    head_.clear();
    if (logOffset > 0) ReadTapeFile(location_.logPath, 0, std::min<uint64_t>(kHeadCheckBytes, logOffset), head_);
    last_.clear();
    uint64_t back = std::min<uint64_t>(kRewriteCheckBytes, logOffset);
    ReadTapeFile(location_.logPath, logOffset - back, static_cast<size_t>(back), last_);
    state_ = ProbeTapeFile(location_.logPath);
    seen_ = state_ ? Seen::Present : Seen::Nothing;
}

void TapeSource::Deliver(TapeBlock &&block, const JoinedSink &entries, TapeJoiner::Clock::time_point now) {
    if (block.entryPoint.empty() && start_ == 0 && block.offset == 0 && !splitter_.SawHeading()) {
        JoinedEntry entry;
        entry.block = std::move(block);
        entry.noHeadings = true;
        entries(std::move(entry));
        return;
    }
    joiner_.AddBlock(std::move(block), now);
}

bool TapeSource::ReadToEnd(const EntrySink &entries, std::string &error) {
    const JoinedSink understood = [&](JoinedEntry &&entry) { entries(Understand(std::move(entry))); };
    // Every line written so far, before any block: no block waits for one.
    FinishFirstCalls(TapeJoiner::Clock::now());
    const TapeJoiner::Clock::time_point moment = TapeJoiner::Clock::now();
    auto sink = [&](TapeBlock &&block) {
        Deliver(std::move(block), understood, moment);
        joiner_.Drain(understood, false, moment);
    };
    buffer_.resize(kReadPiece);
    while (true) {
        size_t got = 0;
        TapeRead read = ReadTapeBytes(location_.logPath, offset_, buffer_.data(), buffer_.size(), got);
        if (read != TapeRead::Ok) {
            if (offset_ == 0 && !journal_.Present()) {
                error = read == TapeRead::Missing ? "no exchange log at " + location_.logPath
                                                  : "cannot read the exchange log " + location_.logPath;
                return false;
            }
            break;  // gone while being read: what was read stands
        }
        if (got == 0) break;
        offset_ += got;
        splitter_.Feed(std::string_view(buffer_.data(), got), sink);
    }
    splitter_.Finish(sink);
    joiner_.Drain(understood, true);
    return true;
}

void TapeSource::Restart() {
    splitter_.Reset();
    offset_ = 0;
    start_ = 0;
    head_.clear();
    last_.clear();
}

void TapeSource::Remember(std::string_view piece) {
    if (head_.size() < kHeadCheckBytes && offset_ - piece.size() == head_.size())
        head_.append(piece.substr(0, kHeadCheckBytes - head_.size()));
    if (piece.size() >= kRewriteCheckBytes) {
        last_.assign(piece.substr(piece.size() - kRewriteCheckBytes));
    } else {
        last_.append(piece);
        if (last_.size() > kRewriteCheckBytes) last_.erase(0, last_.size() - kRewriteCheckBytes);
    }
}

bool TapeSource::StillTheSame() {
    // The head: a log written again from its top differs there, unless it
    // starts the same way (a host starts every log with its registration);
    // then the bytes just before where the tape read to differ, and the
    // tape must not go on from there with another file's text.
    std::string now;
    if (!head_.empty()) {
        if (ReadTapeFile(location_.logPath, 0, head_.size(), now) != TapeRead::Ok || now != head_) return false;
    }
    if (!last_.empty()) {
        now.clear();
        if (ReadTapeFile(location_.logPath, offset_ - last_.size(), last_.size(), now) != TapeRead::Ok || now != last_)
            return false;
    }
    return true;
}

bool TapeSource::PollPlaced(const JoinedSink &labelled, const NoteSink &notes, uint64_t budget) {
    // The journal first: a call's line is written after its log writes, so
    // every block a line names is in the log read after it. The lines of the
    // start are read all at once, or (streamed) ahead of each piece of the log.
    if (firstCalls_ && (exactStart_ || !catchingUp_)) {
        FinishFirstCalls(TapeJoiner::Clock::now());
    } else if (!firstCalls_) {
        const TapeJoiner::Clock::time_point now = TapeJoiner::Clock::now();
        for (JournalCall &call : journal_.ReadNew()) joiner_.AddCall(std::move(call), now);
    }
    // What was there at the start is history: nothing of it waits, and the
    // log is read as a whole read reads it.
    if (!catchingUp_) joiner_.SetFollowing(journal_.Present());
    // One moment for the whole look: what waits, waits from this look on.
    const TapeJoiner::Clock::time_point moment = TapeJoiner::Clock::now();
    auto drain = [&](bool final) { joiner_.Drain(labelled, final, moment); };

    std::optional<TapeFileState> now = ProbeTapeFile(location_.logPath);
    auto restart = [&](const std::string &message) {
        joiner_.LogRestarted(labelled);
        notes(message);
        Restart();
    };
    if (!now) {
        if (seen_ == Seen::Present) restart("the log was deleted: waiting for a new one");
        if (seen_ == Seen::Nothing) notes("no log yet at " + location_.logPath + ": waiting for the host to write one");
        seen_ = Seen::Missing;
        state_.reset();
        if (catchingUp_) {
            FinishFirstCalls(moment);
            catchingUp_ = false;
            drain(true);
            joiner_.SetFollowing(journal_.Present());
        }
        drain(false);
        return true;
    }
    if (seen_ == Seen::Missing) notes("a new log appeared: reading it from the top");
    if (seen_ == Seen::Present && state_ && now->id != state_->id) {
        restart("the log was replaced: starting again at the top of the new file");
    } else if (now->size < offset_) {
        restart("the log was truncated: starting again at the top");
    } else if (offset_ > 0 && !StillTheSame()) {
        // Rewritten in place between two looks, to the same size or more
        // (and perhaps within the clock's step, so that its time is the same).
        restart("the log was rewritten: starting again at the top");
    }
    seen_ = Seen::Present;
    state_ = now;

    auto sink = [&](TapeBlock &&block) {
        Deliver(std::move(block), labelled, moment);
        // While catching up nothing waits: each block goes out at once.
        if (catchingUp_) drain(false);
    };
    uint64_t read = 0;
    if (offset_ < now->size && buffer_.size() < kReadPiece) buffer_.resize(kReadPiece);
    while (offset_ < now->size && read < budget) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(kReadPiece, now->size - offset_));
        if (catchingUp_ && firstCalls_) {
            ReadFirstCalls(offset_ + want, moment);
            if (joiner_.LateClaim() && start_ == 0) {
                Recount();
                notes("");
                return false;
            }
        }
        size_t got = 0;
        if (ReadTapeBytes(location_.logPath, offset_, buffer_.data(), want, got) != TapeRead::Ok || got == 0) break;
        std::string_view piece(buffer_.data(), got);
        offset_ += piece.size();
        read += piece.size();
        Remember(piece);
        splitter_.Feed(piece, sink);
    }
    if (offset_ < now->size) {
        if (!catchingUp_) drain(false);
        return false;
    }
    // A block is whole once it ends with its empty line and is complete;
    // until then the host may still be writing it.
    splitter_.FlushIfComplete(
        [&](const TapeBlock &block) {
            if (block.text.size() >= std::min<uint64_t>(block.size, kLargestBlock)) return BlockComplete(block);
            TapeBlock whole = block;
            std::optional<std::string> text =
                reader_(block.TextOffset(), std::min<uint64_t>(block.size, kLargestBlock));
            if (!text) return false;
            whole.text = std::move(*text);
            return BlockComplete(whole);
        },
        sink);
    if (catchingUp_) {
        FinishFirstCalls(moment);
        if (joiner_.LateClaim() && start_ == 0 && !exactStart_) {
            Recount();
            notes("");
            return false;
        }
        catchingUp_ = false;
        drain(true);
        joiner_.SetFollowing(journal_.Present());
        return true;
    }
    drain(false);
    return true;
}

void TapeSource::ReadFirstCalls(uint64_t logEnd, TapeJoiner::Clock::time_point now) {
    while (claimedTo_ < logEnd + kJournalLookahead && journal_.More()) {
        std::vector<JournalCall> calls = journal_.ReadNew(kJournalStep);
        for (const JournalCall &call : calls) {
            if (!call.log.empty()) claimedTo_ = std::max(claimedTo_, call.log.front().offset);
        }
        joiner_.AddFirstCalls(std::move(calls), now, true);
    }
}

void TapeSource::FinishFirstCalls(TapeJoiner::Clock::time_point now) {
    if (!firstCalls_) return;
    // The last piece says it is the last (`more` false), even when empty.
    bool more = true;
    while (more) {
        std::vector<JournalCall> calls = journal_.ReadNew(kJournalPiece);
        more = journal_.More();
        joiner_.AddFirstCalls(std::move(calls), now, more);
    }
    firstCalls_ = false;
}

void TapeSource::Recount() {
    Restart();
    joiner_ = TapeJoiner(reader_, options_.keepText);
    journal_ = JournalReader(location_.journalPath);
    firstCalls_ = true;
    exactStart_ = true;
    catchingUp_ = true;
    claimedTo_ = 0;
}

void TapeSource::Poll(const EntrySink &entries, const NoteSink &notes) {
    PollPlaced([&](JoinedEntry &&entry) { entries(Understand(std::move(entry))); }, notes);
}

std::optional<TapePanel> TapeSource::ChangedPanel() {
    auto counters = ProbeTapeFile(location_.directory + kCountersFileName);
    auto fault = ProbeTapeFile(location_.directory + kFaultFileName);
    if (panel_ && counters == countersState_ && fault == faultState_) return std::nullopt;
    countersState_ = counters;
    faultState_ = fault;
    TapePanel panel = ReadPanel(location_.host, location_.directory);
    if (panel_ && *panel_ == panel) return std::nullopt;
    panel_ = panel;
    return panel;
}

}  // namespace vadrel::console
