// The call journal beside a host's exchange log, read line by line as the
// driver appends to it: whole lines only (a line still being written waits),
// from the top again when the file is replaced, truncated or deleted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tape/journal_call.h"
#include "tape/tape_os.h"

namespace vadrel::console {

class JournalReader {
public:
    explicit JournalReader(std::string path) : path_(std::move(path)) {}

    // The lines appended since the last call, in order; lines that are not
    // journal lines are skipped.
    std::vector<JournalCall> ReadNew();
    // Whether the file was there at the last read.
    bool Present() const { return state_.has_value(); }

private:
    std::string path_;
    std::optional<TapeFileState> state_;
    uint64_t offset_ = 0;
    std::string partial_;  // the start of a line whose end has not come
    bool skipping_ = false;  // inside a line too long to be the driver's
};

}  // namespace vadrel::console
