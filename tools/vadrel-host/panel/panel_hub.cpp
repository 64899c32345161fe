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
        : io_(io), api_(api), broadcaster_(io, maxClients), shelves_(api.HostCount()), views_(api.HostCount()) {}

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
        shelf.push_back(std::move(slip));
        if (shelf.size() > kShelfSlips) shelf.pop_front();
    }
}

void PanelHub::ShelveNote(size_t host, const std::string &message) {
    shelves_[host].clear();
    broadcaster_.Send(EventText("note", JsonLine(Json{{"host", host}, {"message", message}})));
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
