#include "tape/tape_source.h"

#include <filesystem>

#include "host_directory/host_directory.h"

namespace vadrel::console {
namespace {

// Read in pieces of this size, so the log is never held whole.
constexpr size_t kReadPiece = size_t{1} << 20;
constexpr size_t kHeadSize = 256;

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

TapeSource::TapeSource(TapeLocation location)
        : location_(std::move(location)),
          journal_(location_.journalPath),
          // The path by value: a source is moved into place after it is made.
          joiner_([logPath = location_.logPath](uint64_t offset, uint64_t length) -> std::optional<std::string> {
              std::string bytes;
              if (ReadTapeFile(logPath, offset, static_cast<size_t>(length), bytes) != TapeRead::Ok ||
                  bytes.size() != length)
                  return std::nullopt;
              return bytes;
          }) {}

TapeSource::EntrySink TapeSource::Labelled(const EntrySink &entries) const {
    return [this, &entries](TapeEntry &&entry) {
        entry.host = location_.host;
        entries(std::move(entry));
    };
}

void TapeSource::Deliver(TapeBlock &&block, const EntrySink &entries) {
    if (block.entryPoint.empty() && block.number == 0 && !splitter_.SawHeading()) {
        TapeEntry entry;
        entry.kind = TapeEntry::Kind::Problem;
        entry.line = 1;
        entry.problem = "no block headings in " + std::to_string(block.size) +
                        " bytes: this is not an exchange log (each block starts with a line such as "
                        "\"VadrelFiscalDocument -----...\")";
        entry.host = location_.host;
        entries(std::move(entry));
        return;
    }
    joiner_.AddBlock(std::move(block));
}

bool TapeSource::ReadToEnd(const EntrySink &entries, std::string &error) {
    EntrySink labelled = Labelled(entries);
    // Every line written so far, before any block: no block waits for one.
    joiner_.AddFirstCalls(journal_.ReadNew());
    journalStarted_ = true;
    auto sink = [&](TapeBlock &&block) {
        Deliver(std::move(block), labelled);
        joiner_.Drain(labelled, false);
    };
    std::string piece;
    while (true) {
        piece.clear();
        TapeRead read = ReadTapeFile(location_.logPath, offset_, kReadPiece, piece);
        if (read != TapeRead::Ok) {
            if (offset_ == 0 && !journal_.Present()) {
                error = read == TapeRead::Missing ? "no exchange log at " + location_.logPath
                                                  : "cannot read the exchange log " + location_.logPath;
                return false;
            }
            break;  // gone while being read: what was read stands
        }
        if (piece.empty()) break;
        offset_ += piece.size();
        splitter_.Feed(piece, sink);
    }
    splitter_.Finish(sink);
    joiner_.Drain(labelled, true);
    return true;
}

void TapeSource::Restart() {
    splitter_.Reset();
    offset_ = 0;
    head_.clear();
}

void TapeSource::Poll(const EntrySink &entries, const NoteSink &notes) {
    EntrySink labelled = Labelled(entries);
    // The journal first: a call's line is written after its log writes, so
    // every block a line names is in the log read after it.
    std::vector<JournalCall> calls = journal_.ReadNew();
    joiner_.SetFollowing(journal_.Present());
    bool first = !journalStarted_;
    if (first) {
        joiner_.AddFirstCalls(std::move(calls));
        journalStarted_ = true;
    } else {
        for (JournalCall &call : calls) joiner_.AddCall(std::move(call));
    }
    // What was there at the start is history: nothing of it waits.
    auto drain = [&] { joiner_.Drain(labelled, first); };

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
        drain();
        return;
    }
    if (seen_ == Seen::Missing) notes("a new log appeared: reading it from the top");
    if (seen_ == Seen::Present && state_ && now->id != state_->id) {
        restart("the log was replaced: starting again at the top of the new file");
    } else if (now->size < offset_) {
        restart("the log was truncated: starting again at the top");
    } else if (state_ && !(*now == *state_) && !head_.empty()) {
        // Rewritten in place between two looks, to the same size or more.
        std::string head;
        if (ReadTapeFile(location_.logPath, 0, head_.size(), head) == TapeRead::Ok && head != head_) {
            restart("the log was rewritten: starting again at the top");
        }
    }
    seen_ = Seen::Present;
    state_ = now;

    auto sink = [&](TapeBlock &&block) { Deliver(std::move(block), labelled); };
    std::string piece;
    while (offset_ < now->size) {
        piece.clear();
        if (ReadTapeFile(location_.logPath, offset_, kReadPiece, piece) != TapeRead::Ok || piece.empty()) break;
        if (head_.size() < kHeadSize) head_.append(piece.substr(0, kHeadSize - head_.size()));
        offset_ += piece.size();
        splitter_.Feed(piece, sink);
    }
    // A block is whole once it ends with its empty line and parses; until
    // then the host may still be writing it.
    splitter_.FlushIfComplete(BlockParses, sink);
    drain();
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
