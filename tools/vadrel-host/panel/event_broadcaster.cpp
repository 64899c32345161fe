/*
 * Delivers events to every connected page over sockets that stay open. The broadcaster's set owns
 * the clients; Send hands one shared string to each client's Push, which queues it, and WriteNext
 * sends from the front of the queue, one write at a time, until it is empty. A failed read or
 * write, a timeout or a full queue leads to Close, which takes the client out of the set. Pending
 * handlers hold the client too, so it lives until the last of them has run.
 */
#include "panel/event_broadcaster.h"

#include <boost/asio/write.hpp>

namespace vadrel::console {

namespace net = boost::asio;

// The blank line ends the event; a line break within the data would cut it short.
std::string EventText(std::string_view name, std::string_view data) {
    std::string text = "event: ";
    text.append(name);
    text += "\ndata: ";
    text.append(data);
    text += "\n\n";
    return text;
}

EventClient::EventClient(net::ip::tcp::socket socket, EventBroadcaster &owner, ConnectionSlot slot)
        : socket_(std::move(socket)), writeTimer_(socket_.get_executor()), owner_(owner), slot_(std::move(slot)) {}

// The client must already be owned by a shared_ptr, since the handlers take their own from it. The
// greeting is queued without the limit check that Push makes.
void EventClient::Start(std::string head, std::vector<Event> greeting) {
    backlog_ = head.size();
    queue_.push_back(std::make_shared<const std::string>(std::move(head)));
    for (Event &event : greeting) {
        backlog_ += event->size();
        queue_.push_back(std::move(event));
    }
    WriteNext();
    WatchForClose();
}

bool EventClient::Push(const std::shared_ptr<const std::string> &event) {
    if (closed_) return false;
    // With 23.5 MiB waiting, a 0.5 MiB event still fits and a 1 MiB one closes the page.
    if (backlog_ + event->size() > kClientBacklogBytes) {
        Close();
        return false;
    }
    backlog_ += event->size();
    queue_.push_back(event);
    if (!writing_) WriteNext();
    return true;
}

void EventClient::WriteNext() {
    if (closed_ || writing_ || queue_.empty()) return;
    writing_ = true;
    // Several waiting events in one write.
    constexpr size_t kEventsAtOnce = 64;
    std::vector<net::const_buffer> buffers;
    for (const Event &event : queue_) {
        if (buffers.size() == kEventsAtOnce) break;
        buffers.push_back(net::buffer(*event));
    }
    // Push may add to the queue during the write, so the number to remove afterwards is fixed now.
    // With 70 waiting, 64 go first and 6 next.
    writingCount_ = buffers.size();
    writeTimer_.expires_after(kClientWriteTimeout);
    auto self = shared_from_this();
    writeTimer_.async_wait([self](const boost::system::error_code &error) {
        if (!error) self->Close();  // the write did not finish in time
    });
    net::async_write(socket_, buffers, [self](const boost::system::error_code &error, size_t) {
        self->writing_ = false;
        self->writeTimer_.cancel();
        if (error || self->closed_) {
            self->Close();
            return;
        }
        for (size_t i = 0; i < self->writingCount_; ++i) {
            // Bytes being written count against the limit until the whole write is done.
            self->backlog_ -= self->queue_.front()->size();
            self->queue_.pop_front();
        }
        self->writingCount_ = 0;
        self->WriteNext();
    });
}

void EventClient::WatchForClose() {
    // A page sends nothing on this connection: any read that ends means it went away.
    auto self = shared_from_this();
    socket_.async_read_some(net::buffer(&readByte_, 1), [self](const boost::system::error_code &error, size_t) {
        if (error) {
            self->Close();
            return;
        }
        self->WatchForClose();
    });
}

void EventClient::Close() {
    if (closed_) return;
    closed_ = true;
    // Leave may drop the set's pointer, so this one keeps the object alive to the end of the call.
    // Handlers that the closing ends call Close again and return at the check above.
    auto self = shared_from_this();
    boost::system::error_code ignored;
    socket_.shutdown(net::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    writeTimer_.cancel();
    owner_.Leave(this);
}

EventBroadcaster::EventBroadcaster(net::io_context &io, size_t maxClients) : keepAlive_(io), maxClients_(maxClients) {}

void EventBroadcaster::Join(const std::shared_ptr<EventClient> &client) { clients_.insert(client); }

void EventBroadcaster::Leave(EventClient *client) {
    for (auto it = clients_.begin(); it != clients_.end(); ++it) {
        if (it->get() == client) {
            clients_.erase(it);
            return;
        }
    }
}

void EventBroadcaster::Send(std::string event) { Send(std::make_shared<const std::string>(std::move(event))); }

void EventBroadcaster::Send(const EventClient::Event &shared) {
    // Push may drop a client, which leaves the set: walk a copy.
    std::vector<std::shared_ptr<EventClient>> clients(clients_.begin(), clients_.end());
    for (const auto &client : clients) client->Push(shared);
}

void EventBroadcaster::StartKeepAlive() { KeepAlive(); }

void EventBroadcaster::KeepAlive() {
    keepAlive_.expires_after(kKeepAliveInterval);
    keepAlive_.async_wait([this](const boost::system::error_code &error) {
        // The cancel in CloseAll arrives here as an error and ends the chain.
        if (error) return;
        Send(": keep-alive\n\n");
        KeepAlive();
    });
}

void EventBroadcaster::CloseAll() {
    keepAlive_.cancel();
    // Close takes each client out of the set, so a copy is walked here too.
    std::vector<std::shared_ptr<EventClient>> clients(clients_.begin(), clients_.end());
    for (const auto &client : clients) client->Close();
}

}  // namespace vadrel::console
