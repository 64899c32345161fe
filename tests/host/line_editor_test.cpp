#include <gtest/gtest.h>

#include <string>

#include "line_editor.h"

namespace vadrel::host {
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

INSTANTIATE_TEST_SUITE_P(
    Table, Editing,
    ::testing::Values(EditCase{"abc", "abc", 3},
                      EditCase{"abc\x1b[D\x1b[DX", "aXbc", 2},           // Left, Left, insert
                      EditCase{"abc\x1b[D\x1b[D\x1b[C", "abc", 2},       // Right
                      EditCase{"abc\x01X", "Xabc", 1},                   // Ctrl-A
                      EditCase{"abc\x01\x05X", "abcX", 4},               // Ctrl-E
                      EditCase{"ab\x1bOHc", "cab", 1},                   // Home as SS3
                      EditCase{"ab\x1b[1~c\x1b[4~d", "cabd", 4},         // Home and End as CSI ~
                      EditCase{"abc\x1b[H\x1b[3~", "bc", 0},             // Delete
                      EditCase{"abc\x7f", "ab", 2},                      // Backspace
                      EditCase{"abc\x08\x08\x08\x08", "", 0},            // more Backspace than text
                      EditCase{"hello world\x17", "hello ", 6},          // Ctrl-W
                      EditCase{"abc\x1b[D\x0b", "ab", 2},                // Ctrl-K
                      EditCase{"abc\x1b[D\x15", "c", 0},                 // Ctrl-U
                      EditCase{"ab\x1b[Ac\x1b[B", "abc", 3},             // Up and Down: no history
                      EditCase{"a\tb", "a b", 3},                        // Tab is a blank
                      EditCase{"ab\x02\x04", "a", 1},                    // Ctrl-B, then Ctrl-D deletes
                      EditCase{"\xd0\xb6x\x1b[D\x7f", "x", 0},           // a two-byte character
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
    EXPECT_EQ(editor.Feed(0x04), LineEditor::Step::EndOfInput);
}

TEST(Editing, RedrawPutsTheCursorBackOverTheRestOfTheLine) {
    LineEditor editor;
    for (char key : std::string("a\xd0\xb6" "c\x1b[D\x1b[D")) editor.Feed(static_cast<unsigned char>(key));
    EXPECT_EQ(editor.Redraw("> "), "\r> a\xd0\xb6" "c\x1b[K\x1b[2D");
    editor.Feed(0x05);
    EXPECT_EQ(editor.Redraw("> "), "\r> a\xd0\xb6" "c\x1b[K");
}

}  // namespace
}  // namespace vadrel::host
