/*
 * Takes connections on one address and starts an HttpSession for each, one accept at a time. Open
 * must succeed before Start, and Port tells the port really bound. The pending accept holds the
 * listener alive until Stop closes the acceptor.
 */
#include "panel/listener.h"

#include <boost/asio/socket_base.hpp>

namespace vadrel::console {

namespace net = boost::asio;

Listener::Listener(net::io_context &io, PanelContext &context) : acceptor_(io), context_(context) {}

// Each step runs only if those before it succeeded, so `error` tells the first failure.
bool Listener::Open(const net::ip::tcp::endpoint &endpoint, std::string &error) {
    boost::system::error_code failure;
    acceptor_.open(endpoint.protocol(), failure);
#ifndef _WIN32
    // Windows lets a second server take a port in use with this option; elsewhere
    // it only lets a restarted server take its port back at once.
    if (!failure) acceptor_.set_option(net::socket_base::reuse_address(true), failure);
#endif
    if (!failure) acceptor_.bind(endpoint, failure);
    if (!failure) acceptor_.listen(net::socket_base::max_listen_connections, failure);
    if (failure) {
        error = failure.message();
        return false;
    }
    return true;
}

uint16_t Listener::Port() const {
    boost::system::error_code ignored;
    return acceptor_.local_endpoint(ignored).port();
}

void Listener::Start() { Accept(); }

void Listener::Stop() {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
}

void Listener::Accept() {
    acceptor_.async_accept([self = shared_from_this()](boost::system::error_code error, net::ip::tcp::socket socket) {
        // After Stop no new accept is started, which lets the last reference go.
        if (error == net::error::operation_aborted || !self->acceptor_.is_open()) return;
        if (!error) {
            if (!self->connections_->MakeRoom()) {
                boost::system::error_code ignored;
                socket.close(ignored);
            } else {
                std::make_shared<HttpSession>(std::move(socket), self->context_, self->connections_->Take())->Start();
            }
        }
        // Reached after a failed or turned-away connection too; otherwise one bad accept would end
        // the listening.
        self->Accept();
    });
}

std::string UrlAddress(const net::ip::address &address) {
    if (address.is_v6()) {
        net::ip::address_v6 v6 = address.to_v6();
        // An IPv4 address carried in IPv6 form is written as plain IPv4, without brackets.
        if (v6.is_v4_mapped()) return net::ip::make_address_v4(net::ip::v4_mapped, v6).to_string();
        // A zone (fe80::1%eth0) is no part of a URL's host.
        v6.scope_id(0);
        return "[" + v6.to_string() + "]";
    }
    return address.to_string();
}

}  // namespace vadrel::console
