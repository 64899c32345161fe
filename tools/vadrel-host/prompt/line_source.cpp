/*
 * Supplies lines from standard input, read plainly from a pipe or file and edited key by key on a
 * terminal. There Next passes each byte from RawTerminal to LineEditor, whose answer decides what
 * LineDisplay draws and whether the line is done. The history lasts across calls, while the
 * editor, the display and the raw mode are made anew for each line.
 */
#include "prompt/line_source.h"

#include <iostream>

#include "prompt/completion.h"
#include "prompt/history.h"
#include "prompt/line_display.h"
#include "prompt/line_editor.h"
#include "prompt/terminal.h"
#include "prompt/user_files.h"

namespace vadrel::console {
namespace {

class StreamLines final : public LineSource {
public:
    bool Next(std::string &line) override {
        if (!std::getline(std::cin, line)) return false;
        // getline removes only the LF of a CR LF ending.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }
};

class TerminalLines final : public LineSource {
public:
    TerminalLines() {
        std::filesystem::path file = HistoryFilePath();
        if (!file.empty()) history_.Load(file);
    }
    ~TerminalLines() override { RestoreTerminal(); }

    bool Next(std::string &line) override {
        // The terminal may be written to without going through std::cout, so earlier output still
        // buffered there could otherwise appear after the prompt.
        std::cout.flush();
        RawTerminal terminal;
        if (!terminal.Active()) {
            std::cout << kPrompt << std::flush;
            return fallback_.Next(line);
        }
        LineEditor editor(&history_,
                          [](std::string_view text, size_t cursor) { return Complete(text, cursor, ListDirectory); });
        LineDisplay display;
        auto draw = [&] {
            terminal.Write(display.Draw(editor.Prompt(kPrompt), editor.Line(), editor.Cursor(), terminal.Columns()));
        };
        draw();
        while (true) {
            int byte = terminal.ReadByte();
            if (byte == kTerminalResized) {
                // Drawing asks for the width again, so the line is wrapped to the new size.
                draw();
                continue;
            }
            if (byte < 0) {
                // At the end of input a line not yet entered is not handed over.
                terminal.Write(display.Leave());
                return false;
            }
            switch (editor.Feed(static_cast<unsigned char>(byte))) {
            case LineEditor::Step::Editing:
                draw();
                break;
            case LineEditor::Step::Listing:
                // Leave comes first, so the candidates stand below the line and the next draw
                // starts afresh under them.
                terminal.Write(display.Leave() + ListingText(editor.Listing(), terminal.Columns()));
                draw();
                break;
            case LineEditor::Step::Submitted:
                // The line stays on the screen as entered, with the usual prompt.
                draw();
                terminal.Write(display.Leave());
                line = editor.Line();
                return true;
            case LineEditor::Step::Cancelled:
                terminal.Write(display.Leave("^C"));
                // The editor's line is empty by now, and the same call goes on with a new prompt.
                draw();
                break;
            case LineEditor::Step::EndOfInput:
                terminal.Write(display.Leave());
                return false;
            }
        }
    }

private:
    StreamLines fallback_;
    History history_;
};

}  // namespace

std::unique_ptr<LineSource> StandardInputLines() {
    if (StandardInputIsTerminal()) return std::make_unique<TerminalLines>();
    return std::make_unique<StreamLines>();
}

}  // namespace vadrel::console
