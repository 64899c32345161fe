// The pages' push connections (server-sent events). Every page gets every
// event in order, through a queue of its own: a page that reads slowly only
// fills its own queue, and one that falls too far behind, or takes too long
// over one write, is dropped; the page's EventSource then connects again
// and starts afresh. Everything here runs on the server's one I/O thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <set>
#include <vector>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "panel/connection_count.h"

namespace vadrel::console {

class EventBroadcaster;

// No event is larger than this: a slip's HTML is cut well below it, and a
// host's view is made to fit (see panel_hub.cpp).
inline constexpr size_t kLargestEvent = size_t{1} << 20;
// A page's first events (every host's view and newest slips) take no more than this.
inline constexpr size_t kGreetingBytes = size_t{8} << 20;
// Events waiting for a page beyond this are too many: the page is dropped.
// The greeting counts, and a page that has just connected still takes a
// good many of the largest events before it falls that far behind.
inline constexpr size_t kClientBacklogBytes = size_t{24} << 20;
static_assert(kGreetingBytes + 16 * kLargestEvent <= kClientBacklogBytes);
// One write that takes longer than this means the page is stuck.
inline constexpr std::chrono::seconds kClientWriteTimeout{20};
// A comment line this often keeps proxies and browsers from giving up on a quiet stream.
inline constexpr std::chrono::seconds kKeepAliveInterval{15};

class EventClient : public std::enable_shared_from_this<EventClient> {
public:
    using Event = std::shared_ptr<const std::string>;
    EventClient(boost::asio::ip::tcp::socket socket, EventBroadcaster &owner, ConnectionSlot slot);
    // Writes `head` (the response head) and the `greeting` events (shared
    // with every page, not copied), then whatever is pushed. The greeting
    // counts in the backlog.
    void Start(std::string head, std::vector<Event> greeting = {});
    // False when the page is too far behind: it is closed.
    bool Push(const std::shared_ptr<const std::string> &event);
    void Close();

private:
    void WriteNext();
    void WatchForClose();

    boost::asio::ip::tcp::socket socket_;
    boost::asio::steady_timer writeTimer_;
    EventBroadcaster &owner_;
    ConnectionSlot slot_;
    std::deque<Event> queue_;                // the front ones are being written
    size_t writingCount_ = 0;               // how many of them
    size_t backlog_ = 0;                     // bytes queued and not yet written
    bool writing_ = false;
    bool closed_ = false;
    char readByte_ = 0;
};

class EventBroadcaster {
public:
    EventBroadcaster(boost::asio::io_context &io, size_t maxClients);

    bool Full() const { return clients_.size() >= maxClients_; }
    size_t Clients() const { return clients_.size(); }
    void Join(const std::shared_ptr<EventClient> &client);
    void Leave(EventClient *client);
    // One event, already in its wire form, to every page.
    void Send(std::string event);
    void Send(const EventClient::Event &event);
    void StartKeepAlive();
    void CloseAll();

private:
    void KeepAlive();

    boost::asio::steady_timer keepAlive_;
    size_t maxClients_;
    std::set<std::shared_ptr<EventClient>> clients_;
};

// "event: NAME\ndata: DATA\n\n"; DATA is one line of JSON.
std::string EventText(std::string_view name, std::string_view data);

}  // namespace vadrel::console
