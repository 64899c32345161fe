// The live panel's follower, look by look, with what it reports recorded:
// a changed scenario reaches the pages, one look never renders more than
// the pages keep, a long log shows its end at once and its numbers once
// counted; and what the hub hands the pages: a slip cut to its size, a
// host's view that fits in an event, and a page that keeps its place
// whatever one event holds.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "host_directory/host_directory.h"
#include "output/json_text.h"
#include "panel/event_broadcaster.h"
#include "panel/log_follower.h"
#include "panel/panel_api.h"
#include "panel/panel_hub.h"
#include "panel/tape_pages.h"
#include "platform/platform.h"
#include "tape/tape_sink.h"

namespace vadrel::console {
namespace {

// Receipt puts this rule after the entry point's name to head each record of the log.
const std::string kRule(65, '-');

// Builds one record as the log holds it: the heading, the XML document and the blank line that
// ends it. One value serves as both the item's price and its payment, so each receipt balances.
// The name goes into the attribute unescaped, so it must hold no quote, ampersand or angle
// bracket.
std::string Receipt(const std::string &name, int value) {
    return "VadrelFiscalDocument " + kRule + "\r\n<?xml version=\"1.0\" encoding =\"utf-8\"?>\r\n" +
           "<FiscalDocument DocType=\"RECEIPT\"><Receipt><Items><Item Name=\"" + name + "\" Value=\"" +
           std::to_string(value) + "\"/></Items><Payments><Payment TypeIndex=\"0\" Value=\"" + std::to_string(value) +
           "\"/></Payments></Receipt></FiscalDocument>\r\n\r\n";
}

// The lists grow over all the looks of a test, so their sizes are running totals; a test that
// wants one look alone clears the list first.
struct Recorded {
    std::vector<FollowedSlip> slips;
    std::vector<std::string> notes;
    std::vector<std::string> panels;
    std::vector<std::string> numbered;
    int counting = 0;
};

// Drops the first argument of each callback, since the fixture follows one directory only. The
// tests read what is recorded straight after PollOnce and take no lock, which holds as long as the
// callbacks come on the calling thread.
class RecordingSink : public FollowerSink {
public:
    void Slips(size_t, std::vector<FollowedSlip> slips) override {
        for (FollowedSlip &slip : slips) recorded.slips.push_back(std::move(slip));
    }
    void Note(size_t, std::string message) override { recorded.notes.push_back(std::move(message)); }
    void Panel(size_t, std::string json) override { recorded.panels.push_back(std::move(json)); }
    void Counting(size_t) override { ++recorded.counting; }
    void Numbered(size_t, std::string message) override { recorded.numbered.push_back(std::move(message)); }
    Recorded recorded;
};

class Follower : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's own name keeps the tests out of each other's files. The slash at the end is
        // needed because Append joins a file name straight onto this string.
        directory_ = (std::filesystem::temp_directory_path() /
                      ("vadrel_follower_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                         .string() +
                     "/";
        // The seed can be the same from run to run, so a run that broke off may have left a log
        // here, and its slips would shift every number expected below.
        std::filesystem::remove_all(directory_);
        std::filesystem::create_directories(directory_);
        api_ = std::make_unique<PanelApi>(std::vector<PanelHost>{{0, "till", directory_}});
    }
    void TearDown() override {
        // The API goes before the directory it was given. The removal takes an error code so that
        // a failure cannot throw out of the teardown.
        api_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
    void Append(const std::string &name, const std::string &bytes) {
        // Binary mode keeps the CR LF pairs as written on every platform. The stream closes on
        // return, so the next look finds all the bytes on disk; a missing file is created.
        std::ofstream out(directory_ + name, std::ios::binary | std::ios::app);
        out << bytes;
    }
    std::string directory_;
    std::unique_ptr<PanelApi> api_;
    RecordingSink sink_;
    // As a member it outlives SetUp, the test's body and TearDown, so every look happens within
    // the scope.
    platform::ComponentScope components_;
};

TEST_F(Follower, AScenarioChangedOnDiskReachesThePages) {
    LogFollower follower(*api_, sink_);
    // The first look sends the view even though no scenario file exists yet, which gives the
    // second one something to differ from.
    follower.PollOnce();
    ASSERT_EQ(sink_.recorded.panels.size(), 1u);
    Append(kScenarioFileName, "fiscal #2: fail 202 Device not ready\r\n");
    follower.PollOnce();
    ASSERT_EQ(sink_.recorded.panels.size(), 2u) << "the scenario file changed: the view must be sent again";
    EXPECT_NE(sink_.recorded.panels[1].find("fiscal #2: fail 202"), std::string::npos) << sink_.recorded.panels[1];
}

TEST_F(Follower, OneLookRendersNoMoreThanThePagesKeep) {
    std::string log;
    // Items are named by their place in the log, so a slip's text can be checked against the
    // number it was given.
    for (int i = 1; i <= 1200; ++i) log += Receipt("Item " + std::to_string(i), i);
    Append(kExchangeLogFileName, log);
    LogFollower follower(*api_, sink_);
    follower.PollOnce();
    ASSERT_EQ(sink_.recorded.counting, 0) << "a short log is counted in the first look";
    ASSERT_EQ(sink_.recorded.slips.size(), kShelfSlips) << "one look must keep no more than the shelf";
    // Of 1200 slips the last 1000 are kept: 1200 - 1000 + 1 = 201. The older ones are counted all
    // the same, or the numbers would start at 1. These literals go with kShelfSlips and must
    // change with it.
    EXPECT_EQ(sink_.recorded.slips.front().number, 201u);
    EXPECT_EQ(sink_.recorded.slips.back().number, 1200u);
    EXPECT_NE(sink_.recorded.slips.back().html.find("Item 1200"), std::string::npos);
    Append(kExchangeLogFileName, Receipt("Fresh", 5));
    follower.PollOnce();
    // One more than before, so the second look sent the fresh slip alone and none of the shelf
    // again.
    ASSERT_EQ(sink_.recorded.slips.size(), kShelfSlips + 1);
    EXPECT_EQ(sink_.recorded.slips.back().number, 1201u);
}

TEST_F(Follower, ALongLogShowsItsEndAtOnceAndItsNumbersOnceCounted) {
    std::string log;
    for (int i = 1; i <= 4000; ++i) log += Receipt("Item " + std::to_string(i), i);
    Append(kExchangeLogFileName, log);
    // Guards the test's own premise: 4000 records pass 1 MiB only while each takes more than 262
    // bytes, so a shorter Receipt needs more of them.
    ASSERT_GT(log.size(), size_t{1} << 20);
    // Both settings are needed: no time leaves the count unfinished in the first look, and the
    // smallest slice keeps the second look from finishing it too.
    LogFollower::Options options;
    options.firstLookMilliseconds = 0;  // no time to count in the first look
    options.countSlice = 1;             // the least a look reads
    LogFollower follower(*api_, sink_, options);
    follower.PollOnce();
    ASSERT_EQ(sink_.recorded.counting, 1);
    ASSERT_EQ(sink_.recorded.slips.size(), kTailSlips) << "the newest slips at once";
    for (const FollowedSlip &slip : sink_.recorded.slips) ASSERT_EQ(slip.number, 0u) << "no number is known yet";
    // Refers into the recorded list, which may move when it grows, so it is used only before the
    // next look.
    const FollowedSlip &newest = sink_.recorded.slips.back();
    EXPECT_NE(newest.html.find("Item 4000"), std::string::npos);
    // An unknown number shows as an ellipsis; the zero that stands for it in the data must not
    // reach the page, neither as a slip's number nor as a line.
    EXPECT_NE(newest.html.find("#&hellip;"), std::string::npos) << newest.html.substr(0, 300);
    EXPECT_EQ(newest.html.find("#0"), std::string::npos) << newest.html.substr(0, 300);
    EXPECT_EQ(newest.html.find("line 0"), std::string::npos) << newest.html.substr(0, 300);

    // A slip that comes meanwhile comes at once, without its number too.
    Append(kExchangeLogFileName, Receipt("While counting", 7));
    follower.PollOnce();
    ASSERT_EQ(sink_.recorded.slips.size(), kTailSlips + 1);
    EXPECT_NE(sink_.recorded.slips.back().html.find("While counting"), std::string::npos);
    EXPECT_EQ(sink_.recorded.slips.back().number, 0u);

    // Finishes the count in one go; the look after it is what reports the result to the sink.
    follower.CountAll();
    // Without this the slips sent unnumbered would be counted together with the shelf that is sent
    // again.
    sink_.recorded.slips.clear();
    follower.PollOnce();
    ASSERT_EQ(sink_.recorded.numbered.size(), 1u);
    EXPECT_NE(sink_.recorded.numbered[0].find("4,001 slips"), std::string::npos) << sink_.recorded.numbered[0];
    ASSERT_EQ(sink_.recorded.slips.size(), kShelfSlips);
    // The slip that came during the count is included, so the shelf runs from 4001 - 1000 + 1 =
    // 3002 to 4001.
    EXPECT_EQ(sink_.recorded.slips.front().number, 3002u);
    EXPECT_EQ(sink_.recorded.slips.back().number, 4001u);
    EXPECT_NE(sink_.recorded.slips.back().html.find("#4001 &middot;"), std::string::npos);
    EXPECT_NE(sink_.recorded.slips.back().html.find("While counting"), std::string::npos);

    // Once the count is done, a new slip carries its number from the start and follows on from the
    // last one.
    Append(kExchangeLogFileName, Receipt("Counted", 9));
    follower.PollOnce();
    EXPECT_EQ(sink_.recorded.slips.back().number, 4002u);
    EXPECT_NE(sink_.recorded.slips.back().html.find("Counted"), std::string::npos);
    EXPECT_TRUE(sink_.recorded.notes.empty());
}

TEST(PanelSlips, AGiantSlipIsCutToItsSizeKeepingItsHeadAndFoot) {
    std::string items;
    // The names hold markup, an ampersand and quotes, already escaped for XML, so the slip's HTML
    // has to escape them again after the parse. 5000 items at 1 each match the payment of 5000.
    for (int i = 0; i < 5000; ++i)
        items += "<Item Name=\"&lt;b&gt;Tea &amp; &quot;Milk&quot; " + std::to_string(i) + "\" Value=\"1\"/>\n";
    TapeBlock block;
    block.number = 1;
    block.line = 1;
    block.entryPoint = "VadrelFiscalDocument";
    block.text =
        "<?xml version=\"1.0\" encoding =\"utf-8\"?>\r\n<FiscalDocument DocType=\"RECEIPT\"><Receipt><Items>\n" +
        items +
        "</Items><Payments><Payment TypeIndex=\"0\" Value=\"5000\"/></Payments></Receipt></FiscalDocument>\r\n\r\n";
    // The size is a field of its own and does not follow the text, so it is set once the text is
    // complete.
    block.size = block.text.size();
    platform::ComponentScope components;
    TapeEntry entry = InterpretBlock(block);
    ASSERT_EQ(entry.kind, TapeEntry::Kind::Slip);
    // Makes sure the whole slip really is over the limit; otherwise the cut below would have
    // nothing to do.
    ASSERT_GT(TapeEntryHtml(7, entry).size(), kSlipHtmlLimit);
    PageSlip slip = SlipForPage(7, entry);
    EXPECT_TRUE(slip.cut);
    EXPECT_LE(slip.html.size(), kSlipHtmlLimit);
    EXPECT_NE(slip.html.find("#7 &middot;"), std::string::npos);
    // The blank after the number ends it, so item 0 and item 4999 are matched whole. Finding both
    // the first and the last shows that the cut falls in the middle.
    EXPECT_NE(slip.html.find("&lt;b&gt;Tea &amp; &quot;Milk&quot; 0 "), std::string::npos) << "the head stays";
    EXPECT_NE(slip.html.find("&quot;Milk&quot; 4999 "), std::string::npos) << "the foot stays";
    EXPECT_NE(slip.html.find("TOTAL"), std::string::npos);
    EXPECT_NE(slip.html.find("lines not shown here: open the whole slip"), std::string::npos);
    EXPECT_NE(PageSlipJson(slip).find("\"cut\":true"), std::string::npos);
    PageSlip small = SlipForPage(3, InterpretBlock(TapeBlock{1, 1, 0, 0, "VadrelFiscalDocument", "", 0, false}));
    EXPECT_FALSE(small.cut);
    // A slip shown whole has no such key at all, rather than one set to false.
    EXPECT_EQ(PageSlipJson(small).find("cut"), std::string::npos);
}

TEST(PanelEvents, AHostsViewFitsInOneEventWhateverItHolds) {
    Json counters = Json::array();
    for (int device = 0; device < 20000; ++device)
        counters.push_back({{"device", device}, {"valid", true}, {"shiftNumber", 3}, {"lastDocNum", 17}});
    Json view{
        {"id", 0}, {"name", "till"}, {"counters", counters}, {"scenario", {{"text", "x"}, {"errors", Json::array()}}}};
    std::string event = PanelEventText(JsonLine(view));
    EXPECT_LE(event.size(), kLargestEvent);
    // The view tells how many counters there were, 20000 here, in place of sending a list that
    // does not fit.
    EXPECT_NE(event.find("\"countersCut\":20000"), std::string::npos);
    std::string small = JsonLine(Json{{"id", 0}, {"name", "till"}});
    // A view that fits goes out unchanged, as a plain panel event.
    EXPECT_EQ(PanelEventText(small), EventText("panel", small));
}

// A page with a full greeting still waiting to be read keeps its place when
// the largest event comes, and so does one with nothing waiting.
TEST(PanelEvents, TheLargestEventDropsNoPage) {
    namespace net = boost::asio;
    using net::ip::tcp;
    net::io_context io;
    // Port 0 lets the system pick a free one, so runs side by side do not collide.
    tcp::acceptor acceptor(io, tcp::endpoint(net::ip::address_v4::loopback(), 0));
    EventBroadcaster broadcaster(io, 4);
    std::vector<tcp::socket> pages;
    for (bool greeted : {true, false}) {
        tcp::socket page(io);
        tcp::socket served(io);
        // Connecting before accepting works on one thread because the listening socket queues the
        // connection by itself.
        page.connect(acceptor.local_endpoint());
        acceptor.accept(served);
        auto client = std::make_shared<EventClient>(std::move(served), broadcaster, ConnectionSlot());
        broadcaster.Join(client);
        std::vector<EventClient::Event> greeting;
        if (greeted) {
            // 64 events share one string and together carry the greeting's full size, with each
            // event's framing on top.
            auto slip = std::make_shared<const std::string>(EventText("slip", std::string(kGreetingBytes / 64, 's')));
            greeting.assign(64, slip);
        }
        client->Start("HTTP/1.1 200 OK\r\n\r\n", std::move(greeting));
        // The page's end stays open to the end of the test but is never read, so what is sent
        // piles up; closing it would end the connection for another reason.
        pages.push_back(std::move(page));
    }
    for (int i = 0; i < 4; ++i) {
        // The 64 bytes taken off leave room for the event's framing within the largest size.
        broadcaster.Send(EventText("panel", std::string(kLargestEvent - 64, 'p')));
        // Runs the handlers that are ready and returns at once; a call that waited could hang
        // here, as nobody reads.
        io.poll();
    }
    EXPECT_EQ(broadcaster.Clients(), 2u) << "no page may be dropped for one large event";
    broadcaster.CloseAll();
}

}  // namespace
}  // namespace vadrel::console
