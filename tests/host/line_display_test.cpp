#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prompt/line_display.h"

namespace vadrel::console {
namespace {

// Just enough of a VT terminal to watch the display: characters with
// automatic wrapping (the cursor waits at the last column until the next
// character), CR, LF, cursor up, down and right, and clearing to the end of
// the screen or the row. The screen grows downwards instead of scrolling.
class Screen {
public:
    explicit Screen(int columns) : columns_(columns) { rows_.emplace_back(); }

    void Feed(const std::string &bytes) {
        for (size_t i = 0; i < bytes.size();) {
            unsigned char c = static_cast<unsigned char>(bytes[i]);
            if (c == 0x1b) {
                size_t end = bytes.find_first_of("ABCDJK", i + 2);
                ASSERT_NE(end, std::string::npos) << "a sequence the display should not send";
                std::string number = bytes.substr(i + 2, end - i - 2);
                int n = number.empty() ? 1 : std::stoi(number);
                Sequence(bytes[end], n);
                i = end + 1;
            } else if (c == '\r') {
                column_ = 0, waiting_ = false, ++i;
            } else if (c == '\n') {
                Down(1), waiting_ = false, ++i;
            } else {
                size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
                Put(bytes.substr(i, length));
                i += length;
            }
        }
    }

    // A row's text without its trailing blanks.
    std::string Row(int row) const {
        if (row >= static_cast<int>(rows_.size())) return "";
        std::string text;
        size_t last = 0;
        const std::vector<std::string> &cells = rows_[row];
        for (size_t i = 0; i < cells.size(); ++i) {
            if (cells[i] != " " && !cells[i].empty()) last = i + 1;
        }
        for (size_t i = 0; i < last; ++i) text += cells[i].empty() ? " " : cells[i];
        return text;
    }
    int Rows() const { return static_cast<int>(rows_.size()); }
    int CursorRow() const { return row_; }
    int CursorColumn() const { return column_; }

    // A terminal that does not rewrap its rows: a narrower one cuts them.
    void Resize(int columns) {
        columns_ = columns;
        for (auto &cells : rows_) {
            if (static_cast<int>(cells.size()) > columns) cells.resize(columns);
        }
        if (column_ >= columns) column_ = columns - 1;
        waiting_ = false;
    }

    void Print(const std::string &text) { Feed(text + "\r\n"); }

private:
    void Sequence(char final, int n) {
        waiting_ = false;
        switch (final) {
        case 'A':
            row_ = std::max(0, row_ - n);
            break;
        case 'B':
            Down(n);
            break;
        case 'C':
            column_ = std::min(columns_ - 1, column_ + n);
            break;
        case 'D':
            column_ = std::max(0, column_ - n);
            break;
        case 'J':
            rows_.resize(row_ + 1);
            if (static_cast<int>(rows_[row_].size()) > column_) rows_[row_].resize(column_);
            break;
        case 'K':
            if (static_cast<int>(rows_[row_].size()) > column_) rows_[row_].resize(column_);
            break;
        }
    }
    void Down(int n) {
        row_ += n;
        while (static_cast<int>(rows_.size()) <= row_) rows_.emplace_back();
    }
    void Put(const std::string &cell) {
        if (waiting_) {
            column_ = 0;
            Down(1);
            waiting_ = false;
        }
        std::vector<std::string> &cells = rows_[row_];
        if (static_cast<int>(cells.size()) <= column_) cells.resize(column_ + 1, " ");
        cells[column_] = cell;
        if (column_ == columns_ - 1) {
            waiting_ = true;
        } else {
            ++column_;
        }
    }

