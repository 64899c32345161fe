/*
 * Checks the history of entered lines, both in memory and in the file shared between runs. Load
 * reads the file and cuts it to the cap, Add puts a line in both places, and SearchBack looks
 * through memory from newest to oldest. The file tests read the file directly beside the History
 * object, because another console may have added lines that this object does not hold. Without a
 * file the history still works for the length of the run.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "prompt/history.h"

namespace vadrel::console {
namespace {

// A history file of its own for each test, in the directory the test runs in.
class HistoryFile : public ::testing::Test {
protected:
    void SetUp() override {
        directory_ = std::filesystem::current_path() /
                     ("history_test_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what a broken-off run left, since an old history file would be loaded as real
        // lines.
        std::filesystem::remove_all(directory_);
        std::filesystem::create_directory(directory_);
        file_ = directory_ / ".vadrel_history";
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }

    // Splits at "\n" only and in binary mode, so a "\r" left in the file would show up at the end
    // of a line and fail the comparison.
    std::vector<std::string> FileLines() const {
        std::ifstream in(file_, std::ios::binary);
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
        return lines;
    }
    void WriteFile(const std::string &text) const { std::ofstream(file_, std::ios::binary) << text; }
    // Counts what is in the directory, so that a temporary file left behind by a rewrite is
    // noticed.
    size_t FilesInDirectory() const {
        size_t count = 0;
        for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(directory_)) ++count;
        return count;
    }

    std::filesystem::path directory_;
    std::filesystem::path file_;
};

std::vector<std::string> Lines(const History &history) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < history.Size(); ++i) lines.push_back(history.At(i));
    return lines;
}

TEST_F(HistoryFile, LinesEnteredInOneRunAreThereInTheNext) {
    {
        History first;
        first.Load(file_);  // no file yet
        EXPECT_EQ(first.Size(), 0u);
        // The line of blanks is not kept, so the second "status 1" directly follows the first and
        // is dropped as a repeat. Three of the five lines remain.
        for (const char *line : {"init 1 params.xml", "status 1", "   ", "status 1", "done 1"}) first.Add(line);
        EXPECT_EQ(Lines(first), (std::vector<std::string>{"init 1 params.xml", "status 1", "done 1"}));
    }
    History second;
    second.Load(file_);
    EXPECT_EQ(Lines(second), (std::vector<std::string>{"init 1 params.xml", "status 1", "done 1"}));
}

TEST_F(HistoryFile, ALongFileIsCutToTheNewestThousandLines) {
    std::ostringstream text;
    // Of 1100 lines the oldest 100 go, so the first one kept is "status 101". The Windows line
    // ends must not become part of the lines.
    for (int i = 1; i <= 1100; ++i) text << "status " << i << "\r\n";
    WriteFile(text.str());
    History history;
    history.Load(file_);
    ASSERT_EQ(history.Size(), kHistoryCap);
    EXPECT_EQ(history.At(0), "status 101");
    EXPECT_EQ(history.At(kHistoryCap - 1), "status 1100");
    // Loading alone has already cut the file, before any line was added.
    std::vector<std::string> lines = FileLines();
    ASSERT_EQ(lines.size(), kHistoryCap);
    EXPECT_EQ(lines.front(), "status 101");
    // Entering more keeps both the memory and the file at the cap.
    history.Add("protocol");
    EXPECT_EQ(history.Size(), kHistoryCap);
    EXPECT_EQ(history.At(0), "status 102");
    lines = FileLines();
    ASSERT_EQ(lines.size(), kHistoryCap);
    EXPECT_EQ(lines.front(), "status 102");
    EXPECT_EQ(lines.back(), "protocol");
    EXPECT_EQ(FilesInDirectory(), 1u);  // no temporary file left beside it
}

TEST_F(HistoryFile, TwoConsolesAtOnceKeepEachOthersLines) {
    // A cap of 4 lets a few lines reach the limit.
    History one(4);
    History two(4);
    one.Load(file_);
    two.Load(file_);
    one.Add("a1");
    two.Add("b1");
    one.Add("a2");
    two.Add("b2");
    EXPECT_EQ(FileLines(), (std::vector<std::string>{"a1", "b1", "a2", "b2"}));
    // The fifth line pushes out a1. This console never loaded b1 and b2, as the file did not exist
    // yet when it started, so rewriting the file from its own memory would lose them.
    one.Add("a3");  // past the cap: the file is cut back, the other's lines kept
    EXPECT_EQ(FileLines(), (std::vector<std::string>{"b1", "a2", "b2", "a3"}));
}

TEST_F(HistoryFile, WithoutAFileTheHistoryLastsTheRun) {
    // The directory is missing too, so the file cannot be created. Neither Load nor Add may fail
    // over this or create the directory.
    std::filesystem::path missing = directory_ / "no-such-directory" / ".vadrel_history";
    History history;
    history.Load(missing);
    history.Add("protocol");
    EXPECT_EQ(Lines(history), (std::vector<std::string>{"protocol"}));
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(History, SearchBackFindsTheNewestLineHoldingTheText) {
    // Load is not called, so this history lives in memory only.
    History history;
    for (const char *line : {"status 1", "protocol", "status 2"}) history.Add(line);
    EXPECT_EQ(history.SearchBack("status", history.Size()), 2u);
    EXPECT_EQ(history.SearchBack("status", 2), 0u);
    EXPECT_EQ(history.SearchBack("", history.Size()), 2u);
    EXPECT_EQ(history.SearchBack("proto", 1), std::nullopt);
    EXPECT_EQ(history.SearchBack("zreport", history.Size()), std::nullopt);
}

}  // namespace
}  // namespace vadrel::console
