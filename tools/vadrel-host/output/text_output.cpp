/*
 * Renders the records of a session as indented plain text lines, section by section. A session
 * runs from Begin through calls, expectations and console actions to Finish, and the methods share
 * nothing but the two streams and the script name, so each block depends only on its argument.
 * Call does most of the work: it prints the result and events itself and passes the status, error,
 * options and report records to the Print helpers, which line their values up through Field and
 * quote device texts through Visible. Only Error writes to the error stream. Each public method
 * flushes before it returns, so finished output is not held back in the stream.
 */
#include "output/text_output.h"

#include <cstdio>

#include "driver/result_codes.h"
#include "files/driver_files.h"
#include "script/vocabulary.h"

namespace vadrel::console {
namespace {

constexpr const char *kIndent = "  ";

// Eight digits is a minimum, not a limit: 255 gives 0x000000FF, while a value above 32 bits takes
// up to 16 digits. With the prefix and the terminator that is 19 bytes, which fits the buffer.
std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

// Control characters shown as escapes, so that a text stays on its line.
std::string Visible(const std::string &text) {
    // The quotes make an empty text show as "" and leave leading or trailing spaces visible.
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        // Backslashes are doubled so that a literal backslash followed by n cannot be mistaken for
        // an escaped line feed.
        case '\\':
            out += "\\\\";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // Where char is signed, bytes from 0x80 up are negative and would pass a plain
            // comparison with 0x20. The cast keeps them out of this branch, so UTF-8 text is
            // printed unchanged.
            if (static_cast<unsigned char>(c) < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(c));
                out += escape;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

// Pads on the right and never cuts: a text as wide as the column or wider comes back unchanged and
// touches whatever follows it.
std::string Padded(std::string text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

// One row of a section. Only the first row carries the section name; later rows leave that column
// blank, so with the indent a value starts after 2 + 8 + 17 = 27 characters.
void Field(std::ostream &out, bool first, const char *section, std::string_view label, const std::string &value) {
    out << kIndent << Padded(first ? section : "", 8) << Padded(std::string(label), 17) << value << "\n";
}

void PrintStatus(std::ostream &out, const StatusRecord &status) {
    // With neither group selected there is no field to show, so the raw flags are printed to tell
    // why.
    if (!status.general && !status.numbers) {
        out << kIndent << "status  flags " << Hex(status.flags) << " select no field\n";
        return;
    }
    // Captured by reference and cleared after the first row, so the section name lands on
    // whichever field is printed first. With only the numbers group selected, that is the document
    // number.
    bool first = true;
    auto field = [&](StatusField which, const std::string &value) {
        Field(out, first, "status", StatusFieldLabel(which), value);
        first = false;
    };
    // The two groups interleave, so each row tests its own group. A shift state other than 0 or 1
    // is shown as its number instead of being forced into yes or no.
    if (status.general)
        field(StatusField::ShiftOpen, status.shiftOpen == 1   ? "yes"
                                      : status.shiftOpen == 0 ? "no"
                                                              : std::to_string(status.shiftOpen));
    if (status.general) field(StatusField::ShiftNumber, std::to_string(status.shiftNumber));
    if (status.numbers) field(StatusField::DocumentNumber, std::to_string(status.documentNumber));
    if (status.numbers) field(StatusField::ReceiptNumber, std::to_string(status.receiptNumber));
    if (status.general) field(StatusField::Sales, std::to_string(status.sales));
    if (status.general) field(StatusField::Cash, std::to_string(status.cash));
    if (status.general) field(StatusField::Serial, status.serial);
}

void PrintLastError(std::ostream &out, const LastErrorRecord &error) {
    if (error.untouched) {
        out << kIndent << "error   record left untouched: no device is registered\n";
        return;
    }
    // The text is quoted even when empty, so code 0 without a text prints as 0 "" and gets no
    // meaning after it.
    out << kIndent << "error   " << error.code << " " << Visible(error.text);
    // The register keeps a text for a few codes only; the others get their meaning.
    if (error.code != 0 && error.text.empty()) out << "  (" << ResultCodeMeaning(error.code) << ")";
    out << "\n";
}

void PrintOptions(std::ostream &out, const OptionsRecord &options) {
    // A written value appears in hexadecimal and then in decimal, so 16 reads 0x00000010 (16).
    Field(out, true, "options", "value",
          options.valueWritten ? Hex(static_cast<uint64_t>(options.value)) + " (" + std::to_string(options.value) + ")"
                               : "not written");
    Field(out, false, "options", "description", Visible(options.description));
    Field(out, false, "options", "version", Visible(options.version));
    Field(out, false, "options", "state", Visible(options.state));
}

void PrintZReport(std::ostream &out, const ZReportRecord &z) {
    out << kIndent << "zreport " << (z.buffer ? "buffer of " + std::to_string(z.sizeIn) + " bytes" : "no buffer")
        << ", size " << z.sizeIn << " -> " << z.sizeOut << "\n";
    // Without filled data the sizes above are the whole section.
    if (!z.filled) return;
    // The data's own line breaks are single CRs; each starts a printed line.
    out << kIndent << "        ";
    // Each break starts a new indented row, so "A\rB" takes two rows and data that ends in a break
    // leaves a last row holding only the indent.
    for (char c : z.data) {
        if (c == '\r' || c == '\n') {
            out << "\n" << kIndent << "        ";
        } else {
            out << c;
        }
    }
    out << "\n";
}

}  // namespace

void TextOutput::Begin(const SessionInfo &info) {
    out_ << "driver  " << info.driverPath << "\n";
    out_ << "files   " << info.filesDirectory << "  (counters " << kCountersFileName << ", log " << kExchangeLogFileName
         << ", fault " << kFaultFileName << ")\n";
    out_.flush();
}

void TextOutput::Call(const CallRecord &record) {
    out_ << "\nline " << record.line << ": " << record.source << "\n";
    // The number here is a version, so it must not be looked up as a result code. A record of this
    // kind has to carry a result, because it is dereferenced without a test.
    if (record.call.kind == CallKind::Protocol) {
        out_ << kIndent << "result  " << *record.result << "  highest protocol version supported\n";
    } else if (record.result) {
        out_ << kIndent << "result  " << *record.result << "  " << ResultCodeMeaning(*record.result) << "\n";
    } else {
        out_ << kIndent << "result  none: " << CallWord(record.call.kind) << " returns nothing\n";
    }
    // The kind number is printed even when it has a name; an unnamed kind shows the number alone.
    for (const EventRecord &event : record.events) {
        std::string_view name = EventKindName(event.kind);
        out_ << kIndent << "event   device " << event.device << "  kind " << event.kind
             << (name.empty() ? "" : " " + std::string(name)) << "  " << Visible(event.text) << "\n";
    }
    // A status record attached to another kind of call is not printed, whereas the records below
    // are shown whenever they are present.
    if (record.status && record.call.kind == CallKind::Status) PrintStatus(out_, *record.status);
    if (record.lastError) PrintLastError(out_, *record.lastError);
    if (record.options) PrintOptions(out_, *record.options);
    if (record.zreport) PrintZReport(out_, *record.zreport);
    if (record.receipt) {
        out_ << "\n";
        size_t start = 0;
        // Splits at line feeds without copying the text. "A\n\nB\n" gives A, a blank line and B:
        // the final line feed adds no extra line, and a last line without one is still printed.
        // Blank lines get no indent.
        while (start < record.receipt->size()) {
            size_t stop = record.receipt->find('\n', start);
            if (stop == std::string::npos) stop = record.receipt->size();
            std::string_view printed(record.receipt->data() + start, stop - start);
            out_ << (printed.empty() ? "" : "    ") << printed << "\n";
            start = stop + 1;
        }
    }
    out_.flush();
}

void TextOutput::Expectation(const ExpectationOutcome &outcome) {
    if (outcome.met) {
        out_ << kIndent << "ok      line " << outcome.line << ": " << outcome.source << "\n";
    } else {
        out_ << kIndent << "FAILED  line " << outcome.line << ": " << outcome.source << ": " << outcome.detail << "\n";
    }
    out_.flush();
}

// A failed action is marked here in the normal output, in its place among the calls, and does not
// go to the error stream.
void TextOutput::Console(int line, const std::string &source, bool done, const std::string &message) {
    out_ << "\nline " << line << ": " << source << "\n";
    out_ << kIndent << (done ? "" : "FAILED  ") << message << "\n";
    out_.flush();
}

void TextOutput::Error(int line, const std::string &message) {
    // Flushed first so that earlier results come before the error when both streams lead to the
    // same terminal.
    out_.flush();
    err_ << scriptName_;
    // A line of 0 or less means the error belongs to no script line, and only the script name is
    // given.
    if (line > 0) err_ << ":" << line;
    err_ << ": error: " << message << "\n";
    err_.flush();
}

void TextOutput::Note(const std::string &message) {
    out_ << "note: " << message << "\n";
    out_.flush();
}

void TextOutput::Finish(const SessionSummary &summary) {
    out_ << "\n" << scriptName_ << ": " << summary.calls << (summary.calls == 1 ? " call, " : " calls, ");
    // One failure among 5 expectations reads "1 of 5 expectations FAILED (line" and then its line.
    // Without failures only the met count appears, even when it is 0.
    if (summary.failedExpectations > 0) {
        out_ << summary.failedExpectations << " of " << summary.expectations << " expectations FAILED (line"
             << (summary.failedExpectations > 1 ? "s " : " ") << summary.failedLines << ")";
    } else {
        out_ << summary.expectations << (summary.expectations == 1 ? " expectation met" : " expectations met");
    }
    if (summary.errors > 0) out_ << ", " << summary.errors << (summary.errors == 1 ? " error" : " errors");
    out_ << "\n";
    out_.flush();
}

}  // namespace vadrel::console
