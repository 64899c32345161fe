// The tape with the driver's call journal beside the log: lines read, joined
// to the blocks whose bytes they name, and every outcome shown in the three
// outputs.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "output/json_text.h"
#include "tape/journal_call.h"
#include "tape/tape_join.h"
#include "tape/tape_sink.h"
#include "text/block_hash.h"

namespace vadrel::console {
namespace {

// Builds an exchange log in memory, pairs it with journal lines written as JSON, and checks the
// tape entries that come of the two. Writing to a FakeLog hands back a placement (offset, length,
// hash); the test puts that in a journal line, and TapeJoiner later matches the line to the bytes
// by it. WholeRead gives the joiner the whole journal first and then the blocks, while the
// following test feeds the joiner by hand with its own clock times. The sink tests leave the log
// out and render entries made straight from a call.
const std::string kRule(65, '-');

std::string Block(const std::string &entryPoint, const std::string &body) {
    return entryPoint + " " + kRule + "\r\n" + body + "\r\n\r\n";
}

std::string Request(const std::string &request) {
    return Block("VadrelFiscalDocument", "<?xml version=\"1.0\" encoding =\"utf-8\"?>\r\n" + request);
}

// Goods and payment both come to 300, so the request is in balance and a failure stamped on its
// slip can come from the journal alone.
const std::string kReceipt =
    "<FiscalDocument DocType=\"RECEIPT\"><Receipt><Items><Item Name=\"Tea\" Value=\"300\"/></Items>"
    "<Payments><Payment Value=\"300\"/></Payments></Receipt></FiscalDocument>";

// Sixteen digits with leading zeros, so 255 becomes 00000000000000ff; the buffer has one more
// place for the closing null. The cast is there because uint64_t is not unsigned long long on
// every platform, and %llx needs that type.
std::string Hex(uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// A log that grows as the test appends writes, and the journal placement of each.
struct FakeLog {
    std::string bytes;
    // The offset is taken before the bytes are appended, so a first write of 100 bytes stands at 0
    // and the next at 100. The hash covers the write as a whole, even when it holds two blocks.
    Json Write(const std::string &write) {
        Json placement{{"offset", bytes.size()}, {"length", write.size()}, {"file", "f"}, {"hash", Hex(BlockHash(write))}};
        bytes += write;
        return placement;
    }
    // Captures this, so the log has to outlive the joiner that uses the reader; bytes written
    // later are seen too. A range that runs past the end gives nullopt, where substr alone would
    // return a shortened piece.
    TapeJoiner::LogReader Reader() {
        return [this](uint64_t offset, uint64_t length) -> std::optional<std::string> {
            if (offset + length > bytes.size()) return std::nullopt;
            return bytes.substr(offset, length);
        };
    }
    // Every block from `from` on, with its offset, as the tape's splitter gives them.
    std::vector<TapeBlock> Blocks(size_t from = 0) {
        std::vector<TapeBlock> blocks;
        TapeLogSplitter splitter;
        auto sink = [&](TapeBlock &&block) { blocks.push_back(std::move(block)); };
        splitter.Feed(bytes, sink);
        splitter.Finish(sink);
        return std::vector<TapeBlock>(blocks.begin() + static_cast<long>(from), blocks.end());
    }
};

// Sends the line through text and the real parser, as if it came from a journal file. A line that
// does not parse is reported with EXPECT and replaced by an empty call, because ASSERT cannot be
// used in a function that returns a value.
JournalCall Call(const Json &line) {
    std::optional<JournalCall> call = ParseJournalLine(JsonLine(line));
    EXPECT_TRUE(call.has_value()) << JsonLine(line);
    return call.value_or(JournalCall{});
}

// All calls go in before the first block, as when a finished log is read from its start. Draining
// after each block, and once more with true when no block is left to come, gathers the entries in
// tape order, which the callers check by index.
std::vector<TapeEntry> WholeRead(FakeLog &log, const std::vector<Json> &journal) {
    TapeJoiner joiner(log.Reader());
    std::vector<JournalCall> calls;
    for (const Json &line : journal) calls.push_back(Call(line));
    joiner.AddFirstCalls(std::move(calls));
    std::vector<TapeEntry> entries;
    auto sink = [&](TapeEntry &&entry) { entries.push_back(std::move(entry)); };
    for (TapeBlock &block : log.Blocks()) {
        joiner.AddBlock(std::move(block));
        joiner.Drain(sink, false);
    }
    joiner.Drain(sink, true);
    return entries;
}

TEST(JournalLines, ReadEveryFieldAndSkipWhatIsNoLine) {
    std::optional<JournalCall> call = ParseJournalLine(
        R"({"time":"2026-12-18T00:41:02.123456Z","pid":42,"thread":7,"export":"VadrelFiscalDocument","device":1,)"
        R"("result":202,"duration_us":35,"last_error":{"code":202,"text":"Device not ready, by scenario"},)"
        R"("events":[{"kind":1,"text":"Device not ready"}],"doc_num":18,"receipt_num":6,)"
        R"("log":[{"offset":10,"length":20,"file":"x","hash":"00000000000000ff"}],)"
        R"("scenario":[{"line":2,"count":1,"fired":true}],"fault_read":{"set":true,"code":5,"message":"m"}})");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->exportName, "VadrelFiscalDocument");
    EXPECT_EQ(call->pid, 42);
    EXPECT_EQ(call->device, 1);
    EXPECT_EQ(call->result, 202);
    EXPECT_EQ(call->durationUs, 35);
    EXPECT_EQ(call->docNum, 18);
    EXPECT_EQ(call->receiptNum, 6);
    ASSERT_EQ(call->log.size(), 1u);
    EXPECT_EQ(call->log[0].hash, 0xffu);
    EXPECT_EQ(call->log[0].offset, 10u);
    ASSERT_EQ(call->scenario.size(), 1u);
    EXPECT_TRUE(call->scenario[0].fired);
    ASSERT_TRUE(call->faultRead);
    EXPECT_EQ(call->faultRead->code, 5);
    // Both last_error and the event of kind 1 have a text here; last_error wins, its code being
    // equal to the result.
    EXPECT_EQ(call->OutcomeWord(), "FAILED 202 Device not ready, by scenario") << "the text the host got";

    // Where the outcome's words come from, one fallback after another: result 0 is ok, and no
    // result at all gives an empty word. A failure without last_error takes the text of the kind 1
    // event, passing over the kind 2 event before it. With no event either, the words come from
    // the code. A last_error with code 5 beside result 202 is disregarded, because the codes
    // differ.
    struct Case {
        const char *line;
        const char *word;
    } cases[] = {
        {R"({"export":"VadrelGetStatus","result":0})", "ok"},
        {R"({"export":"VadrelDone"})", ""},
        {R"({"export":"VadrelUnfiscalPrint","result":202,"events":[{"kind":2,"text":"x"},{"kind":1,"text":"Paper out"}]})",
         "FAILED 202 Paper out"},
        {R"({"export":"VadrelFiscalDocument","result":202})", "FAILED 202 Device not ready"},
        {R"({"export":"VadrelFiscalDocument","result":202,"last_error":{"code":5,"text":"older"}})",
         "FAILED 202 Device not ready"},
    };
    for (const Case &c : cases) {
        std::optional<JournalCall> one = ParseJournalLine(c.line);
        ASSERT_TRUE(one) << c.line;
        EXPECT_EQ(one->OutcomeWord(), c.word) << c.line;
    }
    // Not JSON, not an object, or no export that is a string: such a line is turned down as a
    // whole, without throwing.
    for (const char *bad : {"", "{", "[1]", R"({"time":"x"})", R"({"export":5})", "not json"})
        EXPECT_FALSE(ParseJournalLine(bad)) << bad;
    std::optional<JournalCall> wrongTypes =
        ParseJournalLine(R"({"export":"VadrelGetStatus","device":"1","log":[{"offset":1,"hash":"zz"}]})");
    ASSERT_TRUE(wrongTypes);
    EXPECT_FALSE(wrongTypes->device);
    EXPECT_TRUE(wrongTypes->log.empty()) << "a write with no usable hash joins nothing";
}

TEST(JournalJoin, EachCallOnItsBlockWithItsNotesAndTheRestInJournalOrder) {
    FakeLog log;
    std::vector<Json> journal;
    // A journal line about an earlier log that was truncated: history.
    journal.push_back({{"export", "VadrelFiscalDocument"}, {"result", 0},
                       {"log", Json::array({{{"offset", 0}, {"length", 9}, {"hash", "0123456789abcdef"}}})}});
    journal.push_back({{"export", "VadrelGetStatus"}, {"device", 1}, {"result", 0}});
    // The log from here: a registration, then a receipt that a scenario rule
    // failed, whose request and Scenario note went in one write and whose
    // Counters note came later.
    journal.push_back({{"export", "VadrelInit"}, {"device", 1}, {"result", 0},
                       {"log", Json::array({log.Write(Block("VadrelInit", "<?xml version=\"1.0\"?>\r\n<P/>"))})},
                       {"fault_read", {{"set", false}}}});
    // One placement spans both blocks, so the joiner has to give the Scenario note to the same
    // call as the request before it.
    Json request = log.Write(Request(kReceipt) + Block("Scenario", "line 2 (fiscal RECEIPT #1): fail 202"));
    Json counters = log.Write(Block("Counters", "The counters could not be saved: disk full"));
    // One line stands for a run of 25 calls. It names no bytes of the log, so its place on the
    // tape can come only from its place in the journal.
    journal.push_back({{"export", "VadrelGetStatus"}, {"device", 1}, {"result", 0}, {"count", 25},
                       {"time", "2026-12-18T00:41:02.000000Z"}, {"last", "2026-12-18T00:41:04.500000Z"}});
    journal.push_back({{"export", "VadrelFiscalDocument"}, {"device", 1}, {"result", 202}, {"receipt_num", 6},
                       {"last_error", {{"code", 202}, {"text", "Device not ready"}}},
                       {"log", Json::array({request, counters})}});
    journal.push_back({{"export", "VadrelFiscalDocument"}, {"device", 1}, {"result", 303},
                       {"load_failure", {{"reason", "not well-formed"}, {"size", 9}, {"request", "<Receipt"}}}});
    // A receipt whose block someone cut out of the log since.
    journal.push_back({{"export", "VadrelFiscalDocument"}, {"device", 1}, {"result", 0},
                       {"log", Json::array({{{"offset", log.bytes.size()}, {"length", 50}, {"hash", "0000000000000001"}}})}});
    // A block with no journal line (written with the journal off).
    log.Write(Request(kReceipt));

    std::vector<TapeEntry> entries = WholeRead(log, journal);
    // Six of the seven journal lines, the one about the old log being dropped, and the one block
    // that has no line.
    ASSERT_EQ(entries.size(), 7u);
    EXPECT_EQ(entries[0].entryPoint, "VadrelGetStatus") << "after the line about the old log, the new one begins";
    entries.erase(entries.begin());
    EXPECT_EQ(entries[0].kind, TapeEntry::Kind::Registration);
    ASSERT_TRUE(entries[0].call);
    EXPECT_TRUE(entries[0].call->faultRead);
    EXPECT_EQ(entries[1].kind, TapeEntry::Kind::Call) << "the status run, in journal order before the receipt";
    EXPECT_EQ(entries[1].call->count, 25u);
    const TapeEntry &receipt = entries[2];
    EXPECT_EQ(receipt.kind, TapeEntry::Kind::Slip);
    EXPECT_TRUE(receipt.Failed());
    EXPECT_EQ(receipt.OutcomeWord(), "FAILED 202 Device not ready");
    EXPECT_NE(receipt.slip.text.find("NOT PRINTED: 202"), std::string::npos) << receipt.slip.text;
    ASSERT_EQ(receipt.notes.size(), 2u) << "both notes inside the slip, none on its own";
    EXPECT_EQ(receipt.notes[0].first, "Scenario");
    EXPECT_EQ(receipt.notes[1].second, "The counters could not be saved: disk full");
    // A block without a line (written with the journal off) has no place
    // among the calls: it goes where the log has it, and the calls after the
    // last one with a block come at the end.
    EXPECT_EQ(entries[3].kind, TapeEntry::Kind::Slip);
    EXPECT_FALSE(entries[3].call);
    EXPECT_EQ(entries[4].kind, TapeEntry::Kind::LoadFailure);
    EXPECT_EQ(entries[4].call->loadFailure->request, "<Receipt");
    EXPECT_EQ(entries[5].kind, TapeEntry::Kind::Call) << "the line whose block is gone stands alone";
    // The block written after this line was made begins at the very offset the line names and is
    // longer than 50 bytes, so the reader does find bytes there; the hash has to rule them out.
    EXPECT_EQ(entries[5].remark, "its request's block is no longer in the log");
}

// Both writes hold the same bytes and so have the same hash; the offset has to tell them apart.
// The call of pid 1 wrote at offset 0 and comes first on the tape, though its line is second in
// the journal.
TEST(JournalJoin, CallsOfTwoProcessesFollowTheLogWhateverOrderTheyEnded) {
    FakeLog log;
    Json first = log.Write(Request(kReceipt));
    Json second = log.Write(Request(kReceipt));
    // The second call ended first.
    std::vector<TapeEntry> entries =
        WholeRead(log, {{{"export", "VadrelFiscalDocument"}, {"pid", 2}, {"result", 0}, {"log", Json::array({second})}},
                        {{"export", "VadrelFiscalDocument"}, {"pid", 1}, {"result", 202}, {"log", Json::array({first})}}});
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].call->pid, 1);
    EXPECT_EQ(entries[1].call->pid, 2);
}

