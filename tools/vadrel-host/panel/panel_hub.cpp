#include "panel/panel_hub.h"

#include <boost/asio/post.hpp>

#include "output/json_text.h"
#include "panel/panel_api.h"

namespace vadrel::console {
namespace {

std::string SlipEvent(size_t host, const FollowedSlip &slip) {
    return EventText("slip", JsonLine(Json{{"host", host}, {"number", slip.number}, {"html", slip.html}}));
}

}  // namespace

PanelHub::PanelHub(boost::asio::io_context &io, const PanelApi &api, size_t maxClients)
        : io_(io), api_(api), broadcaster_(io, maxClients), shelves_(api.HostCount()), views_(api.HostCount()),
          newest_(api.HostCount()) {}

void PanelHub::Slips(size_t host, std::vector<FollowedSlip> slips) {
    boost::asio::post(io_, [this, host, slips = std::move(slips)]() mutable { ShelveSlips(host, std::move(slips)); });
}

void PanelHub::Note(size_t host, std::string message) {
    boost::asio::post(io_, [this, host, message = std::move(message)] { ShelveNote(host, message); });
}

void PanelHub::Panel(size_t host, std::string json) {
    boost::asio::post(io_, [this, host, json = std::move(json)]() mutable { ShelvePanel(host, std::move(json)); });
}

void PanelHub::ShelveSlips(size_t host, std::vector<FollowedSlip> slips) {
    std::deque<FollowedSlip> &shelf = shelves_[host];
    for (FollowedSlip &slip : slips) {
        broadcaster_.Send(SlipEvent(host, slip));
        newest_[host] = slip.number;
        shelf.push_back(std::move(slip));
        if (shelf.size() > kShelfSlips) shelf.pop_front();
    }
    WakeWaiters(host);
}

void PanelHub::ShelveNote(size_t host, const std::string &message) {
    shelves_[host].clear();
    newest_[host] = 0;
    broadcaster_.Send(EventText("note", JsonLine(Json{{"host", host}, {"message", message}})));
    WakeWaiters(host);
}

void PanelHub::WakeWaiters(size_t host) {
    std::vector<std::function<void()>> woken;
    for (auto it = waiters_.begin(); it != waiters_.end();) {
        if (it->second.host != host) {
            ++it;
            continue;
        }
        woken.push_back(std::move(it->second.wake));
        it = waiters_.erase(it);
    }
    // Run after the list is settled: a woken call may wait again.
    for (auto &wake : woken) wake();
}

uint64_t PanelHub::WaitForSlips(size_t host, std::function<void()> wake) {
    uint64_t number = nextWaiter_++;
    waiters_.emplace(number, Waiter{host, std::move(wake)});
    return number;
}

void PanelHub::StopWaiting(uint64_t waiter) { waiters_.erase(waiter); }

bool PanelHub::HasSlipsAfter(size_t host, uint64_t after) const {
    return newest_[host] > after || (after > newest_[host] && newest_[host] > 0);
}

std::optional<std::string> PanelHub::SlipsAfter(size_t host, uint64_t after, size_t count, bool json) const {
    const std::deque<FollowedSlip> &shelf = shelves_[host];
    uint64_t newest = newest_[host];
    bool restarted = after > newest;
    uint64_t from = restarted ? 0 : after;
    if (from < newest && (shelf.empty() || shelf.front().number > from + 1)) return std::nullopt;
    std::string slips;
    size_t taken = 0;
    bool more = false;
    for (const FollowedSlip &slip : shelf) {
        if (slip.number <= from) continue;
        if (taken == count) {
            more = true;
            break;
        }
        if (taken++) slips += ',';
        slips += json ? slip.json : JsonLine(Json{{"number", slip.number}, {"html", slip.html}});
    }
    std::string answer = "{\"slips\":[" + slips + "],\"last\":" + std::to_string(newest) +
                         ",\"more\":" + (more ? "true" : "false");
    if (restarted) answer += ",\"restarted\":true";
    return answer + "}";
}

void PanelHub::ShelvePanel(size_t host, std::string json) {
    broadcaster_.Send(EventText("panel", json));
    views_[host] = std::move(json);
}

std::string PanelHub::Greeting() const {
    std::string greeting;
    for (size_t host = 0; host < views_.size(); ++host)
        greeting += EventText("panel", views_[host].empty() ? api_.HostJson(host) : views_[host]);
    for (size_t host = 0; host < shelves_.size(); ++host) {
        for (const FollowedSlip &slip : shelves_[host]) greeting += SlipEvent(host, slip);
    }
    return greeting;
}

}  // namespace vadrel::console
