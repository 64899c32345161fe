// What the pages are told: the newest slips of every host and each host's
// latest view, kept for pages that connect later, and every change pushed to
// the pages connected now. The follower's thread reports here through
// FollowerSink; each report is handed over to the I/O thread, where
// everything else here lives, so no lock is needed and every page sees the
// events in the order the follower made them.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "panel/event_broadcaster.h"
#include "panel/log_follower.h"

namespace vadrel::console {

class PanelApi;

class PanelHub final : public FollowerSink {
public:
    PanelHub(boost::asio::io_context &io, const PanelApi &api, size_t maxClients);

    // FollowerSink: any thread.
    void Slips(size_t host, std::vector<FollowedSlip> slips) override;
    void Note(size_t host, std::string message) override;
    void Panel(size_t host, std::string json) override;

    // I/O thread only.
    EventBroadcaster &Broadcaster() { return broadcaster_; }
    // A new page's first events: one panel event per host, then each host's
    // newest slips in log order.
    std::string Greeting() const;

private:
    void ShelveSlips(size_t host, std::vector<FollowedSlip> slips);
    void ShelveNote(size_t host, const std::string &message);
    void ShelvePanel(size_t host, std::string json);

    boost::asio::io_context &io_;
    const PanelApi &api_;
    EventBroadcaster broadcaster_;
    std::vector<std::deque<FollowedSlip>> shelves_;  // per host, oldest first
    std::vector<std::string> views_;                 // per host; empty until the follower made one
};

}  // namespace vadrel::console
