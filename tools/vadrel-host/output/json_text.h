// JSON for tools, written with nlohmann-json: members keep the order in which
// they were added, and the output is always valid UTF-8 (a byte that is not
// part of a UTF-8 sequence becomes U+FFFD).
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vadrel::console {

using Json = nlohmann::ordered_json;

// The value on one line, without a line end.
std::string JsonLine(const Json &value);

// One text as a JSON string.
std::string JsonString(std::string_view utf8);

}  // namespace vadrel::console
