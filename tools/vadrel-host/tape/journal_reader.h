// The call journal beside a host's exchange log, read line by line as the
// driver appends to it: whole lines only (a line still being written waits),
// from the top again when the file is replaced, truncated or deleted.
#pragma once

#include <cstdint>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tape/journal_call.h"
#include "tape/tape_os.h"

namespace vadrel::console {

class JournalReader {
public:
    explicit JournalReader(std::string path) : path_(std::move(path)) {}

    // The lines appended since the last call, in order, each with its place
    // in the file; lines that are not journal lines are skipped.
    // No more than about `limit` bytes of the file are read in one call:
    // More() then says whether some were left.
    std::vector<JournalCall> ReadNew(size_t limit = SIZE_MAX);
    // Whether some of the file is still to be read (before the first read: yes).
    bool More() const { return !read_ || (state_ && offset_ < state_->size); }
    // From `offset` on (the start of a line) the next time, unless the file
    // is replaced or truncated meanwhile.
    void StartAt(uint64_t offset);
    uint64_t Offset() const { return offset_; }
    // Whether the file was there at the last read.
    bool Present() const { return state_.has_value(); }

private:
    std::string path_;
    std::optional<TapeFileState> state_;
    bool read_ = false;
    uint64_t offset_ = 0;
    std::string partial_;  // the start of a line whose end has not come
    uint64_t partialStart_ = 0;  // where that line starts in the file
    bool skipping_ = false;  // inside a line too long to be the driver's
};

}  // namespace vadrel::console
