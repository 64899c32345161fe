// The pages' push connections over real loopback sockets: a page that reads
// nothing is dropped once what waits for it passes its limit, and a page that
// reads meanwhile gets every event, whole and in order.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "panel/event_broadcaster.h"

namespace vadrel::console {
namespace {

namespace net = boost::asio;
using net::ip::tcp;

struct Connection {
    tcp::socket page;    // the browser's end
    tcp::socket served;  // the server's end
};

Connection Connect(net::io_context &io, tcp::acceptor &acceptor) {
    Connection connection{tcp::socket(io), tcp::socket(io)};
    connection.page.connect(acceptor.local_endpoint());
    acceptor.accept(connection.served);
    return connection;
}

TEST(EventBroadcaster, APageThatReadsNothingIsDroppedWhileTheOthersGetEveryEvent) {
    net::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(net::ip::address_v4::loopback(), 0));
    EventBroadcaster broadcaster(io, 4);
    Connection deaf = Connect(io, acceptor);
    Connection reading = Connect(io, acceptor);
    const std::string greeting = "HTTP/1.1 200 OK\r\n\r\n";
    auto deafClient = std::make_shared<EventClient>(std::move(deaf.served), broadcaster, ConnectionSlot());
    auto readingClient = std::make_shared<EventClient>(std::move(reading.served), broadcaster, ConnectionSlot());
    broadcaster.Join(deafClient);
    broadcaster.Join(readingClient);
    deafClient->Start(greeting);
    readingClient->Start(greeting);
    deafClient.reset();
    readingClient.reset();

    std::string received;
    std::array<char, 64 * 1024> buffer{};
    std::function<void()> readMore = [&] {
        reading.page.async_read_some(net::buffer(buffer), [&](const boost::system::error_code &error, size_t n) {
            if (error) return;
            received.append(buffer.data(), n);
            readMore();
        });
    };
    readMore();

    // Numbered events, so that a lost, doubled or reordered one shows.
    std::string expected = greeting;
    for (int number = 0; number < 1024 && broadcaster.Clients() == 2; ++number) {
        std::string event = EventText("slip", std::to_string(number) + ":" + std::string(64 * 1024, 'x'));
        expected += event;
        broadcaster.Send(std::move(event));
        io.poll();
    }
    ASSERT_EQ(broadcaster.Clients(), 1u) << "the page that reads nothing, and it alone, must be dropped";
    EXPECT_GT(expected.size() - greeting.size(), kClientBacklogBytes) << "dropped before its backlog reached the limit";

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (received.size() < expected.size() && std::chrono::steady_clock::now() < deadline)
        io.run_one_for(std::chrono::milliseconds(100));
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected) << "the reading page's events differ from what was sent";

    // The dropped page finds its connection ended, short of what was sent.
    std::string leftOver;
    boost::system::error_code ended;
    for (;;) {
        size_t n = deaf.page.read_some(net::buffer(buffer), ended);
        if (ended) break;
        leftOver.append(buffer.data(), n);
    }
    EXPECT_TRUE(ended == net::error::eof || ended == net::error::connection_reset) << ended.message();
    EXPECT_LT(leftOver.size(), expected.size());
    broadcaster.CloseAll();
}

}  // namespace
}  // namespace vadrel::console