// Passes clock times into the joiner instead of sleeping, so the wait can be tested at exact
// moments.
TEST(JournalJoin, WhileFollowingABlockWaitsForItsLineButNotForever) {
    FakeLog log;
    TapeJoiner joiner(log.Reader());
    joiner.SetFollowing(true);
    std::vector<TapeEntry> entries;
    auto sink = [&](TapeEntry &&entry) { entries.push_back(std::move(entry)); };
    auto start = TapeJoiner::Clock::now();

    Json write = log.Write(Request(kReceipt));
    // Blocks splits the log afresh each time, so the test picks out the new block itself: index 0
    // here, and Blocks(1) after the second write to leave out the one already given.
    joiner.AddBlock(log.Blocks()[0], start);
    joiner.Drain(sink, false, start);
    EXPECT_TRUE(entries.empty()) << "the driver writes the line after the block";
    joiner.AddCall(Call({{"export", "VadrelFiscalDocument"}, {"result", 202}, {"log", Json::array({write})}}), start);
    joiner.Drain(sink, false, start);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].Failed());

    Json late = log.Write(Request(kReceipt));
    joiner.AddBlock(log.Blocks(1)[0], start);
    // Half the grace is not enough; at exactly kJournalGrace after the block came, in the next
    // drain, the slip goes out without a call.
    joiner.Drain(sink, false, start + kJournalGrace / 2);
    EXPECT_EQ(entries.size(), 1u);
    joiner.Drain(sink, false, start + kJournalGrace);
    ASSERT_EQ(entries.size(), 2u) << "no line came: the slip goes out as an old log shows it";
    EXPECT_FALSE(entries[1].call);
    // The slip has been given out by now and cannot be changed, so the line becomes an entry of
    // its own whose remark points back to it.
    joiner.AddCall(Call({{"export", "VadrelFiscalDocument"}, {"result", 0}, {"log", Json::array({late})}}), start);
    joiner.Drain(sink, false, start + kJournalGrace);
    ASSERT_EQ(entries.size(), 3u) << "the late outcome comes on its own line";
    EXPECT_EQ(entries[2].kind, TapeEntry::Kind::Call);
    EXPECT_EQ(entries[2].remark, "its request is on the tape above");
}

