// What the pages are told: the newest slips of every host and each host's
// latest view, kept for pages that connect later, and every change pushed to
// the pages connected now. The follower's thread reports here through
// FollowerSink; each report is handed over to the I/O thread, where
// everything else here lives, so no lock is needed and every page sees the
// events in the order the follower made them.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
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

    // The host's slips numbered above `after`, oldest first, at most
    // `count`, as {"slips": [...], "last": N, "more": bool}: each slip the
    // `tape --json` object (`json`) or {"number", "html"}. An `after` beyond
    // the newest number means the tape started again: the slips from 1, with
    // "restarted": true. Nothing when the slips asked for are older than the
    // ones kept here.
    std::optional<std::string> SlipsAfter(size_t host, uint64_t after, size_t count, bool json) const;
    // Whether SlipsAfter would answer at least one slip.
    bool HasSlipsAfter(size_t host, uint64_t after) const;
    // `wake` runs once, on the I/O thread, at the host's next slip or note;
    // the number forgets it unless it ran.
    uint64_t WaitForSlips(size_t host, std::function<void()> wake);
    void StopWaiting(uint64_t waiter);

private:
    void ShelveSlips(size_t host, std::vector<FollowedSlip> slips);
    void ShelveNote(size_t host, const std::string &message);
    void ShelvePanel(size_t host, std::string json);
    void WakeWaiters(size_t host);

    boost::asio::io_context &io_;
    const PanelApi &api_;
    EventBroadcaster broadcaster_;
    std::vector<std::deque<FollowedSlip>> shelves_;  // per host, oldest first
    std::vector<std::string> views_;                 // per host; empty until the follower made one
    std::vector<uint64_t> newest_;                   // per host: the newest slip's number, 0 after a note
    struct Waiter {
        size_t host;
        std::function<void()> wake;
    };
    std::map<uint64_t, Waiter> waiters_;  // by number, in the order they came
    uint64_t nextWaiter_ = 1;
};

}  // namespace vadrel::console
