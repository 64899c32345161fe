/*
 * Turns the follower's reports into event texts, pushes them to the connected pages and answers
 * reads from a short shelf of recent slips per host. The reporting calls only post; the Shelve
 * functions then do the work on the I/O thread. One event text, shared by pointer, serves the
 * push, the shelf and the greeting, and SlipsAfter cuts its items out of that same text. The
 * posted handlers hold the bare hub pointer, so the hub must outlive them.
 */
#include "panel/panel_hub.h"

#include <boost/asio/post.hpp>

#include "output/json_text.h"
#include "panel/panel_api.h"
#include "panel/tape_pages.h"

namespace vadrel::console {
namespace {

constexpr std::string_view kSlipHead = "event: slip\ndata: {\"host\":";

// The slip as an event: its own fields (PageSlipJson) after the host's.
EventClient::Event SlipEvent(size_t host, const FollowedSlip &slip, size_t &item) {
    // For host 2 the data reads {"host":2,"number":7,... as one object: the head opens it, the
    // fields lose their own brace, and item is 28, the offset just past "2,".
    std::string fields = PageSlipJson(PageSlip{slip.number, slip.html, slip.cut});
    std::string event(kSlipHead);
    event += std::to_string(host) + ",";
    item = event.size();
    event.append(fields, 1, std::string::npos);  // without its "{"
    event += "\n\n";
    return std::make_shared<const std::string>(std::move(event));
}

// The slip's own fields back out of its event: {"number":...,"html":...}.
void AppendItem(std::string &out, const std::string &event, size_t item) {
    out += '{';
    // The 2 taken off are the closing line feeds; the object's closing brace stays in, so only the
    // opening one is added.
    out.append(event, item, event.size() - 2 - item);
}

}  // namespace

std::string PanelEventText(const std::string &json) {
    std::string event = EventText("panel", json);
    if (event.size() <= kLargestEvent) return event;
    Json view = Json::parse(json, nullptr, false);
    if (!view.is_object()) return EventText("panel", "{}");
    // The longest lists give way, more and more, each saying how long it was.
    for (size_t keep : {1000, 100, 10, 0}) {
        // Each round cuts a fresh copy of the full view, so the recorded total is the original
        // length: 5000 counters become 1000 entries with "countersCut":5000, and in the next round
        // 100 entries, still with 5000.
        Json cut = view;
        auto shorten = [&](Json &object, const char *list) {
            if (!object.is_object() || !object.contains(list) || !object[list].is_array()) return;
            size_t total = object[list].size();
            if (total <= keep) return;
            Json &items = object[list];
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(keep), items.end());
            // Last: a new member moves the others (the object keeps its order).
            object[std::string(list) + "Cut"] = total;
        };
        shorten(cut, "counters");
        if (cut.contains("scenario")) {
            shorten(cut["scenario"], "errors");
            shorten(cut["scenario"], "rules");
        }
        event = EventText("panel", JsonLine(cut));
        if (event.size() <= kLargestEvent) return event;
    }
    // The scenario's text itself (the driver reads no more than 64 KiB of it).
    if (view.contains("scenario") && view["scenario"].is_object()) {
        view["scenario"]["text"] = "";
        view["scenario"]["textCut"] = true;
        for (const char *list : {"errors", "rules"}) view["scenario"][list] = Json::array();
    }
    if (view.contains("counters")) view["counters"] = Json::array();
    return EventText("panel", JsonLine(view));
}

PanelHub::PanelHub(boost::asio::io_context &io, const PanelApi &api, size_t maxClients)
        : io_(io), api_(api), broadcaster_(io, maxClients), tapes_(api.HostCount()) {
    for (size_t id = 0; id < api.HostCount(); ++id) {
        const std::string &directory = api.Host(id).directory;
        indexes_.push_back(std::make_shared<TapeIndex>(LocateTape(directory, directory)));
    }
}

void PanelHub::Slips(size_t host, std::vector<FollowedSlip> slips) {
    boost::asio::post(io_, [this, host, slips = std::move(slips)]() mutable { ShelveSlips(host, std::move(slips)); });
}

void PanelHub::Note(size_t host, std::string message) {
    boost::asio::post(io_, [this, host, message = std::move(message)] { ShelveNote(host, message, false); });
}

void PanelHub::Numbered(size_t host, std::string message) {
    boost::asio::post(io_, [this, host, message = std::move(message)] {
        // Cleared before the note goes out, since ShelveNote wakes the waiters and they would
        // otherwise still find the tape counting.
        tapes_[host].counting = false;
        ShelveNote(host, message, true);
    });
}

void PanelHub::Counting(size_t host) {
    boost::asio::post(io_, [this, host] {
        tapes_[host].counting = true;
        // No slip has come, but the waiters are let go so that they can see the tape is now
        // counting.
        WakeWaiters(host);
    });
}

void PanelHub::Panel(size_t host, std::string json) {
    boost::asio::post(io_, [this, host, json = std::move(json)]() mutable { ShelvePanel(host, std::move(json)); });
}

