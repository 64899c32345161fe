#include "prompt/line_display.h"

#include <algorithm>

namespace vadrel::console {
namespace {

std::string Move(int count, char direction) {
    if (count <= 0) return {};
    return "\x1b[" + std::to_string(count) + direction;
}

}  // namespace

size_t Cells(std::string_view text) {
    size_t count = 0;
    for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

std::string ListingText(const std::vector<std::string> &words, int columns) {
    size_t widest = 0;
    for (const std::string &word : words) widest = std::max(widest, Cells(word));
    size_t cell = widest + 2;
    size_t perRow = std::max<size_t>(1, static_cast<size_t>(std::max(columns, 1)) / cell);
    size_t rows = (words.size() + perRow - 1) / perRow;
    std::string out;
    // Down the columns, as ls lists, so that neighbours in order stay close.
    for (size_t row = 0; row < rows; ++row) {
        for (size_t column = 0; column < perRow; ++column) {
            size_t index = column * rows + row;
            if (index >= words.size()) break;
            const std::string &word = words[index];
            out += word;
            bool last = column + 1 == perRow || (column + 1) * rows + row >= words.size();
            if (!last) out.append(cell - Cells(word), ' ');
        }
        out += "\r\n";
    }
    return out;
}

std::string LineDisplay::Draw(std::string_view prompt, std::string_view line, size_t cursor, int columns) {
    if (columns < 1) columns = 1;
    std::string out;
    if (drawn_) {
        int up = cursorRow_;
        if (columns != columns_) {
            // The terminal was resized. One that rewraps its rows has put the
            // cursor on the row its cell falls on at the new width; one that
            // does not has left it on its old row. Going up the lesser of the
            // two never clears output above the prompt.
            up = std::min(up, static_cast<int>(cursorCells_ / static_cast<size_t>(columns)));
        }
        out += Move(up, 'A');
    }
    out += "\r\x1b[J";
    out += prompt;
    out += line;

    size_t width = static_cast<size_t>(columns);
    size_t end = Cells(prompt) + Cells(line);
    size_t at = Cells(prompt) + Cells(line.substr(0, std::min(cursor, line.size())));
    int endRow = static_cast<int>(end / width);
    freshEndRow_ = false;
    if (end > 0 && end % width == 0) {
        if (at == end) {
            // The text fills its last row and the cursor belongs after it: the
            // terminal holds it at the last column until the next character,
            // so take it to the next row now.
            out += "\r\n";
            freshEndRow_ = true;
        } else {
            --endRow;
        }
    }
    int row = static_cast<int>(at / width);
    if (at != end) {
        out += Move(endRow - row, 'A');
        out += '\r';
        out += Move(static_cast<int>(at % width), 'C');
    }

    drawn_ = true;
    columns_ = columns;
    cursorRow_ = row;
    cursorCells_ = at;
    endRow_ = endRow;
    endColumn_ = freshEndRow_ || end % width != 0 ? static_cast<int>(end % width) : columns;
    rows_ = endRow + 1;
    return out;
}

std::string LineDisplay::Leave(std::string_view mark) {
    if (!drawn_) return std::string(mark) + "\r\n";
    std::string out = Move(endRow_ - cursorRow_, 'B');
    if (!mark.empty()) {
        // A line that fills its last row has no room after it on that row.
        out += endColumn_ >= columns_ ? "\r\n" : "\r" + Move(endColumn_, 'C');
        out += mark;
        out += "\r\n";
    } else {
        out += freshEndRow_ ? "\r" : "\r\n";
    }
    drawn_ = false;
    cursorRow_ = 0;
    rows_ = 0;
    return out;
}

}  // namespace vadrel::console
