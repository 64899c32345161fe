// Turns script lines into statements, or into a message that says what is
// wrong with the line.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "script/script.h"

namespace vadrel::console {

struct ParseContext {
    // Relative request paths are taken from here; empty for the current directory.
    std::string baseDirectory;
    // Whether a path names an existing regular file.
    std::function<bool(const std::string &)> isRegularFile;
};

struct LineResult {
    std::optional<Statement> statement;  // none for a blank or comment line
    std::string error;                   // set for a malformed line
};

LineResult ParseLine(std::string_view line, int lineNumber, const ParseContext &context);

// An expectation checks the call before it: empty when `lastCall` delivers
// what the expectation looks at, otherwise the reason it cannot.
std::string CheckExpectationPlace(const ExpectStatement &expect, const std::optional<CallKind> &lastCall);

// Decimal with an optional sign, or hexadecimal after 0x.
std::optional<int64_t> ParseScriptInteger(std::string_view text);

// The request path as the console hands it to the driver.
std::string ResolveRequestPath(const std::string &baseDirectory, const std::string &path);

}  // namespace vadrel::console