void PanelHub::ShelveSlips(size_t host, std::vector<FollowedSlip> slips) {
    HostTape &tape = tapes_[host];
    for (FollowedSlip &slip : slips) {
        Shelved shelved;
        shelved.number = slip.number;
        shelved.event = SlipEvent(host, slip, shelved.item);
        broadcaster_.Send(shelved.event);
        // A slip numbered 0 is shelved and sent but leaves the newest number alone.
        if (slip.number != 0) tape.newest = slip.number;
        tape.shelfBytes += shelved.event->size();
        tape.shelf.push_back(std::move(shelved));
        // The last slip stays even when it alone exceeds kShelfBytes, so one very large slip does
        // not empty the shelf.
        while (tape.shelf.size() > kShelfSlips || (tape.shelfBytes > kShelfBytes && tape.shelf.size() > 1)) {
            tape.shelfBytes -= tape.shelf.front().event->size();
            tape.shelf.pop_front();
        }
    }
    WakeWaiters(host);
}

void PanelHub::ShelveNote(size_t host, const std::string &message, bool numbered) {
    HostTape &tape = tapes_[host];
    tape.shelf.clear();
    tape.shelfBytes = 0;
    // With newest at 0, HasSlipsAfter is false until a numbered slip arrives.
    tape.newest = 0;
    Json note{{"host", host}, {"message", message}};
    if (numbered) note["numbered"] = true;
    broadcaster_.Send(EventText("note", JsonLine(note)));
    WakeWaiters(host);
}

void PanelHub::WakeWaiters(size_t host) {
    std::vector<std::function<void()>> woken;
    for (auto it = waiters_.begin(); it != waiters_.end();) {
        if (it->second.host != host) {
            ++it;
            continue;
        }
        // A call moved here is already out of the map: StopWaiting no longer holds it back, and if
        // it waits again it does so for the next wake, not for this pass.
        woken.push_back(std::move(it->second.wake));
        it = waiters_.erase(it);
    }
    // Run after the list is settled: a woken call may wait again.
    for (auto &wake : woken) wake();
}

uint64_t PanelHub::WaitForSlips(size_t host, std::function<void()> wake) {
    // Numbers count up and are not handed out again, so a late StopWaiting does not remove another
    // caller's entry.
    uint64_t number = nextWaiter_++;
    waiters_.emplace(number, Waiter{host, std::move(wake)});
    return number;
}

void PanelHub::StopWaiting(uint64_t waiter) { waiters_.erase(waiter); }

bool PanelHub::HasSlipsAfter(size_t host, uint64_t after) const {
    const HostTape &tape = tapes_[host];
    if (tape.counting) return false;
    // With newest at 5, an `after` of 3 or 9 gives true (9 means the tape started again) and 5
    // gives false.
    return tape.newest > after || (after > tape.newest && tape.newest > 0);
}

std::optional<std::string> PanelHub::SlipsAfter(size_t host, uint64_t after, size_t count, bool json) const {
    const HostTape &tape = tapes_[host];
    if (json || tape.counting) return std::nullopt;
    uint64_t newest = tape.newest;
    bool restarted = after > newest;
    uint64_t from = restarted ? 0 : after;
    // After 10 the next slip is 11: a shelf that starts at 11 can answer, one that starts at 12
    // has already dropped it.
    if (from < newest && (tape.shelf.empty() || tape.shelf.front().number > from + 1)) return std::nullopt;
    std::string slips;
    size_t taken = 0;
    bool more = false;
    for (const Shelved &slip : tape.shelf) {
        if (slip.number <= from) continue;
        // For a count above 0 the first slip is taken whatever its size; otherwise a reader would
        // never get past one larger than a page.
        if (taken == count || (taken > 0 && slips.size() + slip.event->size() > kTapePageBytes)) {
            more = true;
            break;
        }
        if (taken++) slips += ',';
        AppendItem(slips, *slip.event, slip.item);
    }
    // "last" is the newest number known, not that of the last slip given; when "more" is true it
    // lies beyond that slip.
    std::string answer =
        "{\"slips\":[" + slips + "],\"last\":" + std::to_string(newest) + ",\"more\":" + (more ? "true" : "false");
    if (restarted) answer += ",\"restarted\":true";
    return answer + "}";
}

void PanelHub::ShelvePanel(size_t host, std::string json) {
    auto event = std::make_shared<const std::string>(PanelEventText(json));
    broadcaster_.Send(event);
    tapes_[host].view = std::move(event);
}

std::vector<EventClient::Event> PanelHub::Greeting() const {
    std::vector<EventClient::Event> greeting;
    size_t bytes = 0;
    for (size_t host = 0; host < tapes_.size(); ++host) {
        EventClient::Event view = tapes_[host].view;
        if (!view) view = std::make_shared<const std::string>(PanelEventText(api_.HostJson(host)));
        bytes += view->size();
        greeting.push_back(std::move(view));
    }
    // The slips share what the views leave, host by host.
    const size_t left = bytes < kGreetingBytes ? kGreetingBytes - bytes : 0;
    // Equal shares: 900000 bytes left and 3 hosts give 300000 each, and what one host leaves
    // unused is not passed on.
    const size_t share = tapes_.empty() ? 0 : left / tapes_.size();
    for (const HostTape &tape : tapes_) {
        size_t taken = 0;
        auto first = tape.shelf.end();
        while (first != tape.shelf.begin()) {
            auto previous = std::prev(first);
            // Walking back from the newest and stopping at the first slip that does not fit leaves
            // an unbroken run up to the newest.
            if (taken + previous->event->size() > share) break;
            taken += previous->event->size();
            first = previous;
        }
        for (auto slip = first; slip != tape.shelf.end(); ++slip) greeting.push_back(slip->event);
    }
    return greeting;
}

}  // namespace vadrel::console