// Reason and request hold markup, so the HTML test can see whether they are escaped. The request
// has 25 characters but size says 30, so a rendering has to take the number from the line and not
// count what it shows. With no last_error, the words are left to code 303.
TapeEntry FailedLoad() {
    JournalCall call = Call({{"export", "VadrelFiscalDocument"}, {"device", 1}, {"result", 303},
                             {"time", "2026-12-18T00:41:02.123456Z"},
                             {"load_failure", {{"reason", "bad <tag>"}, {"size", 30}, {"request", "<script>alert(1)</script>"}}}});
    TapeEntry entry = CallEntry(call, "");
    entry.host = "till";
    return entry;
}

TapeEntry StatusRun() {
    TapeEntry entry = CallEntry(Call({{"export", "VadrelGetStatus"}, {"device", 1}, {"result", 0}, {"count", 12},
                                      {"time", "2026-12-18T00:41:02.000000Z"}, {"last", "2026-12-18T00:41:03.100000Z"}}),
                                "");
    entry.host = "till";
    return entry;
}

TEST(JournalSinks, TextSaysTheOutcomeInWords) {
    std::ostringstream out;
    TapeTextSink sink(out, false);
    sink.Entry(3, FailedLoad());
    sink.Entry(4, StatusRun());
    // Compared whole, so spacing counts as well. Times are cut to milliseconds (02.123456 shows as
    // 02.123), markup stays as it is in plain text, and the host is left out because the sink was
    // made with false.
    EXPECT_EQ(out.str(),
              "#3  VadrelFiscalDocument  device 1  2026-12-18 00:41:02.123  FAILED 303 Invalid XML parameters\n"
              "    not loaded (30 bytes): bad <tag>\n"
              "    <script>alert(1)</script>\n\n"
              "#4  VadrelGetStatus  device 1  2026-12-18 00:41:02.000  ok  (12 calls, the last at 2026-12-18 "
              "00:41:03.100)\n\n");
}

