// Draws the prompt and the line being edited on a terminal, wrapped over as
// many rows as it needs, and redraws it in place at every key: it remembers on
// which row of the drawing it left the cursor, goes back to the first row and
// clears from there down, so a line wider than the terminal never leaves a
// copy of itself behind. It only writes escape sequences; the terminal is the
// caller's.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vadrel::console {

class LineDisplay {
public:
    // What moves from the last drawing to this one: the prompt and the line
    // at `columns` columns, the cursor before the byte `cursor` of the line.
    std::string Draw(std::string_view prompt, std::string_view line, size_t cursor, int columns);

    // What moves the cursor below the last drawing, onto a fresh row where
    // output may follow, after writing `mark` at the end of the line; the
    // next Draw starts a new drawing there.
    std::string Leave(std::string_view mark = {});

    // The number of rows that the last drawing took.
    int Rows() const { return rows_; }

private:
    bool drawn_ = false;
    int columns_ = 0;
    int cursorRow_ = 0;         // the cursor's row, counted from the prompt's
    size_t cursorCells_ = 0;    // cells before the cursor
    int endRow_ = 0;            // the row where the line ends
    int endColumn_ = 0;         // and the column after its last character
    bool freshEndRow_ = false;  // the line filled its last row, the cursor went on to the next
    int rows_ = 0;
};

// Words laid out in columns across `columns` cells, each row ended by CR LF.
std::string ListingText(const std::vector<std::string> &words, int columns);

// The number of terminal cells that UTF-8 text takes: one a character.
size_t Cells(std::string_view text);

}  // namespace vadrel::console
