#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prompt/line_editor.h"

namespace vadrel::console {
namespace {

struct EditCase {
    std::string keys;
    std::string line;
    size_t cursor;
};

class Editing : public ::testing::TestWithParam<EditCase> {};

TEST_P(Editing, KeysEditTheLine) {
    const EditCase &c = GetParam();
    LineEditor editor;
    for (char key : c.keys) {
        EXPECT_EQ(editor.Feed(static_cast<unsigned char>(key)), LineEditor::Step::Editing);
    }
    EXPECT_EQ(editor.Line(), c.line);
    EXPECT_EQ(editor.Cursor(), c.cursor);
}

INSTANTIATE_TEST_SUITE_P(Table, Editing,
                         ::testing::Values(EditCase{"abc", "abc", 3},
                                           EditCase{"abc\x1b[D\x1b[DX", "aXbc", 2},      // Left, Left, insert
                                           EditCase{"abc\x1b[D\x1b[D\x1b[C", "abc", 2},  // Right
                                           EditCase{"abc\x01X", "Xabc", 1},              // Ctrl-A
                                           EditCase{"abc\x01\x05X", "abcX", 4},          // Ctrl-E
                                           EditCase{"ab\x1bOHc", "cab", 1},              // Home as SS3
                                           EditCase{"ab\x1b[1~c\x1b[4~d", "cabd", 4},    // Home and End as CSI ~
                                           EditCase{"abc\x1b[H\x1b[3~", "bc", 0},        // Delete
                                           EditCase{"abc\x7f", "ab", 2},                 // Backspace
                                           EditCase{"abc\x08\x08\x08\x08", "", 0},       // more Backspace than text
                                           EditCase{"hello world\x17", "hello ", 6},     // Ctrl-W
                                           EditCase{"abc\x1b[D\x0b", "ab", 2},           // Ctrl-K
                                           EditCase{"abc\x1b[D\x15", "c", 0},            // Ctrl-U
                                           EditCase{"ab\x1b[Ac\x1b[B", "abc", 3},  // Up and Down without a history
                                           EditCase{"a\tb", "a b", 3},             // Tab without a completer is a blank
                                           EditCase{"ab\x12"
                                                    "c",
                                                    "abc", 3},                       // Ctrl-R without a history
                                           EditCase{"ab\x02\x04", "a", 1},           // Ctrl-B, then Ctrl-D deletes
                                           EditCase{"\xd0\xb6x\x1b[D\x7f", "x", 0},  // a two-byte character
                                           EditCase{"\xd0\xb6\x1b[D\x1b[C", "\xd0\xb6", 2}));

TEST(Editing, EnterSubmitsAndTheNextKeyStartsAFreshLine) {
    LineEditor editor;
    for (char key : std::string("status 1")) editor.Feed(static_cast<unsigned char>(key));
    EXPECT_EQ(editor.Feed('\r'), LineEditor::Step::Submitted);
    EXPECT_EQ(editor.Line(), "status 1");
    editor.Feed('x');
    EXPECT_EQ(editor.Line(), "x");
}

TEST(Editing, CtrlCDropsTheLineAndCtrlDOnAnEmptyLineEndsInput) {
    LineEditor editor;
    editor.Feed('a');
    EXPECT_EQ(editor.Feed(0x03), LineEditor::Step::Cancelled);
    EXPECT_EQ(editor.Line(), "");  // a redraw before the next key shows no dropped line
    EXPECT_EQ(editor.Feed(0x04), LineEditor::Step::EndOfInput);
}

// Keys typed into an editor with a history and the console's completer over a
// made-up current directory.
struct Typed {
    LineEditor::Step last = LineEditor::Step::Editing;
    std::string line;
    size_t cursor = 0;
    std::vector<std::string> listing;
    bool searching = false;
};

std::vector<std::string> MadeUpDirectory(const std::string &directory) {
    if (directory.empty()) return {"receipt.xml", "reports/", "refund.xml", ".hidden.xml", "my receipt.xml"};
    if (directory == "reports/") return {"z.xml"};
    return {};
}

Typed Type(const std::string &keys, History &history) {
    LineEditor editor(&history,
                      [](std::string_view line, size_t cursor) { return Complete(line, cursor, MadeUpDirectory); });
    Typed typed;
    for (char key : keys) typed.last = editor.Feed(static_cast<unsigned char>(key));
    typed.line = editor.Line();
    typed.cursor = editor.Cursor();
    typed.listing = editor.Listing();
    typed.searching = editor.Searching();
    return typed;
}

struct HistoryCase {
    std::string keys;
    std::string line;
    size_t cursor;
    bool searching;
};

class WithHistory : public ::testing::TestWithParam<HistoryCase> {};

TEST_P(WithHistory, ArrowsAndCtrlRBringBackEarlierLines) {
    const HistoryCase &c = GetParam();
    History history;
    for (const char *line : {"status 1", "protocol", "done 1"}) history.Add(line);
    Typed typed = Type(c.keys, history);
    EXPECT_EQ(typed.last, LineEditor::Step::Editing);
    EXPECT_EQ(typed.line, c.line);
    EXPECT_EQ(typed.cursor, c.cursor);
    EXPECT_EQ(typed.searching, c.searching);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WithHistory,
    ::testing::Values(HistoryCase{"\x1b[A", "done 1", 6, false},                      // Up: the newest line
                      HistoryCase{"\x1b[A\x1b[A", "protocol", 8, false},              // older
                      HistoryCase{"\x1b[A\x1b[A\x1b[A\x1b[A", "status 1", 8, false},  // stops at the oldest
                      HistoryCase{"\x1b[A\x1b[A\x1b[B", "done 1", 6, false},          // Down: newer again
                      HistoryCase{"dra\x1b[A\x1b[A\x1b[B\x1b[B", "dra", 3, false},    // back to the line being typed
                      HistoryCase{"\x1bOA\x10\x0e", "done 1", 6, false},              // SS3 Up, Ctrl-P, Ctrl-N
                      HistoryCase{"\x1b[A!", "done 1!", 7, false},                    // a line brought back is edited
                      HistoryCase{"x\x1b[B", "x", 1, false},                          // Down with nothing newer
                      HistoryCase{"\x12st", "status 1", 0, true},                     // Ctrl-R finds the newest holder
                      HistoryCase{"\x12o", "done 1", 1, true},
                      HistoryCase{"\x12o\x12", "protocol", 2, true},       // Ctrl-R again: an older one
                      HistoryCase{"\x12o\x12\x12", "protocol", 2, true},   // none older: the last found stays
                      HistoryCase{"\x12prx\x7f", "protocol", 0, true},     // Backspace takes back a character
                      HistoryCase{"xy\x01\x12zz\x07", "xy", 0, false},     // Ctrl-G: the line as it was
                      HistoryCase{"\x12st\x05!", "status 1!", 9, false},   // another key edits the line found
                      HistoryCase{"\x12pro\x1b[C", "protocol", 1, false},  // even an escape sequence
                      HistoryCase{"\x12"
                                  "do\x1b[A",
                                  "protocol", 8, false}));  // Up goes on from the line found

TEST(WithHistory, EnterAddsTheLineAndCtrlRRunsTheLineFound) {
    History history;
    EXPECT_EQ(Type("status 1\r", history).last, LineEditor::Step::Submitted);
    EXPECT_EQ(Type("protocol\r", history).last, LineEditor::Step::Submitted);
    Typed typed = Type("\x12stat\r", history);
    EXPECT_EQ(typed.last, LineEditor::Step::Submitted);
    EXPECT_EQ(typed.line, "status 1");
    ASSERT_EQ(history.Size(), 3u);
    EXPECT_EQ(history.At(2), "status 1");
    // Ctrl-C during a search drops the line.
    EXPECT_EQ(Type("\x12pro\x03", history).last, LineEditor::Step::Cancelled);
    EXPECT_EQ(history.Size(), 3u);
}

struct TabCase {
    std::string keys;
    std::string line;
    size_t cursor;
    std::vector<std::string> listing;  // when Tab lists the candidates
};

class TabCompletion : public ::testing::TestWithParam<TabCase> {};

TEST_P(TabCompletion, CompletesWordsAndFileNames) {
    const TabCase &c = GetParam();
    History history;
    Typed typed = Type(c.keys, history);
    EXPECT_EQ(typed.line, c.line);
    EXPECT_EQ(typed.cursor, c.cursor);
    EXPECT_EQ(typed.listing, c.listing);
    EXPECT_EQ(typed.last, c.listing.empty() ? LineEditor::Step::Editing : LineEditor::Step::Listing);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TabCompletion,
    ::testing::Values(TabCase{"fi\t", "fiscal ", 7, {}}, TabCase{"FI\t", "fiscal ", 7, {}},
                      TabCase{"di\t", "display ", 8, {}}, TabCase{"d\t", "d", 1, {"display", "done", "drawer"}},
                      TabCase{"co\t", "counters ", 9, {}}, TabCase{"counters \t", "counters clear ", 15, {}},
                      TabCase{"xyz\t", "xyz", 3, {}}, TabCase{"status 1 g\t", "status 1 general ", 17, {}},
                      TabCase{"expect ev\t", "expect event ", 13, {}},
                      TabCase{"expect event in\t", "expect event initializ", 22, {}},
                      TabCase{"expect status sh\t", "expect status shift", 19, {}},
                      TabCase{"expect option d\t", "expect option description ", 26, {}},
                      TabCase{"fiscal 1 rec\t", "fiscal 1 receipt.xml ", 21, {}},
                      TabCase{"fiscal 1 re\t", "fiscal 1 re", 11, {"receipt.xml", "refund.xml", "reports/"}},
                      TabCase{"init 1 rep\t", "init 1 reports/", 15, {}},
                      TabCase{"init 1 rep\t\t", "init 1 reports/z.xml ", 21, {}},
                      TabCase{"init 1 my\t", "init 1 \"my receipt.xml\" ", 24, {}},
                      TabCase{"fiscal 1 .h\t", "fiscal 1 .hidden.xml ", 21, {}},
                      TabCase{"fiscal 1 <re\t", "fiscal 1 <re", 12, {}},   // inline XML
                      TabCase{"fiscal rec\t", "fiscal rec", 10, {}},       // the device number goes first
                      TabCase{"fi 1\x01\x06\x06\t", "fiscal 1", 6, {}}));  // in the middle of the line

}  // namespace
}  // namespace vadrel::console
