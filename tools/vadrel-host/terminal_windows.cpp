#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "terminal.h"

namespace vadrel::host {

void PrepareStandardStreams() {
    // Text mode would turn every "\n" into CR LF and mangle UTF-8 output read by tools.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    DWORD mode;
    if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) SetConsoleOutputCP(CP_UTF8);
}

bool StandardInputIsTerminal() {
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

// The Windows console edits a line itself (cursor keys, Home, End, Delete)
// before handing it over, so the console reads whole lines there.
RawTerminal::RawTerminal() : saved_{} {}
RawTerminal::~RawTerminal() {}
int RawTerminal::ReadByte() { return -1; }
void RawTerminal::Write(std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stdout); }

}  // namespace vadrel::host