TEST(JournalSinks, HtmlStampsTheFailureAndEscapesTheRequest) {
    std::string html = TapeEntryHtml(3, FailedLoad());
    EXPECT_NE(html.find("class=\"slip load-failure failed\""), std::string::npos) << html;
    EXPECT_NE(html.find("<div class=\"stamp\">FAILED 303 Invalid XML parameters</div>"), std::string::npos) << html;
    EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(html.find("bad &lt;tag&gt;"), std::string::npos);
    // The finds above could pass with a raw copy elsewhere in the markup; this one shows there is
    // none.
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    std::string run = TapeEntryHtml(4, StatusRun());
    EXPECT_NE(run.find("class=\"call\""), std::string::npos) << run;
    EXPECT_NE(run.find("12 calls"), std::string::npos) << run;
}

TEST(JournalSinks, JsonCarriesTheOutcome) {
    Json load = TapeEntryJson(3, FailedLoad());
    EXPECT_EQ(load["kind"], "loadFailure");
    EXPECT_EQ(load["loadFailure"]["request"], "<script>alert(1)</script>");
    EXPECT_EQ(load["outcome"]["result"], 303);
    EXPECT_EQ(load["outcome"]["failed"], true);
    EXPECT_EQ(load["outcome"]["text"], "Invalid XML parameters");
    EXPECT_EQ(load["outcome"]["device"], 1);
    EXPECT_FALSE(load.contains("block"));
    Json run = TapeEntryJson(4, StatusRun());
    EXPECT_EQ(run["kind"], "call");
    EXPECT_EQ(run["outcome"]["count"], 12);
    EXPECT_EQ(run["outcome"]["failed"], false);
}

}  // namespace
}  // namespace vadrel::console
