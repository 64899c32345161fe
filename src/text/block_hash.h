// The check that ties a call journal's line to the exchange-log bytes it
// wrote. The driver hashes each write as it makes it; a reader hashes the
// log's bytes at the recorded place and joins the two only when they agree,
// so a log truncated, replaced or edited since never lends its blocks to the
// wrong call. Not a cryptographic hash: it only has to tell one block of
// text from another, and it runs on every logged call, so it takes eight
// bytes a step.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace vadrel {

inline uint64_t BlockHash(std::string_view bytes) {
    constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    uint64_t hash = 0x6A09E667F3BCC909ull ^ (bytes.size() * kMultiplier);
    const char *at = bytes.data();
    size_t left = bytes.size();
    while (left >= 8) {
        uint64_t word;
        std::memcpy(&word, at, 8);
        hash = (hash ^ word) * kMultiplier;
        hash ^= hash >> 29;
        at += 8;
        left -= 8;
    }
    if (left > 0) {
        uint64_t word = 0;
        std::memcpy(&word, at, left);
        hash = (hash ^ word) * kMultiplier;
        hash ^= hash >> 29;
    }
    hash ^= hash >> 32;
    hash *= kMultiplier;
    hash ^= hash >> 29;
    return hash;
}

}  // namespace vadrel
