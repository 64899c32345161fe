// Takes the panel's connections on its one address, no more than its limit
// at once: a connection beyond the limit takes the place of one that holds
// it for nothing (see connection_count.h), or, when there is none, is
// closed as soon as it is taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "panel/http_session.h"

namespace vadrel::console {

inline constexpr size_t kConnectionLimit = 128;

class Listener : public std::enable_shared_from_this<Listener> {
public:
    Listener(boost::asio::io_context &io, PanelContext &context);
    // False (with `error`) when the address cannot be listened on.
    bool Open(const boost::asio::ip::tcp::endpoint &endpoint, std::string &error);
    uint16_t Port() const;
    void Start();
    void Stop();

private:
    void Accept();

    boost::asio::ip::tcp::acceptor acceptor_;
    PanelContext &context_;
    std::shared_ptr<ConnectionTable> connections_ = std::make_shared<ConnectionTable>(kConnectionLimit);
};

// An address as a URL writes it: an IPv6 address in brackets, an IPv4
// address that came as IPv6 (::ffff:a.b.c.d) as IPv4.
std::string UrlAddress(const boost::asio::ip::address &address);

}  // namespace vadrel::console