    int columns_;
    std::vector<std::vector<std::string>> rows_;
    int row_ = 0;
    int column_ = 0;
    bool waiting_ = false;
};

// Text wrapped at `columns`, each row as the screen shows it, without
// trailing blanks.
std::vector<std::string> WrappedRows(const std::string &text, int columns) {
    std::vector<std::string> rows;
    std::string row;
    size_t cells = 0;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        row += text.substr(i, length);
        i += length;
        if (++cells % columns == 0) {
            rows.push_back(row);
            row.clear();
        }
    }
    rows.push_back(row);
    for (std::string &each : rows) {
        while (!each.empty() && each.back() == ' ') each.pop_back();
    }
    return rows;
}

// The screen from `top` down holds the prompt and the line exactly once,
// wrapped at `columns`, and the cursor sits on the character at `cursor`.
void ExpectDrawn(const Screen &screen, int top, const std::string &text, size_t cursorCells, int columns) {
    std::vector<std::string> expected = WrappedRows(text, columns);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(screen.Row(top + static_cast<int>(i)), expected[i]) << "row " << i;
    for (int i = top + static_cast<int>(expected.size()); i < screen.Rows(); ++i)
        EXPECT_EQ(screen.Row(i), "") << "row " << i;
    EXPECT_EQ(screen.CursorRow(), top + static_cast<int>(cursorCells) / columns);
    EXPECT_EQ(screen.CursorColumn(), static_cast<int>(cursorCells) % columns);
}

std::string Letters(size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += static_cast<char>('a' + i % 26);
    return text;
}

struct TypingCase {
    int columns;
    size_t length;
};

class TypingALongLine : public ::testing::TestWithParam<TypingCase> {};

// Typed key by key, then edited in the middle, the line is always on the
// screen once, the output above it untouched: no copies pile up.
TEST_P(TypingALongLine, LeavesOneCopyOnTheScreen) {
    const TypingCase &c = GetParam();
    Screen screen(c.columns);
    screen.Print("earlier output");
    const int top = screen.CursorRow();
    std::vector<std::string> earlier;
    for (int row = 0; row < top; ++row) earlier.push_back(screen.Row(row));
    const std::string prompt = "vadrel> ";
    LineDisplay display;
    std::string line;
    for (size_t i = 0; i < c.length; ++i) {
        line += Letters(c.length)[i];
        screen.Feed(display.Draw(prompt, line, line.size(), c.columns));
        ExpectDrawn(screen, top, prompt + line, prompt.size() + line.size(), c.columns);
        if (HasFailure()) return;
    }
    for (size_t cursor = line.size(); cursor-- > 0;) {
        screen.Feed(display.Draw(prompt, line, cursor, c.columns));
        ExpectDrawn(screen, top, prompt + line, prompt.size() + cursor, c.columns);
        if (HasFailure()) return;
    }
    // Deleting from the middle shortens the drawing: the rows it gave up are cleared.
    while (line.size() > 3) {
        line.erase(2, 1);
        screen.Feed(display.Draw(prompt, line, 2, c.columns));
        ExpectDrawn(screen, top, prompt + line, prompt.size() + 2, c.columns);
        if (HasFailure()) return;
    }
    for (int row = 0; row < top; ++row) EXPECT_EQ(screen.Row(row), earlier[row]);
    // Leaving puts the cursor on the row under the line, whatever row it was on.
    screen.Feed(display.Leave("^C"));
    std::vector<std::string> left;
    for (int row = top; row < screen.CursorRow(); ++row) left.push_back(screen.Row(row));
    std::vector<std::string> wanted = WrappedRows(prompt + line + "^C", c.columns);
    if (wanted.back().empty()) wanted.pop_back();  // a mark that fills its row: the cursor is on the next
    EXPECT_EQ(left, wanted);
    EXPECT_EQ(screen.Row(screen.CursorRow()), "");
    EXPECT_EQ(screen.CursorColumn(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, TypingALongLine,
                         ::testing::Values(TypingCase{40, 200}, TypingCase{10, 45}, TypingCase{8, 30}, TypingCase{1, 6},
                                           TypingCase{80, 20}));

TEST(LineDisplay, CharactersOfSeveralBytesTakeOneCellEach) {
    Screen screen(10);
    LineDisplay display;
    std::string line = "\xd0\xa7\xd0\xb0\xd0\xb9 tea \xd1\x87\xd0\xb0\xd0\xb9";  // 11 characters
    screen.Feed(display.Draw("> ", line, 2, 10));
    ExpectDrawn(screen, 0, "> " + line, 3, 10);
    screen.Feed(display.Draw("> ", line, line.size(), 10));
    ExpectDrawn(screen, 0, "> " + line, 13, 10);
}

TEST(LineDisplay, LeavingALineThatFillsItsLastRowAddsNoEmptyRow) {
    for (size_t cursor : {size_t{0}, size_t{12}}) {
        Screen screen(10);
        LineDisplay display;
        std::string line = Letters(12);  // with the prompt: exactly two rows
        screen.Feed(display.Draw("vadrel> ", line, cursor, 10));
        screen.Feed(display.Leave());
        EXPECT_EQ(screen.CursorRow(), 2) << cursor;
        EXPECT_EQ(screen.CursorColumn(), 0) << cursor;
        EXPECT_EQ(screen.Row(1), "cdefghijkl") << cursor;
        EXPECT_EQ(screen.Rows(), 3) << cursor;
    }
}

TEST(LineDisplay, ANarrowerTerminalGetsTheLineRedrawnOnceWithNothingAboveLost) {
    Screen screen(40);
    screen.Print("earlier output");
    LineDisplay display;
    std::string line = Letters(200);
    screen.Feed(display.Draw("vadrel> ", line, 100, 40));
    screen.Resize(25);
    screen.Feed(display.Draw("vadrel> ", line, 100, 25));
    ExpectDrawn(screen, 1, "vadrel> " + line, 108, 25);
    EXPECT_EQ(screen.Row(0), "earlier output");
}

TEST(LineDisplay, AWiderTerminalNeverClearsOutputAboveThePrompt) {
    Screen screen(20);
    screen.Print("earlier output");
    LineDisplay display;
    std::string line = Letters(100);
    screen.Feed(display.Draw("vadrel> ", line, 100, 20));
    // Rows kept as they were, as a terminal that does not rewrap keeps them.
    screen.Resize(60);
    screen.Feed(display.Draw("vadrel> ", line, 100, 60));
    EXPECT_EQ(screen.Row(0), "earlier output");
}

TEST(ListingText, ListsDownTheColumnsWithinTheWidth) {
    EXPECT_EQ(ListingText({"display", "done", "drawer"}, 80), "display  done     drawer\r\n");
    EXPECT_EQ(ListingText({"a", "b", "c", "d", "e"}, 7), "a  d\r\nb  e\r\nc\r\n");
    EXPECT_EQ(ListingText({"longer-than-the-row"}, 5), "longer-than-the-row\r\n");
}

}  // namespace
}  // namespace vadrel::console
