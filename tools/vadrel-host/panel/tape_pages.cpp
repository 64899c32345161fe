#include "panel/tape_pages.h"

#include <deque>
#include <functional>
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

// Reads the host's whole tape, numbering every entry from the top of the log
// as the follower numbers them; answers how many there were.
uint64_t ReadNumbered(const std::string &directory, const std::function<void(uint64_t, TapeEntry &&)> &each) {
    platform::ComponentScope components;
    TapeSource source(LocateTape(directory, directory));
    uint64_t number = 0;
    std::string error;
    source.ReadToEnd([&](TapeEntry &&entry) { each(++number, std::move(entry)); }, error);
    return number;
}

}  // namespace

std::string NewerSlipsJson(const std::string &directory, uint64_t after, size_t count, bool json) {
    Json slips = Json::array();
    bool more = false;
    const uint64_t number = ReadNumbered(directory, [&](uint64_t at, TapeEntry &&entry) {
        if (at <= after) return;
        if (slips.size() == count) {
            more = true;
            return;
        }
        slips.push_back(SlipJson(at, entry, json));
    });
    return JsonLine(Json{{"slips", slips}, {"last", number}, {"more", more}});
}

std::string OlderSlipsJson(const std::string &directory, uint64_t before, size_t count, bool json) {
    std::deque<std::pair<uint64_t, TapeEntry>> kept;
    bool more = false;
    ReadNumbered(directory, [&](uint64_t at, TapeEntry &&entry) {
        if (at >= before || count == 0) return;
        kept.emplace_back(at, std::move(entry));
        if (kept.size() > count) {
            kept.pop_front();
            more = true;
        }
    });
    Json slips = Json::array();
    for (auto slip = kept.rbegin(); slip != kept.rend(); ++slip)
        slips.push_back(SlipJson(slip->first, slip->second, json));
    return JsonLine(Json{{"slips", slips}, {"more", more}});
}

}  // namespace vadrel::console
