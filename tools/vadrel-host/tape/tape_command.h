// `vadrel-host tape`: the paper tape of one or more hosts' exchange logs.
#pragma once

#include <ostream>

#include "command_line/command_line.h"

namespace vadrel::console {

// How often a followed log is looked at, at most this many milliseconds apart.
inline constexpr unsigned kTapePollMilliseconds = 200;

// 0, or 2 when a log cannot be read at all (or the page cannot be written).
int RunTape(const TapeCommand &command, bool json, std::ostream &out, std::ostream &err);

}  // namespace vadrel::console
