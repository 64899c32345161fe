// Takes the panel's connections on its one address, no more than its limit
// at once: a connection beyond the limit is closed as soon as it is taken.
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
    std::shared_ptr<size_t> open_ = std::make_shared<size_t>(0);
};

}  // namespace vadrel::console
