/*
 * Makes the panel's token from the bytes FillRandom delivers, and compares a given text with a
 * secret without stopping at the first difference.
 */
#include "panel/panel_token.h"

#include <array>
#include <cstdint>

namespace vadrel::console {

std::string MakePanelToken() {
    std::array<uint8_t, 32> bytes{};
    if (!FillRandom(bytes.data(), bytes.size())) return {};
    constexpr char kDigits[] = "0123456789abcdef";
    std::string token;
    for (uint8_t byte : bytes) {
        token += kDigits[byte >> 4];
        token += kDigits[byte & 15];
    }
    return token;
}

bool SameSecret(std::string_view given, std::string_view secret) {
    // An empty secret, which is what MakePanelToken returns when the random source fails, matches
    // nothing, not even an empty text.
    if (secret.empty()) return false;
    // Every byte of the secret is looked at, whatever was given.
    unsigned difference = given.size() == secret.size() ? 0 : 1;
    for (size_t i = 0; i < secret.size(); ++i) {
        char other = i < given.size() ? given[i] : '\0';
        difference |= static_cast<unsigned char>(other ^ secret[i]);
    }
    return difference == 0;
}

}  // namespace vadrel::console
