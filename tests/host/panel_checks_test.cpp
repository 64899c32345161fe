// The live panel's checks one by one, each against what a near miss must not
// get through: the token compared whole and to its length, the Host and
// Origin compared as whole names with their port, the query's escapes
// decoded to the last, a fault body that the driver would read otherwise
// than the page shows, and the connections that may be closed to make room.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "panel/change_requests.h"
#include "panel/connection_count.h"
#include "panel/panel_token.h"
#include "panel/request_checks.h"

namespace vadrel::console {
namespace {

const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The token with one character changed, added or taken away.
std::vector<std::pair<std::string, std::string>> NearMisses(const std::string &token) {
    auto changed = [&](size_t at) {
        std::string copy = token;
        copy[at] = copy[at] == '0' ? '1' : '0';
        return copy;
    };
    std::string upper = token;
    for (char &c : upper) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
    return {
        {"the first digit off", changed(0)},
        {"a middle digit off", changed(token.size() / 2)},
        {"the last digit off", changed(token.size() - 1)},
        {"every digit but the last off",
         [&] {
             std::string copy(token.size(), 'x');
             copy.back() = token.back();
             return copy;
         }()},
        {"one character longer", token + "0"},
        {"the token with more after it", token + "&token=" + token},
        {"one character shorter", token.substr(0, token.size() - 1)},
        {"the first character missing", token.substr(1)},
        {"in upper case", upper},
        {"empty", ""},
        {"a NUL after it", token + std::string(1, '\0')},
    };
}

TEST(PanelToken, OnlyTheWholeTokenIsTheSecret) {
    EXPECT_TRUE(SameSecret(kToken, kToken));
    for (const auto &[label, given] : NearMisses(kToken)) EXPECT_FALSE(SameSecret(given, kToken)) << label;
    EXPECT_FALSE(SameSecret("", "")) << "no secret lets nobody in";
    EXPECT_FALSE(SameSecret("x", "")) << "no secret lets nobody in";

    const std::string made = MakePanelToken();
    ASSERT_EQ(made.size(), 64u);
    EXPECT_EQ(made.find_first_not_of("0123456789abcdef"), std::string::npos) << made;
    EXPECT_NE(made, MakePanelToken()) << "two tokens alike";
    EXPECT_TRUE(SameSecret(made, made));
    for (const auto &[label, given] : NearMisses(made)) EXPECT_FALSE(SameSecret(given, made)) << label;
}

TEST(RequestChecks, TheTokenComesFromTheQueryWhole) {
    RequestChecks checks("127.0.0.1", 8377, kToken);
    EXPECT_TRUE(checks.TokenAllowed(kToken));
    EXPECT_FALSE(checks.TokenAllowed(std::nullopt));
    for (const auto &[label, given] : NearMisses(kToken)) EXPECT_FALSE(checks.TokenAllowed(given)) << label;
}

TEST(RequestChecks, HostIsAWholeNameWithItsPort) {
    RequestChecks checks("127.0.0.1", 8377, kToken);
    for (const char *host : {"127.0.0.1:8377", "localhost:8377", "LOCALHOST:8377"})
        EXPECT_TRUE(checks.HostAllowed(host)) << host;
    for (const char *host : {
             "127.0.0.1:83770",      // the port as a prefix
             "127.0.0.1:837",        // the port cut short
             "127.0.0.1:8377.evil",  //
             "localhost:8377x",      //
             "127.0.0.1",            // no port, on a port that is not 80
             "localhost",            //
             "127.0.0.1:80",         // another port
             "127.0.0.10:8377",      // another address
             "localhost.attacker.example:8377",
             "127.0.0.1.attacker.example:8377",
             "evil.example:8377",
             "",
             ":8377",
         })
        EXPECT_FALSE(checks.HostAllowed(host)) << host;
}

TEST(RequestChecks, OnPort80ANameMayComeWithoutItsPortButNeverAsAPrefix) {
    RequestChecks checks("127.0.0.1", 80, kToken);
    for (const char *host : {"127.0.0.1", "localhost", "127.0.0.1:80", "localhost:80"})
        EXPECT_TRUE(checks.HostAllowed(host)) << host;
    for (const char *host : {"localhost.attacker.example", "127.0.0.1.attacker.example", "localhost:800", "localhost:8",
                             "localhostx", "127.0.0.10"})
        EXPECT_FALSE(checks.HostAllowed(host)) << host;
    EXPECT_TRUE(checks.OriginAllowed("http://localhost"));
    EXPECT_FALSE(checks.OriginAllowed("http://localhost.attacker.example"));
    EXPECT_FALSE(checks.OriginAllowed("http://localhost:800"));
}

TEST(RequestChecks, OriginIsAbsentOrOneOfTheServersOwn) {
    RequestChecks checks("127.0.0.1", 8377, kToken);
    EXPECT_TRUE(checks.OriginAllowed(std::nullopt)) << "a tool, not a browser";
    for (const char *origin : {"http://127.0.0.1:8377", "http://localhost:8377", "HTTP://LOCALHOST:8377"})
        EXPECT_TRUE(checks.OriginAllowed(origin)) << origin;
    for (const char *origin : {
             "http://127.0.0.1:83770",
             "http://localhost:8377.attacker.example",
             "http://localhost:8377/",  // an origin has no path
             "http://localhost",        // no port, on a port that is not 80
             "https://localhost:8377",
             "http://evil.example:8377",
             "null",
             "",
             "http://",
         })
        EXPECT_FALSE(checks.OriginAllowed(origin)) << origin;
}

TEST(RequestChecks, BeyondLoopbackTheAddressReachedAndTheMachinesNameAnswer) {
    // Listening on every interface: the address the browser reached, with
    // the port, and the machine's name; never another site's name.
    RequestChecks checks("127.0.0.1", 8377, kToken, {"shop-pc"});
    EXPECT_TRUE(checks.HostAllowed("192.168.1.5:8377", "192.168.1.5"));
    EXPECT_TRUE(checks.HostAllowed("[fe80::1]:8377", "[fe80::1]"));
    EXPECT_TRUE(checks.HostAllowed("shop-pc:8377", "192.168.1.5"));
    EXPECT_TRUE(checks.HostAllowed("SHOP-PC:8377", "192.168.1.5"));
    EXPECT_TRUE(checks.HostAllowed("127.0.0.1:8377", "192.168.1.5"));
    EXPECT_TRUE(checks.OriginAllowed("http://192.168.1.5:8377", "192.168.1.5"));
    EXPECT_TRUE(checks.OriginAllowed("http://shop-pc:8377", "192.168.1.5"));
    for (const char *host : {"192.168.1.6:8377",  // an address the connection did not reach
                             "192.168.1.5:83770", "192.168.1.5:837", "192.168.1.5", "192.168.1.5.evil.example:8377",
                             "shop-pc.attacker.example:8377", "shop-pc:83770", "evil.example:8377"})
        EXPECT_FALSE(checks.HostAllowed(host, "192.168.1.5")) << host;
    EXPECT_FALSE(checks.OriginAllowed("http://evil.example:8377", "192.168.1.5"));
    EXPECT_FALSE(checks.OriginAllowed("http://192.168.1.6:8377", "192.168.1.5"));

    RequestChecks on80("0.0.0.0", 80, kToken, {"shop-pc"});
    EXPECT_TRUE(on80.HostAllowed("192.168.1.5", "192.168.1.5"));
    EXPECT_TRUE(on80.HostAllowed("shop-pc", "192.168.1.5"));
    EXPECT_FALSE(on80.HostAllowed("192.168.1.50", "192.168.1.5"));
    EXPECT_FALSE(on80.HostAllowed("shop-pc.attacker.example", "192.168.1.5"));

    // On loopback, no names but loopback's: another site's name that leads
    // here through DNS is refused, whatever address it reached.
    RequestChecks loopback("127.0.0.1", 8377, kToken);
    EXPECT_FALSE(loopback.HostAllowed("shop-pc:8377", "127.0.0.1"));
    EXPECT_FALSE(loopback.HostAllowed("evil.example:8377", "127.0.0.1"));
}

TEST(RequestQuery, EveryEscapeIsDecodedToTheLast) {
    EXPECT_EQ(QueryParameter("/api/panel?token=abc", "token"), "abc");
    // Each escape, the last one of the query included.
    EXPECT_EQ(QueryParameter("/api/panel?token=ab%63", "token"), "abc");
    EXPECT_EQ(QueryParameter("/api/panel?token=%61%62%63", "token"), "abc");
    EXPECT_EQ(QueryParameter("/api/panel?token=ab%6", "token"), "ab%6") << "a cut escape stays as it is";
    EXPECT_EQ(QueryParameter("/api/panel?token=ab%", "token"), "ab%");
    EXPECT_EQ(QueryParameter("/api/panel?token=ab%zz", "token"), "ab%zz");
    EXPECT_EQ(QueryParameter("/api/panel?token=a%2bb+c", "token"), "a+b c");
    EXPECT_EQ(QueryParameter("/api/panel?to%6ben=abc", "token"), "abc") << "the name is decoded too";
    EXPECT_EQ(QueryParameter("/api/panel?token=abc%26x=1", "token"), "abc&x=1");
    EXPECT_EQ(QueryParameter("/api/panel?host=1&token=abc#x", "token"), "abc");
    EXPECT_EQ(QueryParameter("/api/panel?token", "token"), "");
    EXPECT_EQ(QueryParameter("/api/panel?tokens=abc", "token"), std::nullopt);
    EXPECT_EQ(QueryParameter("/api/panel", "token"), std::nullopt);

    // A client that encodes the whole token is let in; any near miss is not.
    RequestChecks checks("127.0.0.1", 8377, kToken);
    std::string encoded;
    for (char c : kToken) encoded += "%" + std::string(1, "0123456789ABCDEF"[c >> 4]) + "0123456789ABCDEF"[c & 15];
    EXPECT_TRUE(checks.TokenAllowed(QueryParameter("/api/panel?token=" + encoded, "token")));
    EXPECT_TRUE(checks.TokenAllowed(QueryParameter("/api/panel?token=" + kToken.substr(0, 63) + "%66", "token")));
    EXPECT_FALSE(checks.TokenAllowed(QueryParameter("/api/panel?token=" + kToken.substr(0, 63) + "%65", "token")));
}

TEST(FaultChange, TheMessageTheDriverReadsIsTheOneThePageShows) {
    auto read = [](const std::string &body) { return ReadFaultChange(body); };
    auto taken = read(R"({"code": 202, "message": "Device not ready"})");
    ASSERT_TRUE(taken.change) << taken.error;
    EXPECT_EQ(taken.change->code, 202);
    EXPECT_EQ(taken.change->message, "Device not ready");
    // The driver's line ends at a CR, an LF or a Ctrl-Z: what follows would
    // be another line, or nothing the driver reads.
    for (const char *body :
         {R"({"code": 202, "message": "Device\rnot ready"})", R"({"code": 202, "message": "Device\nnot ready"})",
          R"({"code": 202, "message": "Device\r\n303 not ready"})",
          R"({"code": 202, "message": "Device\u001anot ready"})", R"({"code": 202, "message": "Device not ready\r"})",
          R"({"code": 202, "message": "\u001a"})"}) {
        auto refused = read(body);
        EXPECT_FALSE(refused.change) << body;
        EXPECT_NE(refused.error.find("one line"), std::string::npos) << body << ": " << refused.error;
    }
}

TEST(FaultChange, TheCodeIsA32BitNumberToItsLastValue) {
    struct Case {
        const char *code;
        std::optional<int32_t> taken;
    };
    const Case cases[] = {
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"-4294967296", std::nullopt},
        {"-9223372036854775808", std::nullopt},
        {"9223372036854775807", std::nullopt},
        {"18446744073709551615", std::nullopt},
        {"\"-2147483649\"", std::nullopt},
        {"\"2147483648\"", std::nullopt},
        {"\"-2147483648\"", INT32_MIN},
        {"0", 0},
        {"-5", -5},
    };
    for (const Case &c : cases) {
        auto read = ReadFaultChange(std::string(R"({"code": )") + c.code + R"(, "message": "x"})");
        if (c.taken) {
            ASSERT_TRUE(read.change) << c.code << ": " << read.error;
            EXPECT_EQ(read.change->code, *c.taken) << c.code;
        } else {
            EXPECT_FALSE(read.change) << c.code << " taken as " << read.change->code;
        }
    }
}

TEST(ConnectionTable, AConnectionThatHoldsItsPlaceForNothingMakesRoom) {
    auto table = std::make_shared<ConnectionTable>(4);
    std::vector<std::string> closed;
    auto take = [&](const std::string &name) {
        EXPECT_TRUE(table->MakeRoom()) << name;
        ConnectionSlot slot = table->Take();
        slot.OnClose([&closed, name] { closed.push_back(name); });
        return slot;
    };
    ConnectionSlot page = take("page");  // a page's event stream: the token shown, at work
    page.ShowedToken();
    page.Busy();
    ConnectionSlot script = take("script");  // a test script's connection, between requests
    script.ShowedToken();
    script.Busy();
    script.Idle();
    ConnectionSlot first = take("first guest");
    ConnectionSlot second = take("second guest");
    second.Busy();  // answering one of the page's files: a guest all the same
    EXPECT_EQ(table->Open(), 4u);

    // Full: the oldest guest goes first, then the next, then the idle member.
    ConnectionSlot third = take("third guest");
    EXPECT_EQ(closed, std::vector<std::string>{"first guest"});
    EXPECT_FALSE(first.Holds());
    EXPECT_EQ(table->Open(), 4u);
    ConnectionSlot fourth = take("fourth guest");
    ConnectionSlot fifth = take("fifth guest");
    EXPECT_EQ(closed, (std::vector<std::string>{"first guest", "second guest", "third guest"}));
    ConnectionSlot sixth = take("sixth guest");
    EXPECT_EQ(closed.back(), "fourth guest");
    // A guest that shows the token becomes a member; at work, it stays.
    sixth.ShowedToken();
    fifth.ShowedToken();
    fifth.Busy();
    ConnectionSlot seventh = take("seventh guest");
    EXPECT_EQ(closed.back(), "script") << "the idle member, as no guest is left";
    EXPECT_TRUE(page.Holds());
    // A closed place is released once, whatever its connection does after.
    first.Idle();
    first = ConnectionSlot();
    EXPECT_EQ(table->Open(), 4u);

    // Nobody to close: the page and three members at work.
    sixth.Busy();
    ConnectionSlot eighth = take("eighth guest");
    EXPECT_EQ(closed.back(), "seventh guest");
    eighth.ShowedToken();
    eighth.Busy();
    EXPECT_FALSE(table->MakeRoom()) << "a member at work was closed for room";
    EXPECT_TRUE(page.Holds() && fifth.Holds() && sixth.Holds() && eighth.Holds());
    sixth.Idle();
    EXPECT_TRUE(table->MakeRoom());
    EXPECT_EQ(closed.back(), "sixth guest");
    EXPECT_EQ(table->Open(), 3u);
    // A slot that goes frees its place; one moved holds it still.
    ConnectionSlot moved = std::move(fifth);
    EXPECT_TRUE(moved.Holds());
    EXPECT_FALSE(fifth.Holds());
    EXPECT_EQ(table->Open(), 3u);
    moved = ConnectionSlot();
    EXPECT_EQ(table->Open(), 2u);
}

}  // namespace
}  // namespace vadrel::console
