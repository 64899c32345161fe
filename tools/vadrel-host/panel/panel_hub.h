// What the pages are told: the newest slips of every host and each host's
// latest view, kept for pages that connect later, and every change pushed to
// the pages connected now. The follower's thread reports here through
// FollowerSink; each report is handed over to the I/O thread, where
// everything else here lives, so no lock is needed and every page sees the
// events in the order the follower made them. The hub also keeps each
// host's index, through which the pages' reads go.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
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
    void Counting(size_t host) override;
    void Numbered(size_t host, std::string message) override;
    std::shared_ptr<TapeIndex> Index(size_t host) override { return indexes_[host]; }

    // I/O thread only.
    EventBroadcaster &Broadcaster() { return broadcaster_; }
    // A new page's first events: one panel event per host, then each host's
    // newest slips in log order, no more than kGreetingBytes in all (the
    // events are shared with every page, not copied).
    std::vector<EventClient::Event> Greeting() const;

    // Whether the host's log is still being counted: its slips have no
    // numbers yet.
    bool IsCounting(size_t host) const { return tapes_[host].counting; }
    // The host's slips numbered above `after`, oldest first, at most
    // `count`, as {"slips": [...], "last": N, "more": bool}: each slip
    // {"number", "html"} (and "cut" when cut). An `after` beyond the newest
    // number means the tape started again: the slips from 1, with
    // "restarted": true. Nothing when the slips asked for are older than
    // the ones kept here, or with `json` (read through the index).
    std::optional<std::string> SlipsAfter(size_t host, uint64_t after, size_t count, bool json) const;
    // Whether SlipsAfter would answer at least one slip.
    bool HasSlipsAfter(size_t host, uint64_t after) const;
    // `wake` runs once, on the I/O thread, at the host's next slip or note;
    // the number forgets it unless it ran.
    uint64_t WaitForSlips(size_t host, std::function<void()> wake);
    void StopWaiting(uint64_t waiter);

private:
    struct Shelved {
        uint64_t number = 0;       // 0 while the log is being counted
        EventClient::Event event;  // "event: slip\ndata: {"host":H,...}\n\n"
        size_t item = 0;           // where the slip's own fields start in it (after {"host":H,)
    };
    struct HostTape {
        std::deque<Shelved> shelf;  // oldest first
        size_t shelfBytes = 0;
        EventClient::Event view;  // the host's latest panel event; null until the follower made one
        uint64_t newest = 0;      // the newest slip's number, 0 after a note
        bool counting = false;
    };
    void ShelveSlips(size_t host, std::vector<FollowedSlip> slips);
    void ShelveNote(size_t host, const std::string &message, bool numbered);
    void ShelvePanel(size_t host, std::string json);
    void WakeWaiters(size_t host);

    boost::asio::io_context &io_;
    const PanelApi &api_;
    EventBroadcaster broadcaster_;
    std::vector<std::shared_ptr<TapeIndex>> indexes_;
    std::vector<HostTape> tapes_;
    struct Waiter {
        size_t host;
        std::function<void()> wake;
    };
    std::map<uint64_t, Waiter> waiters_;  // by number, in the order they came
    uint64_t nextWaiter_ = 1;
};

// A host's view as a panel event no larger than kLargestEvent: a view that
// is larger (a counters file of thousands of devices, a scenario of
// thousands of malformed lines) gives up its longest lists, saying so.
std::string PanelEventText(const std::string &json);

}  // namespace vadrel::console
