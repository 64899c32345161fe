// A whole session script, checked line by line before any of it runs.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "script/script_parser.h"

namespace vadrel::console {

struct ParsedScript {
    std::vector<Statement> statements;
    std::vector<std::pair<int, std::string>> errors;  // line and message
};

// Empty when the statement may stand after `lastCall`; otherwise why an
// expectation there has nothing to check.
std::string PlaceError(const Statement &statement, const std::optional<CallKind> &lastCall);

// Parses every line and checks that each expectation follows a call it can
// check; the requests' files must exist.
ParsedScript ParseScript(const std::string &text, const ParseContext &context);

}  // namespace vadrel::console
