// A small JSON writer: one object built key by key, always valid output
// (a text that is not UTF-8 has its stray bytes replaced by U+FFFD).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vadrel::host {

std::string JsonString(std::string_view utf8);

class JsonObject {
public:
    JsonObject &Add(std::string_view key, std::string_view text);
    JsonObject &Add(std::string_view key, const char *text) { return Add(key, std::string_view(text)); }
    JsonObject &Add(std::string_view key, int64_t number);
    JsonObject &Add(std::string_view key, int32_t number) { return Add(key, static_cast<int64_t>(number)); }
    JsonObject &Add(std::string_view key, bool value);
    // `json` must already be a JSON value: an object or an array.
    JsonObject &AddRaw(std::string_view key, std::string_view json);
    std::string Text() const { return body_ + "}"; }

private:
    void Key(std::string_view key);
    std::string body_ = "{";
};

}  // namespace vadrel::host
