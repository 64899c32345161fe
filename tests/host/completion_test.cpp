/*
 * Checks what the console offers to complete a script line with, and that what it offers fits the
 * script language. Complete gets the line, the cursor's offset and a function that lists a
 * directory, so most tests here hand in a lister of their own and need no files. The offered words
 * are put back into the line and run through the real script parser, which keeps the two from
 * drifting apart. The last test uses ListDirectory on a real directory, first alone and then
 * through Complete.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "prompt/completion.h"
#include "script/script_parser.h"

namespace vadrel::console {
namespace {

std::vector<std::string> Texts(const Completion &completion) {
    std::vector<std::string> texts;
    for (const CompletionCandidate &candidate : completion.candidates) texts.push_back(candidate.text);
    return texts;
}

// Finds no files, so whatever is offered comes from the language's words alone.
std::vector<std::string> NoFiles(const std::string &) { return {}; }

// The words are compared in order as well, so a new statement must be added at its alphabetical
// place.
TEST(Completion, OffersEveryStatementWordOnAnEmptyLine) {
    Completion completion = Complete("", 0, NoFiles);
    EXPECT_EQ(Texts(completion), (std::vector<std::string>{"counters", "display", "done", "drawer", "expect", "fault",
                                                           "fiscal", "init", "lasterror", "options", "program",
                                                           "protocol", "status", "unfiscal", "zreport"}));
}

// Every word offered is one the script language takes in that place: a line
// finished with it never names it as the fault.
struct PlaceCase {
    std::string typed;  // the line up to the word completed
    std::string after;  // what finishes the line
};

class WordsOffered : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(WordsOffered, AreTakenByTheScriptParser) {
    const PlaceCase &c = GetParam();
    Completion completion = Complete(c.typed, c.typed.size(), NoFiles);
    // Without this check a place that offers nothing would pass, as the loop below would not run.
    ASSERT_FALSE(completion.candidates.empty()) << c.typed;
    ParseContext context;
    // Every path counts as a regular file, so the parser's answer does not depend on the disk.
    context.isRegularFile = [](const std::string &) { return true; };
    for (const CompletionCandidate &candidate : completion.candidates) {
        std::string line = c.typed + candidate.text + c.after;
        LineResult result = ParseLine(line, 1, context);
        // The finished line may still be refused for another reason, such as a missing argument.
        // Only an error that quotes the offered word counts against it.
        EXPECT_EQ(result.error.find("'" + candidate.text + "'"), std::string::npos) << line << ": " << result.error;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, WordsOffered,
                         ::testing::Values(PlaceCase{"", ""}, PlaceCase{"status 1 ", ""}, PlaceCase{"counters ", ""},
                                           PlaceCase{"fault ", ""}, PlaceCase{"expect ", " 1"},
                                           PlaceCase{"expect event ", ""}, PlaceCase{"expect status ", " 1"},
                                           PlaceCase{"expect option ", " 1"}));

TEST(Completion, RequestFilesComeFromTheDirectoryTyped) {
    std::vector<std::string> asked;
    DirectoryLister list = [&](const std::string &directory) {
        asked.push_back(directory);
        return std::vector<std::string>{"receipt.xml", "refund.xml", "sub/"};
    };
    // The cursor stands at the end, offset 20. The word to replace starts at 9, after "fiscal 1 ",
    // and splits into the directory "requests/" and the beginning "re". That drops "sub/", and the
    // two names left share nothing beyond "re".
    Completion completion = Complete("fiscal 1 requests/re", 20, list);
    EXPECT_EQ(asked, std::vector<std::string>{"requests/"});
    EXPECT_EQ(completion.start, 9u);
    EXPECT_EQ(Texts(completion), (std::vector<std::string>{"requests/receipt.xml", "requests/refund.xml"}));
    EXPECT_EQ(CommonStart(completion.candidates), "requests/re");
    // Where a request cannot stand, the directory is not even read.
    asked.clear();
    // The cursor is again at the end of each line: after a device number of status, after a
    // request already given as XML, and inside an open quotation.
    Complete("status 1 re", 11, list);
    Complete("fiscal 1 <FiscalDocument/> re", 29, list);
    Complete("fault 202 \"Device re", 20, list);
    EXPECT_TRUE(asked.empty());
}

TEST(Completion, CommonStartNeverEndsInsideACharacter) {
    // Both names begin with the bytes d1 87 d0, but d0 only opens a two-byte UTF-8 character whose
    // second byte differs. The common start must step back to d1 87, or half a character would
    // land in the line.
    std::vector<CompletionCandidate> candidates = {{"\xd1\x87\xd0\xb0\xd0\xb9.xml", ""}, {"\xd1\x87\xd0\xb5.xml", ""}};
    EXPECT_EQ(CommonStart(candidates), "\xd1\x87");
}

TEST(Completion, ListDirectoryReadsTheFileSystem) {
    std::filesystem::path directory = std::filesystem::current_path() / "completion_test_directory";
    // A run that was broken off may have left the directory behind with other contents.
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory / "inner");
    std::ofstream(directory / "receipt.xml") << "<x/>";
    std::vector<std::string> names = ListDirectory("completion_test_directory/");
    // The file system gives its entries in no fixed order. Directories are told from files by the
    // slash at their end.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"inner/", "receipt.xml"}));
    EXPECT_TRUE(ListDirectory("completion_test_directory/no-such/").empty());
    Completion completion = Complete("init 1 completion_test_directory/r", 34, ListDirectory);
    EXPECT_EQ(Texts(completion), std::vector<std::string>{"completion_test_directory/receipt.xml"});
    std::filesystem::remove_all(directory);
}

}  // namespace
}  // namespace vadrel::console
