// The index of a host's tape, and the reader under it: every entry found by
// its number and read again is what a whole read of the log gives, whatever
// pieces the index was built in; the splitter's quick path finds the same
// headings as the line-by-line one; and a followed log is started again
// when it is rewritten, whatever bytes it keeps, and never when it is not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host_directory/host_directory.h"
#include "output/json_text.h"
#include "platform/platform.h"
#include "tape/tape_index.h"
#include "tape/tape_sink.h"
#include "tape/tape_source.h"
#include "text/block_hash.h"

namespace vadrel::console {
namespace {

const std::string kRule(65, '-');
const std::string kUtf8 = "<?xml version=\"1.0\" encoding =\"utf-8\"?>";

std::string Block(const std::string &entryPoint, const std::string &body) {
    return entryPoint + " " + kRule + "\r\n" + body + "\r\n\r\n";
}

std::string Receipt(const std::string &name, int value, int paid = -1) {
    return Block("VadrelFiscalDocument",
                 kUtf8 + "\r\n<FiscalDocument DocType=\"RECEIPT\"><Receipt><Items><Item Name=\"" + name +
                     "\" Value=\"" + std::to_string(value) + "\"/></Items><Payments><Payment TypeIndex=\"0\" Value=\"" +
                     std::to_string(paid < 0 ? value : paid) + "\"/></Payments></Receipt></FiscalDocument>");
}

std::string Init(const std::string &port, size_t padding = 0) {
    return Block("VadrelInit", kUtf8 + "\r\n<Parameters><Parameter Name=\"PortName\" StringValue=\"" + port +
                                   "\"/><Parameter Name=\"Comment\" StringValue=\"" + std::string(padding, 'x') +
                                   "\"/></Parameters>");
}

std::string Hex(uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// A host's directory of its own, with its log and journal.
class HostFiles : public ::testing::Test {
protected:
    void SetUp() override {
        directory_ = (std::filesystem::temp_directory_path() /
                      ("vadrel_tape_index_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                         .string() +
                     "/";
        std::filesystem::remove_all(directory_);
        std::filesystem::create_directories(directory_);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
    std::string Log() const { return directory_ + kExchangeLogFileName; }
    std::string JournalPath() const { return directory_ + kJournalFileName; }
    TapeLocation Location() const { return LocateTape(directory_, directory_); }

    // Appends to the log; answers the write's journal placement.
    Json Write(const std::string &bytes) {
        uint64_t offset = std::filesystem::exists(Log()) ? std::filesystem::file_size(Log()) : 0;
        std::ofstream out(Log(), std::ios::binary | std::ios::app);
        out << bytes;
        return Json{{"offset", offset}, {"length", bytes.size()}, {"file", "f"}, {"hash", Hex(BlockHash(bytes))}};
    }
    void Line(const Json &line) {
        std::ofstream out(JournalPath(), std::ios::binary | std::ios::app);
        out << JsonLine(line) << "\n";
    }
    // Writes the log anew in place: the same file, other bytes.
    void Rewrite(const std::string &bytes) {
        std::fstream out(Log(), std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
        out << bytes;
    }

    std::string directory_;
};

// Every entry as the three tapes show it, numbered.
std::string Shown(uint64_t number, const TapeEntry &entry) {
    return TapeEntryHtml(number, entry) + "\n" + JsonLine(TapeEntryJson(number, entry));
}

std::vector<std::string> WholeRead(const TapeLocation &location) {
    platform::ComponentScope components;
    TapeSource source(location);
    std::vector<std::string> shown;
    std::string error;
    source.ReadToEnd([&](TapeEntry &&entry) { shown.push_back(Shown(shown.size() + 1, entry)); }, error);
    return shown;
}

std::vector<std::string> Indexed(TapeIndex &index, uint64_t budget) {
    platform::ComponentScope components;
    while (!index.Extend(budget, nullptr, nullptr)) {
    }
    IndexStatus status = index.Status();
    std::vector<std::string> shown;
    std::vector<TapeEntry> entries = index.Read(index.Entries(1, status.count));
    for (size_t i = 0; i < entries.size(); ++i) shown.push_back(Shown(i + 1, entries[i]));
    return shown;
}

TEST_F(HostFiles, EveryEntryReadThroughTheIndexIsWhatAWholeReadGives) {
    // A journal line about an earlier log: history.
    Line({{"export", "VadrelFiscalDocument"},
          {"result", 0},
          {"log", Json::array({{{"offset", 0}, {"length", 9}, {"hash", "0123456789abcdef"}}})}});
    Write("stray words before any heading\r\n");
    Line({{"export", "VadrelInit"}, {"device", 1}, {"result", 0}, {"log", Json::array({Write(Init("COM1"))})}});
    Line({{"export", "VadrelGetStatus"}, {"device", 1}, {"result", 0}, {"count", 12}});
    // A receipt failed by a scenario rule, its note in the same write, and a
    // Counters note after it.
    Json request = Write(Receipt("Tea", 300) + Block("Scenario", "line 1 (fiscal RECEIPT #1): fail 202"));
    Json counters = Write(Block("Counters", "The counters could not be saved: disk full"));
    Line({{"export", "VadrelFiscalDocument"},
          {"device", 1},
          {"result", 202},
          {"last_error", {{"code", 202}, {"text", "Device not ready"}}},
          {"log", Json::array({request, counters})}});
    Line({{"export", "VadrelFiscalDocument"},
          {"device", 1},
          {"result", 303},
          {"load_failure", {{"reason", "not well-formed"}, {"size", 9}, {"request", "<Receipt"}}}});
    // Blocks without lines: refused by the tape's own check, damaged, binary,
    // too large, and a driver note of their own.
    Write(Receipt("Bun", 45, 40));
    Write(Block("VadrelFiscalDocument", kUtf8 + "\r\n<FiscalDocument><Receipt>"));
    Write(Block("VadrelFiscalDocument", std::string("\x01\x02 binary", 9)));
    Write(Block("VadrelUnfiscalPrint", std::string(kLargestBlock + 10, 'y')));
    Write(Block("Counters", "The counters were saved, but their directory could not be flushed"));
    // A line whose block someone cut out.
    Line({{"export", "VadrelFiscalDocument"},
          {"result", 0},
          {"log", Json::array({{{"offset", 5}, {"length", 50}, {"hash", "0000000000000001"}}})}});
    // Enough receipts, some with their lines, for the index to be built in many pieces.
    for (int i = 0; i < 4000; ++i) {
        Json placed = Write(Receipt("Item " + std::to_string(i) + " & <more>", 100 + i));
        if (i % 3 == 0)
            Line({{"export", "VadrelFiscalDocument"},
                  {"device", 1},
                  {"result", 0},
                  {"doc_num", i},
                  {"log", Json::array({placed})}});
        if (i % 500 == 0) Line({{"export", "VadrelGetStatus"}, {"device", 1}, {"result", 0}});
    }
    Write(Receipt("Last", 10));
    ASSERT_GT(std::filesystem::file_size(Log()), 2u << 20) << "the log must take several pieces";

    std::vector<std::string> whole = WholeRead(Location());
    ASSERT_GT(whole.size(), 4000u);
    for (uint64_t budget : {uint64_t{1}, UINT64_MAX}) {
        TapeIndex index(Location());
        std::vector<std::string> indexed = Indexed(index, budget);
        ASSERT_EQ(indexed.size(), whole.size()) << "budget " << budget;
        for (size_t i = 0; i < whole.size(); ++i) ASSERT_EQ(indexed[i], whole[i]) << "entry " << i + 1;
        EXPECT_TRUE(index.Status().counted);
    }
}

TEST_F(HostFiles, ALineThatComesFarLaterThanItsBlockJoinsItAllTheSame) {
    // One process logged its receipt first and wrote its line last, after
    // the lines of more log than the index reads the journal ahead.
    Json late = Write(Receipt("Slow process", 777));
    Line({{"export", "VadrelGetStatus"}, {"device", 1}, {"result", 0}});
    for (int i = 0; std::filesystem::file_size(Log()) < kJournalLookahead + (uint64_t{3} << 20); ++i) {
        Line({{"export", "VadrelFiscalDocument"},
              {"device", 1},
              {"result", 0},
              {"log", Json::array({Write(Receipt("Item " + std::to_string(i), i))})}});
        if (i % 1000 == 0) Line({{"export", "VadrelGetStatus"}, {"device", 2}, {"result", 0}});
    }
    Line({{"export", "VadrelFiscalDocument"}, {"device", 1}, {"result", 202}, {"log", Json::array({late})}});
    std::vector<std::string> whole = WholeRead(Location());
    TapeIndex index(Location());
    std::vector<std::string> indexed = Indexed(index, 1);
    ASSERT_EQ(indexed.size(), whole.size());
    for (size_t i = 0; i < whole.size(); ++i) ASSERT_EQ(indexed[i], whole[i]) << "entry " << i + 1;
    auto slow = std::find_if(indexed.begin(), indexed.end(),
                             [](const std::string &shown) { return shown.find("Slow process") != std::string::npos; });
    ASSERT_NE(slow, indexed.end());
    EXPECT_NE(slow->find("FAILED 202"), std::string::npos) << slow->substr(0, 400);
}

TEST_F(HostFiles, TheIndexGrowsWithTheLogAndEmptiesWhenItStartsAgain) {
    platform::ComponentScope components;
    Write(Init("COM1"));
    Write(Receipt("Tea", 300));
    TapeIndex index(Location());
    std::vector<std::pair<uint64_t, std::string>> fresh;
    std::vector<std::string> notes;
    auto onFresh = [&](uint64_t number, JoinedEntry &&entry) {
        fresh.emplace_back(number, TapeEntryHtml(number, index.Understand(std::move(entry))));
    };
    auto onNote = [&](const std::string &message) { notes.push_back(message); };
    ASSERT_TRUE(index.Extend(UINT64_MAX, onFresh, onNote));
    index.KeepText();
    ASSERT_EQ(fresh.size(), 2u);
    EXPECT_EQ(fresh[1].first, 2u);

    Json placed = Write(Receipt("Coffee", 250));
    Line({{"export", "VadrelFiscalDocument"}, {"device", 1}, {"result", 202}, {"log", Json::array({placed})}});
    ASSERT_TRUE(index.Extend(UINT64_MAX, onFresh, onNote));
    ASSERT_EQ(fresh.size(), 3u);
    EXPECT_EQ(fresh[2].first, 3u);
    EXPECT_NE(fresh[2].second.find("Coffee"), std::string::npos);
    EXPECT_NE(fresh[2].second.find("FAILED 202"), std::string::npos) << "the fresh entry has its line";
    EXPECT_EQ(index.Status().count, 3u);
    EXPECT_EQ(TapeEntryHtml(3, index.Read(index.Entries(3, 3)).front()), fresh[2].second);

    std::filesystem::resize_file(Log(), 0);
    ASSERT_TRUE(index.Extend(UINT64_MAX, onFresh, onNote));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("truncated"), std::string::npos);
    EXPECT_EQ(index.Status().count, 0u);
    EXPECT_EQ(index.Status().generation, 1u);
    // The journal is there: a block waits for its line.
    Line({{"export", "VadrelFiscalDocument"},
          {"device", 1},
          {"result", 0},
          {"log", Json::array({Write(Receipt("Milk", 80))})}});
    ASSERT_TRUE(index.Extend(UINT64_MAX, onFresh, onNote));
    EXPECT_EQ(fresh.back().first, 1u);
    EXPECT_NE(fresh.back().second.find("Milk"), std::string::npos);
}

TEST(TapeLog, TheQuickPathFindsTheHeadingsTheLineByLinePathFinds) {
    const std::string log = "VadrelInit " + kRule + "\n<P/>\n" + "a line with its " + kRule + " inside it\r\n" +
                            "Name " + kRule + "-\r\n" + "Bad-Name " + kRule + "\r\n" + std::string(200, 'z') + " " +
                            kRule + "\n" + "X9_y " + kRule + "\r\n" + "text\n\n" + std::string(64, 'A') + " " + kRule +
                            "\r\n" + std::string(65, 'A') + " " + kRule + "\n" + kRule + "\n" + " " + kRule + "\n" +
                            "VadrelProgram " + kRule + "\r\r\n" + "Counters " + kRule + "\n" + "last words\n";
    // One byte at a time goes line by line; whole pieces take the quick path.
    std::vector<TapeBlock> slow;
    std::vector<TapeBlock> quick;
    TapeLogSplitter bytewise;
    for (char c : log) bytewise.Feed(std::string_view(&c, 1), [&](TapeBlock &&block) { slow.push_back(block); });
    bytewise.Finish([&](TapeBlock &&block) { slow.push_back(block); });
    TapeLogSplitter whole;
    whole.Feed(log, [&](TapeBlock &&block) { quick.push_back(block); });
    whole.Finish([&](TapeBlock &&block) { quick.push_back(block); });
    ASSERT_EQ(quick.size(), slow.size());
    std::vector<std::string> names;
    for (size_t i = 0; i < slow.size(); ++i) {
        EXPECT_EQ(quick[i].entryPoint, slow[i].entryPoint) << i;
        EXPECT_EQ(quick[i].line, slow[i].line) << i;
        EXPECT_EQ(quick[i].offset, slow[i].offset) << i;
        EXPECT_EQ(quick[i].heading, slow[i].heading) << i;
        EXPECT_EQ(quick[i].text, slow[i].text) << i;
        names.push_back(slow[i].entryPoint);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"VadrelInit", "X9_y", std::string(64, 'A'), "Counters"}));
    // Without the text, a block still knows where it is.
    TapeLogSplitter placing(false);
    std::vector<TapeBlock> placed;
    placing.Feed(log, [&](TapeBlock &&block) { placed.push_back(block); });
    placing.Finish([&](TapeBlock &&block) { placed.push_back(block); });
    ASSERT_EQ(placed.size(), slow.size());
    for (size_t i = 0; i < slow.size(); ++i) {
        EXPECT_EQ(placed[i].size, slow[i].size) << i;
        EXPECT_EQ(log.substr(placed[i].TextOffset(), placed[i].size), slow[i].text) << i;
    }
}

// One look at the log through a source that keeps everything: the entries'
// HTML and the notes.
struct Look {
    std::vector<std::string> entries;
    std::vector<std::string> notes;
};

Look PollOnce(TapeSource &source) {
    platform::ComponentScope components;
    Look look;
    source.Poll([&](TapeEntry &&entry) { look.entries.push_back(TapeEntryHtml(0, entry)); },
                [&](const std::string &message) { look.notes.push_back(message); });
    return look;
}

TEST_F(HostFiles, AnUnchangedLogIsNotReadAgain) {
    Write(Init("COM1") + Receipt("Tea", 300));
    TapeSource source(Location());
    EXPECT_EQ(PollOnce(source).entries.size(), 2u);
    for (int look = 0; look < 3; ++look) {
        Look again = PollOnce(source);
        EXPECT_TRUE(again.notes.empty()) << again.notes.front();
        EXPECT_TRUE(again.entries.empty()) << "the tape started again on an unchanged log";
    }
    // Its time changed, its bytes did not.
    std::filesystem::last_write_time(Log(), std::filesystem::last_write_time(Log()) + std::chrono::seconds(5));
    Look touched = PollOnce(source);
    EXPECT_TRUE(touched.notes.empty());
    EXPECT_TRUE(touched.entries.empty());
}

TEST_F(HostFiles, ALogRewrittenWithTheSameFirstBytesStartsTheTapeAgain) {
    // The registration fills the first 256 bytes; both logs start with it.
    const std::string init = Init("COM1", 300);
    Write(init + Receipt("Tea", 300));
    TapeSource source(Location());
    ASSERT_EQ(PollOnce(source).entries.size(), 2u);
    // Written again from the top within one look, past where the tape read.
    Rewrite(init + Receipt("Coffee and a croissant", 450) + Receipt("Milk", 80));
    Look look = PollOnce(source);
    ASSERT_EQ(look.notes.size(), 1u) << "a rewritten log must be noticed";
    EXPECT_NE(look.notes[0].find("rewritten"), std::string::npos) << look.notes[0];
    ASSERT_EQ(look.entries.size(), 3u);
    EXPECT_NE(look.entries[1].find("Coffee and a croissant"), std::string::npos);
    EXPECT_NE(look.entries[2].find("Milk"), std::string::npos);
}

TEST_F(HostFiles, ALogRewrittenWithOtherFirstBytesOfTheSameLengthStartsTheTapeAgain) {
    // The end the tape read to is the same in both (a long receipt), only
    // the first bytes differ, not in number.
    std::string longReceipt = Receipt("Long " + std::string(kRewriteCheckBytes * 2, 'n'), 300);
    Write(Init("COM1") + longReceipt);
    TapeSource source(Location());
    ASSERT_EQ(PollOnce(source).entries.size(), 2u);
    Rewrite(Init("COM2") + longReceipt + Receipt("Milk", 80));
    Look look = PollOnce(source);
    ASSERT_EQ(look.notes.size(), 1u) << "the first bytes differ: the log was rewritten";
    EXPECT_NE(look.notes[0].find("rewritten"), std::string::npos) << look.notes[0];
    ASSERT_EQ(look.entries.size(), 3u);
    EXPECT_NE(look.entries[0].find("COM2"), std::string::npos);
}

TEST_F(HostFiles, ADriverNoteAtTheLogsEndIsFollowedLikeAnyBlock) {
    Write(Receipt("Tea", 300));
    TapeSource source(Location());
    ASSERT_EQ(PollOnce(source).entries.size(), 1u);
    // What release writes when the counters are lost: the log's last block.
    Write(Block("Counters", "The counters could not be saved: disk full"));
    Look look = PollOnce(source);
    ASSERT_EQ(look.entries.size(), 1u) << "the note must not wait for a block after it";
    EXPECT_NE(look.entries[0].find("disk full"), std::string::npos) << look.entries[0];
    Write(Block("Scenario", "line 2 (fiscal RECEIPT #1): fail 202"));
    look = PollOnce(source);
    ASSERT_EQ(look.entries.size(), 1u);
    EXPECT_NE(look.entries[0].find("fail 202"), std::string::npos) << look.entries[0];
}

TEST_F(HostFiles, TheTailOfALogStartsAtAHeadingNearItsEnd) {
    for (int i = 0; i < 50; ++i) Write(Receipt("Item " + std::to_string(i), 100 + i));
    Json beforeLast = Write(Receipt("Before last", 999));
    Json last = Write(Receipt("Last", 1));
    // The last call ended first.
    Line({{"export", "VadrelFiscalDocument"}, {"device", 1}, {"result", 0}, {"log", Json::array({last})}});
    Line({{"export", "VadrelFiscalDocument"}, {"device", 1}, {"result", 202}, {"log", Json::array({beforeLast})}});
    TapeStart start = FindTailStart(Location(), 2, uint64_t{1} << 30);
    EXPECT_EQ(start.log, beforeLast["offset"].get<uint64_t>());
    TapeSource tail(Location());
    tail.StartAt(start.log, start.journal);
    Look look = PollOnce(tail);
    ASSERT_EQ(look.entries.size(), 2u);
    EXPECT_NE(look.entries[0].find("Before last"), std::string::npos);
    EXPECT_NE(look.entries[0].find("FAILED 202"), std::string::npos) << look.entries[0];
    EXPECT_NE(look.entries[1].find("Last"), std::string::npos);
    EXPECT_EQ(FindTailStart(Location(), 1000, uint64_t{1} << 30).log, 0u) << "a short log is shown from its top";
}

}  // namespace
}  // namespace vadrel::console
