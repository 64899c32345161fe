// Searching a host's whole tape through its index: text found as typed,
// however the log or the journal holds it; newest first, a stretch at a
// time, each call saying where the next goes on; and a document's slip
// found by the number the journal gives it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host_directory/host_directory.h"
#include "output/json_text.h"
#include "panel/tape_search.h"
#include "platform/platform.h"
#include "text/block_hash.h"

namespace vadrel::console {
namespace {

// Writes a small exchange log and journal into a temporary directory and checks what the search
// functions answer from an index over them. Call appends one receipt block and the journal line
// that points at it; Index reads both files once, so a test makes its calls before it first asks
// for the index. Slips are numbered from 1 in the order of the calls. The answers are JSON bodies,
// from which Numbers takes the slip numbers in the order given.
std::string Receipt(const std::string &escapedName, int value) {
    return "VadrelFiscalDocument " + std::string(65, '-') +
           "\r\n<?xml version=\"1.0\" encoding =\"utf-8\"?>\r\n<FiscalDocument DocType=\"RECEIPT\"><Receipt><Items>"
           "<Item Name=\"" +
           escapedName + "\" Value=\"" + std::to_string(value) +
           "\"/></Items><Payments><Payment TypeIndex=\"0\" Value=\"" + std::to_string(value) +
           "\"/></Payments></Receipt></FiscalDocument>\r\n\r\n";
}

class Search : public ::testing::Test {
protected:
    // The test's name in the path gives each test a directory of its own. Leftovers of an earlier
    // run are removed first, or their blocks would shift the slip numbers.
    void SetUp() override {
        directory_ = (std::filesystem::temp_directory_path() /
                      ("vadrel_search_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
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
    // A receipt and its journal line; answers nothing.
    void Call(const std::string &escapedName, Json line) {
        const std::string log = directory_ + kExchangeLogFileName;
        const std::string bytes = Receipt(escapedName, 100);
        // The size before the append is where the new block will start; the first call finds no
        // file and takes 0.
        uint64_t offset = std::filesystem::exists(log) ? std::filesystem::file_size(log) : 0;
        // The temporary stream closes at the end of the statement, so file_size in the next call
        // counts these bytes.
        std::ofstream(log, std::ios::binary | std::ios::app) << bytes;
        char hash[17];
        std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(BlockHash(bytes)));
        line["export"] = "VadrelFiscalDocument";
        line["log"] = Json::array({{{"offset", offset}, {"length", bytes.size()}, {"hash", hash}}});
        std::ofstream(directory_ + kJournalFileName, std::ios::binary | std::ios::app) << JsonLine(line) << "\n";
    }
    TapeIndex &Index() {
        if (!index_) {
            index_ = std::make_unique<TapeIndex>(LocateTape(directory_, directory_));
            // Repeats until Extend returns true; the work is in the condition, so the loop needs
            // no body.
            while (!index_->Extend(UINT64_MAX, nullptr, nullptr)) {
            }
        }
        return *index_;
    }
    std::vector<uint64_t> Numbers(const ApiResponse &answer) {
        std::vector<uint64_t> numbers;
        Json parsed = Json::parse(answer.body);
        for (const Json &slip : parsed["slips"]) numbers.push_back(slip["number"].get<uint64_t>());
        return numbers;
    }
    std::string directory_;
    std::unique_ptr<TapeIndex> index_;
    platform::ComponentScope components_;
};

TEST_F(Search, TextIsFoundAsTypedWhateverTheLogOrTheJournalMakesOfIt) {
    Call("Green tea", {{"device", 1}, {"result", 0}, {"doc_num", 1}});
    Call("Milk &amp; honey", {{"device", 1}, {"result", 0}, {"doc_num", 2}});
    Call("Bun", {{"device", 1}, {"result", 202}, {"last_error", {{"code", 202}, {"text", "Device \"not\" ready"}}}});
    Call("Honey &lt;organic&gt;", {{"device", 1}, {"result", 0}, {"doc_num", 3}});
    // The log has the ampersand escaped and the words in other letter case, yet the text as typed
    // finds them. Slip 3 below is found through its journal line, where JSON has escaped the
    // quotes.
    EXPECT_EQ(Numbers(SearchJson(Index(), "MILK & Honey", UINT64_MAX, 20, false)), (std::vector<uint64_t>{2}));
    EXPECT_EQ(Numbers(SearchJson(Index(), "honey", UINT64_MAX, 20, false)), (std::vector<uint64_t>{4, 2}));
    EXPECT_EQ(Numbers(SearchJson(Index(), "<organic>", UINT64_MAX, 20, false)), (std::vector<uint64_t>{4}));
    EXPECT_EQ(Numbers(SearchJson(Index(), "device \"not\" READY", UINT64_MAX, 20, false)), (std::vector<uint64_t>{3}));
    EXPECT_TRUE(Numbers(SearchJson(Index(), "coffee", UINT64_MAX, 20, false)).empty());

    // One at a time, each call saying where the next goes on.
    Json first = Json::parse(SearchJson(Index(), "honey", UINT64_MAX, 1, false).body);
    ASSERT_EQ(first["slips"].size(), 1u);
    EXPECT_EQ(first["slips"][0]["number"], 4);
    EXPECT_EQ(first["next"], 4) << "the next call looks below it";
    EXPECT_NE(first["slips"][0]["html"].get<std::string>().find("Honey &lt;organic&gt;"), std::string::npos);
    // The bound is exclusive: passing 4 looks at 3 and below, which finds slip 2, and the call
    // after it has slip 1 alone left to search.
    Json second = Json::parse(SearchJson(Index(), "honey", first["next"].get<uint64_t>(), 1, false).body);
    EXPECT_EQ(Numbers({200, JsonLine(second)}), (std::vector<uint64_t>{2}));
    Json third = Json::parse(SearchJson(Index(), "honey", second["next"].get<uint64_t>(), 1, false).body);
    EXPECT_TRUE(third["slips"].empty());
    EXPECT_EQ(third["next"], 0) << "the top was reached";
    EXPECT_EQ(third["searched"], 1);

    // A call reads no more than its limit, and says where it stopped.
    TapeScan scan = ScanTape(Index(), UINT64_MAX, 20, 1, [](std::string_view, std::string_view) { return false; });
    // The matcher turns everything down, so the limit of one ends the scan and not the 20 wanted:
    // slip 4 was read, and the next scan would begin below it.
    EXPECT_EQ(scan.searched, 1u);
    EXPECT_EQ(scan.next, 4u);
}

TEST_F(Search, ADocumentsSlipIsFoundByTheNumberTheJournalGivesIt) {
    Call("Tea", {{"device", 1}, {"result", 0}, {"doc_num", 5}});
    Call("Coffee", {{"device", 2}, {"result", 0}, {"doc_num", 5}});
    Call("Water", {{"device", 1}, {"result", 0}, {"doc_num", 55}});
    Call("Juice", {{"device", 1}, {"result", 0}, {"receipt_num", 5}});
    // Document numbers repeat between devices, so slips 1 and 2 both match. The number is compared
    // whole, which keeps out 55, and a receipt number of 5 does not count.
    EXPECT_EQ(Numbers(FindDocumentJson(Index(), 5, std::nullopt, UINT64_MAX, 20, false)),
              (std::vector<uint64_t>{2, 1}));
    // With true as the last argument the slips come as structured documents, their number under
    // "slip" and not under "number".
    ApiResponse onDevice = FindDocumentJson(Index(), 5, 2, UINT64_MAX, 20, true);
    ASSERT_EQ(onDevice.status, 200);
    Json found = Json::parse(onDevice.body);
    ASSERT_EQ(found["slips"].size(), 1u);
    EXPECT_EQ(found["slips"][0]["slip"], 2);
    EXPECT_EQ(found["slips"][0]["document"]["items"][0]["name"], "Coffee");
    EXPECT_EQ(FindDocumentJson(Index(), 6, std::nullopt, UINT64_MAX, 20, false).status, 404);
    // Document 55 exists, but on device 1. No match is a 404 here, where a text search answers
    // with an empty list.
    EXPECT_EQ(FindDocumentJson(Index(), 55, 2, UINT64_MAX, 20, false).status, 404);
}

}  // namespace
}  // namespace vadrel::console
