// The slips as the panel hands them out: each one's HTML cut to a size (the
// whole slip is asked for on its own), and pages of older or newer slips
// read through the host's index, so that any page costs what it shows, not
// the log's size.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "panel/panel_api.h"
#include "tape/tape_entry.h"
#include "tape/tape_index.h"

namespace vadrel::console {

inline constexpr size_t kTapePageDefault = 100;
inline constexpr size_t kTapePageLargest = 1000;
// A slip's HTML, pushed or in a page, is no larger than this: a longer
// slip shows its head and its foot, says how many lines it leaves out, and
// is "cut"; /api/slip gives it whole.
inline constexpr size_t kSlipHtmlLimit = size_t{64} << 10;
// A page of slips holds no more than this (but always one slip at least).
inline constexpr size_t kTapePageBytes = size_t{4} << 20;
// How long a page read waits for the index to reach the slips it asks for.
inline constexpr std::chrono::seconds kIndexWait{10};

// "1,234,567"
std::string Thousands(uint64_t value);

struct PageSlip {
    uint64_t number = 0;  // 0: the log is still being counted, the number is not known yet
    std::string html;
    bool cut = false;
};

// The entry as the page shows it. Number 0 is shown as "#…", without the
// line in the log, which is not known yet either.
PageSlip SlipForPage(uint64_t number, TapeEntry entry);

// {"number": N, "html": "...", "cut": true}: one slip in a page's answer
// ("number" null when not known, "cut" only when it is).
std::string PageSlipJson(const PageSlip &slip);

// Reads entries `first` to `last` of the index again, newest first
// (`backward`) or oldest first, handing each to `take` until it answers
// false. No more than about 1 MiB of blocks is understood at once.
void ReadEntries(const TapeIndex &index, uint64_t first, uint64_t last, bool backward,
                 const std::function<bool(uint64_t, TapeEntry &&)> &take);

// GET /api/tape?before=N: {"slips":[{"number":N,"html":"..."}...],"more":true},
// newest first, the numbers below `before`, at most `count` of them and no
// more than kTapePageBytes; "more" when older ones remain. With `json`,
// each slip is the `tape --json` object instead. Waits up to kIndexWait for
// the index to reach them: 503 when it has not.
ApiResponse OlderSlipsJson(const TapeIndex &index, uint64_t before, size_t count, bool json = false);

// GET /api/tape?after=N: {"slips":[...],"last":N,"more":true}: oldest first,
// the numbers above `after`, at most `count`; "last" the log's newest
// number. An `after` beyond it means the tape started again: the slips from
// 1, with "restarted": true. Only once the log is counted: waits up to
// kIndexWait for that, then 503.
ApiResponse NewerSlipsJson(const TapeIndex &index, uint64_t after, size_t count, bool json);

// GET /api/slip?number=N: {"number":N,"html":"..."} whole, or the `tape
// --json` object; 404 for a number the tape does not have.
ApiResponse WholeSlipJson(const TapeIndex &index, uint64_t number, bool json);

}  // namespace vadrel::console
