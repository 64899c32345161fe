#include "panel/tape_pages.h"

#include <deque>
#include <utility>

#include "output/json_text.h"
#include "platform/platform.h"
#include "tape/tape_sink.h"
#include "tape/tape_source.h"

namespace vadrel::console {

namespace {

Json SlipJson(uint64_t number, const TapeEntry &entry, bool json) {
    return json ? TapeEntryJson(number, entry) : Json{{"number", number}, {"html", TapeEntryHtml(number, entry)}};
}

}  // namespace

std::string NewerSlipsJson(const std::string &directory, uint64_t after, size_t count, bool json) {
    platform::ComponentScope components;
    TapeSource source(LocateTape(directory, directory));
    Json slips = Json::array();
    uint64_t number = 0;
    bool more = false;
    std::string error;
    source.ReadToEnd(
        [&](TapeEntry &&entry) {
            ++number;
            if (number <= after) return;
            if (slips.size() == count) {
                more = true;
                return;
            }
            slips.push_back(SlipJson(number, entry, json));
        },
        error);
    return JsonLine(Json{{"slips", slips}, {"last", number}, {"more", more}});
}

std::string OlderSlipsJson(const std::string &directory, uint64_t before, size_t count, bool json) {
    platform::ComponentScope components;
    TapeSource source(LocateTape(directory, directory));
    std::deque<std::pair<uint64_t, TapeEntry>> kept;
    uint64_t number = 0;
    bool more = false;
    std::string error;
    // Numbered as the follower numbers them: every entry from the top of the log.
    source.ReadToEnd(
        [&](TapeEntry &&entry) {
            ++number;
            if (number >= before || count == 0) return;
            kept.emplace_back(number, std::move(entry));
            if (kept.size() > count) {
                kept.pop_front();
                more = true;
            }
        },
        error);
    Json slips = Json::array();
    for (auto slip = kept.rbegin(); slip != kept.rend(); ++slip)
        slips.push_back(SlipJson(slip->first, slip->second, json));
    return JsonLine(Json{{"slips", slips}, {"more", more}});
}

}  // namespace vadrel::console
