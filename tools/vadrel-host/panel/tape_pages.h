// Older slips on demand: the host's log is read from the top as a stream,
// block by block, keeping only the slips asked for, so a log of any size
// costs no more memory than one page of slips.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vadrel::console {

inline constexpr size_t kTapePageDefault = 100;
inline constexpr size_t kTapePageLargest = 1000;

// {"slips":[{"number":N,"html":"..."}...],"more":true}: newest first, the
// numbers below `before`, at most `count` of them; "more" when older ones
// remain. With `json`, each slip is the `tape --json` object instead.
std::string OlderSlipsJson(const std::string &directory, uint64_t before, size_t count, bool json = false);

// {"slips":[...],"last":N,"more":true}: oldest first, the numbers above
// `after`, at most `count`; "last" the log's newest number.
std::string NewerSlipsJson(const std::string &directory, uint64_t after, size_t count, bool json);

}  // namespace vadrel::console
