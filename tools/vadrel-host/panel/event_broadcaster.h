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
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "panel/connection_count.h"

namespace vadrel::console {

class EventBroadcaster;

// Pushes waiting for a page beyond this are too many: the page is dropped.
inline constexpr size_t kClientBacklogBytes = size_t{4} << 20;
// One write that takes longer than this means the page is stuck.
inline constexpr std::chrono::seconds kClientWriteTimeout{20};
// A comment line this often keeps proxies and browsers from giving up on a quiet stream.
inline constexpr std::chrono::seconds kKeepAliveInterval{15};

class EventClient : public std::enable_shared_from_this<EventClient> {
public:
    EventClient(boost::asio::ip::tcp::socket socket, EventBroadcaster &owner, ConnectionSlot slot);
    // Writes `greeting` (the response head and the events so far), then
    // whatever is pushed.
    void Start(std::string greeting);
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
    std::deque<std::shared_ptr<const std::string>> queue_;  // the front is being written
    size_t backlog_ = 0;                                    // bytes pushed and not yet written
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
