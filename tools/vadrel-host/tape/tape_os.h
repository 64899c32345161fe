// What the tape needs from the operating system while it follows logs: the
// state of a file, reads from an offset, and Ctrl-C. tape_os_posix.cpp and
// tape_os_windows.cpp implement it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vadrel::console {

struct TapeFileState {
    uint64_t id = 0;  // changes when the file is replaced by another
    uint64_t size = 0;
    int64_t modified = 0;
    bool operator==(const TapeFileState &) const = default;
};

// Nothing when the path names no regular file.
std::optional<TapeFileState> ProbeTapeFile(const std::string &path);

enum class TapeRead { Ok, Missing, Failed };
// Up to `limit` bytes from `offset` on, appended to `bytes`; fewer at the end of the file.
TapeRead ReadTapeFile(const std::string &path, uint64_t offset, size_t limit, std::string &bytes);
// The same into `buffer`, which holds `limit` bytes; `got` says how many came.
TapeRead ReadTapeBytes(const std::string &path, uint64_t offset, char *buffer, size_t limit, size_t &got);

// Puts `from` in the place of `to` in one step: a reader of `to` sees the old
// file or the new one, never a part of either.
bool ReplaceTapeFile(const std::string &from, const std::string &to);

// From now on Ctrl-C (and SIGTERM, where there is one) asks the tape to stop
// instead of ending the process.
void CatchStopRequests();
bool StopRequested();

}  // namespace vadrel::console
