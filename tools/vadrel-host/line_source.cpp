#include "line_source.h"

#include <iostream>

#include "line_editor.h"
#include "terminal.h"

namespace vadrel::host {
namespace {

class StreamLines final : public LineSource {
public:
    bool Next(std::string &line) override {
        if (!std::getline(std::cin, line)) return false;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }
};

class TerminalLines final : public LineSource {
public:
    bool Next(std::string &line) override {
        std::cout.flush();
        RawTerminal terminal;
        if (!terminal.Active()) {
            std::cout << kPrompt << std::flush;
            return fallback_.Next(line);
        }
        LineEditor editor;
        terminal.Write(editor.Redraw(kPrompt));
        while (true) {
            int byte = terminal.ReadByte();
            if (byte < 0) {
                terminal.Write("\r\n");
                return false;
            }
            switch (editor.Feed(static_cast<unsigned char>(byte))) {
            case LineEditor::Step::Editing:
                terminal.Write(editor.Redraw(kPrompt));
                break;
            case LineEditor::Step::Submitted:
                terminal.Write("\r\n");
                line = editor.Line();
                return true;
            case LineEditor::Step::Cancelled:
                terminal.Write(std::string("^C\r\n") + kPrompt);
                break;
            case LineEditor::Step::EndOfInput:
                terminal.Write("\r\n");
                return false;
            }
        }
    }

private:
    StreamLines fallback_;
};

}  // namespace

std::unique_ptr<LineSource> StandardInputLines() {
    if (StandardInputIsTerminal()) return std::make_unique<TerminalLines>();
    return std::make_unique<StreamLines>();
}

}  // namespace vadrel::host
