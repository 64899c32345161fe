// The console's scenario statements: install a scenario file into the
// driver's directory, or check one, with the driver's own rule parser.
#pragma once

#include <string>
#include <vector>

#include "files/driver_files.h"

namespace vadrel::console {

// The file's malformed lines, one "line N: reason" each; empty when every
// line is a rule, a comment or blank. A file the driver would not read (too
// large, unreadable) gives one line that says so.
std::vector<std::string> ScenarioFileProblems(const std::string &path);

// Copies the file into the driver's directory, where the driver loads it at
// its next call; a file with malformed lines is installed too (the driver
// skips them) and the message names them.
ConsoleOutcome InstallScenario(const std::string &path);

// Done when the file has no malformed line; otherwise the message names each.
ConsoleOutcome CheckScenario(const std::string &path);

}  // namespace vadrel::console
