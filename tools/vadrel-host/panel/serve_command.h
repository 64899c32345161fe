// `vadrel-host serve`: the live panel, a local web server for one or more
// hosts' directories. It prints the address to open (with its token) and
// serves until Ctrl-C or SIGTERM.
#pragma once

#include <ostream>

#include "command_line/command_line.h"

namespace vadrel::console {

int RunServe(const ServeCommand &command, std::ostream &out, std::ostream &err);

}  // namespace vadrel::console
