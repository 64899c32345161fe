#include "panel/tape_pages.h"

#include <deque>
#include <utility>

#include "output/json_text.h"
#include "platform/platform.h"
#include "tape/tape_sink.h"
#include "tape/tape_source.h"

namespace vadrel::console {

std::string OlderSlipsJson(const std::string &directory, uint64_t before, size_t count) {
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
        slips.push_back({{"number", slip->first}, {"html", TapeEntryHtml(slip->first, slip->second)}});
    return JsonLine(Json{{"slips", slips}, {"more", more}});
}

}  // namespace vadrel::console
