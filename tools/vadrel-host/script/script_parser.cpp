/*
 * Reads one script line into a Statement or an error message. ParseLine walks the line with a
 * Cursor, picks a parser by the first word and lets that parser take its arguments from the same
 * cursor; a ParseError thrown at any depth ends up as the line's error. Call commands are driven
 * by the kCalls table, whose shape decides which arguments follow, while expect, fault, counters
 * and scenario have parsers of their own. CheckExpectationPlace is a separate step for the caller,
 * because a single line does not know the call before it.
 */
#include "script/script_parser.h"

#include <climits>
#include <string>

#include "script/vocabulary.h"
#include "VadrelTesting.h"

namespace vadrel::console {
namespace {

enum class Shape { Device, DeviceRequest, DeviceFlags, DeviceSize, Nothing };

struct CallRow {
    std::string_view word;
    CallKind kind;
    Shape shape;
    // False for the calls whose export gives nothing back, done and lasterror; an expectation of a
    // result code after them is refused.
    bool hasResult;
    std::string_view usage;
};

// One row per call: a new command needs its row here, and CallWord, CallHasResult and the usage
// messages follow from it. The words must stay string literals, since CallWord hands out data() as
// a NUL-terminated string.
constexpr CallRow kCalls[] = {
    {"init", CallKind::Init, Shape::DeviceRequest, true, "init DEVICE PARAMS"},
    {"done", CallKind::Done, Shape::Device, false, "done DEVICE"},
    {"fiscal", CallKind::Fiscal, Shape::DeviceRequest, true, "fiscal DEVICE REQUEST"},
    {"unfiscal", CallKind::Unfiscal, Shape::DeviceRequest, true, "unfiscal DEVICE REQUEST"},
    {"program", CallKind::Program, Shape::DeviceRequest, true, "program DEVICE REQUEST"},
    {"status", CallKind::Status, Shape::DeviceFlags, true, "status DEVICE [FLAGS]"},
    {"lasterror", CallKind::LastError, Shape::Device, false, "lasterror DEVICE"},
    {"options", CallKind::Options, Shape::Device, true, "options DEVICE"},
    {"zreport", CallKind::ZReport, Shape::DeviceSize, true, "zreport DEVICE [SIZE]"},
    {"drawer", CallKind::Drawer, Shape::Device, true, "drawer DEVICE"},
    {"display", CallKind::Display, Shape::Nothing, true, "display"},
    {"protocol", CallKind::Protocol, Shape::Nothing, true, "protocol"},
};

const CallRow &RowOf(CallKind kind) {
    for (const CallRow &row : kCalls) {
        if (row.kind == kind) return row;
    }
    return kCalls[0];
}

const CallRow *FindCall(std::string_view word) {
    for (const CallRow &row : kCalls) {
        if (EqualsIgnoringAsciiCase(row.word, word)) return &row;
    }
    return nullptr;
}

// Status flags by name, for scripts that do not want to spell the mask.
struct FlagsRow {
    std::string_view name;
    uint32_t flags;
};

constexpr FlagsRow kFlagNames[] = {
    {"general", 0x2u},
    {"numbers", VADREL_STATUS_DOC_NUMBERS},
    {"all", 0x2u | VADREL_STATUS_DOC_NUMBERS},
};

// Carries a message from any parsing helper up to ParseLine, which catches this type by name. It
// does not derive from std::exception, so a handler for that would miss it.
class ParseError {
public:
    explicit ParseError(std::string message) : message(std::move(message)) {}
    std::string message;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Quote(std::string_view text) { return "'" + std::string(text) + "'"; }

// Reads a line token by token. "#" starts a comment where a token would start;
// inside a token, a quoted text or inline XML it is an ordinary character.
class Cursor {
public:
    explicit Cursor(std::string_view line) : line_(line) {}

    // Moves past blanks, then treats a '#' as the end of the line. It must be asked between
    // tokens: in a word such as a#b the '#' belongs to the word.
    bool AtEnd() {
        SkipBlanks();
        return pos_ >= line_.size() || line_[pos_] == '#';
    }

    // Gives NUL at the end of the line, which cannot be mistaken for a character of the line
    // because ParseLine refuses NUL bytes. A comment shows up as '#', so callers that care ask
    // AtEnd first.
    char Peek() {
        SkipBlanks();
        return pos_ < line_.size() ? line_[pos_] : '\0';
    }

    // Empty at the end of the line or before a comment, which the callers use to notice a missing
    // argument. The view points into the line and lives as long as the line's text.
    std::string_view Word() {
        if (AtEnd()) return {};
        size_t start = pos_;
        while (pos_ < line_.size() && !IsBlank(line_[pos_])) ++pos_;
        end_ = pos_;
        return line_.substr(start, pos_ - start);
    }

    // Decodes the escapes, so the result is a copy and may differ in length from what was written.
    // The token ends at the closing quote with no blank required: after "a"b the next token is b.
    std::string Quoted() {
        SkipBlanks();
        if (pos_ >= line_.size() || line_[pos_] != '"') throw ParseError("expected a text in double quotes");
        std::string out;
        ++pos_;
        while (true) {
            if (pos_ >= line_.size()) throw ParseError("the text in double quotes is not closed");
            char c = line_[pos_++];
            if (c == '"') break;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= line_.size()) throw ParseError("the text in double quotes is not closed");
            char e = line_[pos_++];
            switch (e) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            default:
                throw ParseError(std::string("unknown escape \\") + e + " in the text (known: \\\" \\\\ \\n \\r \\t)");
            }
        }
        end_ = pos_;
        return out;
    }

    // Inline XML runs to the end of the line, trailing blanks dropped.
    std::string_view Rest() {
        // A '#' in here is part of the XML, so a line with inline XML cannot carry a comment.
        SkipBlanks();
        size_t start = pos_;
        size_t stop = line_.size();
        while (stop > start && IsBlank(line_[stop - 1])) --stop;
        // pos_ goes to the very end so that AtEnd holds, while end_ stays before the trailing
        // blanks to keep them out of the source.
        pos_ = line_.size();
        end_ = stop;
        return line_.substr(start, stop - start);
    }

    // The statement as written, without the comment behind it.
    std::string_view Consumed() const { return line_.substr(0, end_); }

private:
    void SkipBlanks() {
        while (pos_ < line_.size() && IsBlank(line_[pos_])) ++pos_;
    }

    std::string_view line_;
    size_t pos_ = 0;
    // End of the last token read, kept apart from pos_ because AtEnd and Peek move pos_ over
    // blanks. For "done 1  # x" the end is 6 while pos_ goes on to 8.
    size_t end_ = 0;
};

// Text that is no integer and an integer out of range get the same message, with the bounds in it.
// Both bounds are allowed values, and several callers rely on them when they narrow the result to
// 32 bits.
int64_t IntegerIn(std::string_view text, int64_t low, int64_t high, std::string_view what) {
    std::optional<int64_t> value = ParseScriptInteger(text);
    if (!value || *value < low || *value > high) {
        throw ParseError(Quote(text) + " is not " + std::string(what) + " (a whole number from " + std::to_string(low) +
                         " to " + std::to_string(high) + ")");
    }
    return *value;
}

int32_t Device(Cursor &cursor, const CallRow &row) {
    std::string_view word = cursor.Word();
    if (word.empty()) throw ParseError(std::string(row.word) + " needs a device number: " + std::string(row.usage));
    return static_cast<int32_t>(IntegerIn(word, INT32_MIN, INT32_MAX, "a device number"));
}

// The first character decides the form: '<' starts inline XML, a double quote a path that may hold
// blanks, anything else a bare path. written keeps what the script says; text is what goes to the
// driver, the XML itself or the resolved path.
RequestArg Request(Cursor &cursor, const CallRow &row, const ParseContext &context) {
    RequestArg request;
    if (cursor.AtEnd()) {
        throw ParseError(std::string(row.word) +
                         " needs a request, inline XML starting with '<' or a file path: " + std::string(row.usage));
    }
    char next = cursor.Peek();
    if (next == '<') {
        request.text = std::string(cursor.Rest());
        request.written = request.text;
        return request;
    }
    request.written = next == '"' ? cursor.Quoted() : std::string(cursor.Word());
    if (request.written.empty()) throw ParseError("the request file path is empty");
    request.isFile = true;
    request.text = ResolveRequestPath(context.baseDirectory, request.written);
    // A context without isRegularFile counts every file as missing; calling an empty std::function
    // would throw std::bad_function_call, which ParseLine does not catch.
    if (!context.isRegularFile || !context.isRegularFile(request.text)) {
        std::string where = request.text == request.written ? "" : " (looked for " + request.text + ")";
        throw ParseError("request file " + Quote(request.written) + " does not exist" + where);
    }
    return request;
}

// Names are tried first, then a mask as a number, so numbers and 0x1F both work. A mask must fit
// in 32 unsigned bits, hence the parse as int64_t: 0xFFFFFFFF would not fit in an int32_t.
uint32_t Flags(std::string_view word) {
    for (const FlagsRow &row : kFlagNames) {
        if (EqualsIgnoringAsciiCase(row.name, word)) return row.flags;
    }
    std::optional<int64_t> value = ParseScriptInteger(word);
    if (!value || *value < 0 || *value > UINT32_MAX) {
        throw ParseError("status flags " + Quote(word) +
                         " are neither general, numbers, all nor a mask from 0 to 0xFFFFFFFF");
    }
    return static_cast<uint32_t>(*value);
}

CallStatement ParseCall(const CallRow &row, Cursor &cursor, const ParseContext &context) {
    CallStatement call;
    call.kind = row.kind;
    switch (row.shape) {
    case Shape::Nothing:
        break;
    case Shape::Device:
        call.device = Device(cursor, row);
        break;
    case Shape::DeviceRequest:
        call.device = Device(cursor, row);
        call.request = Request(cursor, row, context);
        break;
    case Shape::DeviceFlags:
        call.device = Device(cursor, row);
        call.flags = cursor.AtEnd() ? Flags("all") : Flags(cursor.Word());
        break;
    case Shape::DeviceSize:
        call.device = Device(cursor, row);
        if (!cursor.AtEnd()) {
            // Tells an explicit size, even 0 or a negative one, from none given, for which the
            // runner picks its own buffer size.
            call.hasSize = true;
            // A buffer of SIZE bytes is really allocated, so it stays modest.
            call.size = static_cast<int32_t>(IntegerIn(cursor.Word(), INT32_MIN, 1 << 20, "a buffer size"));
        }
        break;
    }
    return call;
}

std::string Text(Cursor &cursor, std::string_view what) {
    if (cursor.AtEnd() || cursor.Peek() != '"') throw ParseError(std::string(what) + " must be in double quotes");
    return cursor.Quoted();
}

// The first word selects the form, and each form returns by itself; a word that is none of event,
// status, error or option is read as a result code, so "expect 0" needs no keyword.
ExpectStatement ParseExpect(Cursor &cursor) {
    ExpectStatement expect;
    std::string_view word = cursor.Word();
    if (word.empty()) {
        throw ParseError("expect needs a result code, or event, status, error or option and what to check");
    }
    if (EqualsIgnoringAsciiCase(word, "event")) {
        std::string_view kind = cursor.Word();
        if (kind.empty()) throw ParseError("expect event needs a kind and a text in double quotes, or none");
        if (EqualsIgnoringAsciiCase(kind, "none")) {
            expect.kind = ExpectStatement::Kind::NoEvents;
            return expect;
        }
        expect.kind = ExpectStatement::Kind::Event;
        std::optional<int32_t> named = EventKindByName(kind);
        // A name and a number are equal ways to give the kind: start and 4 both end as 4. A number
        // without a name, such as 77, is accepted too.
        std::optional<int64_t> number = ParseScriptInteger(kind);
        if (!named && (!number || *number < INT32_MIN || *number > INT32_MAX)) {
            throw ParseError(Quote(kind) +
                             " is not an event kind: a number, or error, initializing, initialized, start, progress");
        }
        expect.number = named ? *named : *number;
        expect.hasText = true;
        expect.text = Text(cursor, "the event text");
        return expect;
    }
    if (EqualsIgnoringAsciiCase(word, "status")) {
        std::string_view field = cursor.Word();
        std::optional<StatusField> found = StatusFieldByName(field);
        if (!found) {
            throw ParseError("expect status needs a field (shift-open, shift, document, receipt, sales, cash, serial)" +
                             (field.empty() ? std::string() : ", not " + Quote(field)));
        }
        expect.kind = ExpectStatement::Kind::Status;
        expect.statusField = *found;
        if (cursor.AtEnd()) throw ParseError("expect status " + std::string(field) + " needs a value");
        if (*found == StatusField::Serial) {
            expect.hasText = true;
            expect.text = cursor.Peek() == '"' ? cursor.Quoted() : std::string(cursor.Word());
        } else if (*found == StatusField::ShiftOpen) {
            // The words are stored as the numbers 1 and 0, so yes and 1 give the same expectation,
            // and other values up to 255 can be asked for as well.
            std::string_view value = cursor.Word();
            if (EqualsIgnoringAsciiCase(value, "yes") || EqualsIgnoringAsciiCase(value, "true")) {
                expect.number = 1;
            } else if (EqualsIgnoringAsciiCase(value, "no") || EqualsIgnoringAsciiCase(value, "false")) {
                expect.number = 0;
            } else {
                expect.number = IntegerIn(value, 0, 255, "a shift-open value (yes, no or a byte)");
            }
        } else {
            expect.number = IntegerIn(cursor.Word(), INT64_MIN, INT64_MAX, "a counter value");
        }
        return expect;
    }
    if (EqualsIgnoringAsciiCase(word, "error")) {
        expect.kind = ExpectStatement::Kind::Error;
        std::string_view code = cursor.Word();
        if (code.empty()) throw ParseError("expect error needs a code and may have a text in double quotes");
        expect.number = IntegerIn(code, INT32_MIN, INT32_MAX, "an error code");
        if (!cursor.AtEnd()) {
            expect.hasText = true;
            expect.text = Text(cursor, "the error text");
        }
        return expect;
    }
    if (EqualsIgnoringAsciiCase(word, "option")) {
        std::string_view field = cursor.Word();
        std::optional<OptionField> found = OptionFieldByName(field);
        if (!found) {
            throw ParseError("expect option needs a field (value, description, version, state)" +
                             (field.empty() ? std::string() : ", not " + Quote(field)));
        }
        expect.kind = ExpectStatement::Kind::Option;
        expect.optionField = *found;
        if (cursor.AtEnd()) throw ParseError("expect option " + std::string(field) + " needs a value");
        if (*found == OptionField::Value) {
            expect.number = IntegerIn(cursor.Word(), INT64_MIN, INT64_MAX, "an options value");
        } else {
            expect.hasText = true;
            expect.text = Text(cursor, "the option text");
        }
        return expect;
    }
    expect.kind = ExpectStatement::Kind::Result;
    expect.number = IntegerIn(word, INT32_MIN, INT32_MAX, "a result code (or event, status, error, option)");
    return expect;
}

ConsoleStatement ParseFault(Cursor &cursor) {
    ConsoleStatement command;
    std::string_view word = cursor.Word();
    if (word.empty()) throw ParseError("fault needs a code and a message in double quotes, or clear");
    if (EqualsIgnoringAsciiCase(word, "clear")) {
        command.kind = ConsoleStatement::Kind::ClearFault;
        return command;
    }
    command.kind = ConsoleStatement::Kind::SetFault;
    command.faultCode = static_cast<int32_t>(IntegerIn(word, INT32_MIN, INT32_MAX, "a fault code"));
    command.faultMessage = Text(cursor, "the fault message");
    // The driver reads one line, and an empty message sets no fault at all.
    if (command.faultMessage.empty()) throw ParseError("the fault message is empty, which sets no fault");
    // Quoted turns the escapes \n and \r into real line breaks, so a message written on one script
    // line can still hold one; the decoded text is what has to be searched.
    if (command.faultMessage.find_first_of("\r\n") != std::string::npos) {
        throw ParseError("the fault message must fit on one line");
    }
    return command;
}

// scenario FILE | scenario clear | scenario check FILE
ConsoleStatement ParseScenario(Cursor &cursor, const ParseContext &context) {
    ConsoleStatement command;
    if (cursor.AtEnd())
        throw ParseError("the scenario command is: scenario FILE, scenario clear or scenario check FILE");
    // Quotes make a word a file name: scenario "clear" names a file called clear, while the bare
    // word is the subcommand. The same holds for check.
    bool quoted = cursor.Peek() == '"';
    std::string word = quoted ? cursor.Quoted() : std::string(cursor.Word());
    if (!quoted && EqualsIgnoringAsciiCase(word, "clear")) {
        command.kind = ConsoleStatement::Kind::ClearScenario;
        return command;
    }
    command.kind = ConsoleStatement::Kind::SetScenario;
    if (!quoted && EqualsIgnoringAsciiCase(word, "check")) {
        command.kind = ConsoleStatement::Kind::CheckScenario;
        if (cursor.AtEnd()) throw ParseError("scenario check needs the file to check");
        word = cursor.Peek() == '"' ? cursor.Quoted() : std::string(cursor.Word());
    }
    if (word.empty()) throw ParseError("the scenario file path is empty");
    command.scenarioPath = ResolveRequestPath(context.baseDirectory, word);
    if (!context.isRegularFile || !context.isRegularFile(command.scenarioPath)) {
        throw ParseError("scenario file " + Quote(word) + " does not exist" +
                         (command.scenarioPath == word ? "" : " (looked for " + command.scenarioPath + ")"));
    }
    return command;
}

ConsoleStatement ParseCounters(Cursor &cursor) {
    std::string_view word = cursor.Word();
    if (!EqualsIgnoringAsciiCase(word, "clear")) throw ParseError("the counters command is: counters clear");
    // Filled by position, so a change in the order of ConsoleStatement's fields must be followed
    // here.
    return ConsoleStatement{ConsoleStatement::Kind::ClearCounters, 0, {}, {}};
}

}  // namespace

const char *CallWord(CallKind kind) { return RowOf(kind).word.data(); }
bool CallHasResult(CallKind kind) { return RowOf(kind).hasResult; }

// Gives nothing for text that is not a number through and through or does not fit in int64_t:
// "-0x10" is -16, while "", "+", "0x" and "12a" fail.
std::optional<int64_t> ParseScriptInteger(std::string_view text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= text.size()) return std::nullopt;
    // Accumulated as a magnitude so that the lowest value parses too.
    unsigned long long magnitude = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int digit = c >= '0' && c <= '9'                 ? c - '0'
                    : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                         : -1;
        if (digit < 0) return std::nullopt;
        // Tests magnitude * base + digit against the limit without computing it, since the product
        // would wrap around unnoticed. In base 10 with digit 6 the bound is (18446744073709551615
        // - 6) / 10 = 1844674407370955160, so a magnitude of 1844674407370955161 is refused, where
        // digit 5 would still pass.
        if (magnitude > (ULLONG_MAX - static_cast<unsigned>(digit)) / static_cast<unsigned>(base)) return std::nullopt;
        magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    }
    if (negative) {
        // The negative side reaches one further, to 9223372036854775808. That magnitude has no
        // positive int64_t, so it is returned as INT64_MIN directly; smaller ones are cast and
        // then negated.
        if (magnitude > static_cast<unsigned long long>(INT64_MAX) + 1) return std::nullopt;
        return magnitude == static_cast<unsigned long long>(INT64_MAX) + 1 ? INT64_MIN
                                                                           : -static_cast<int64_t>(magnitude);
    }
    if (magnitude > static_cast<unsigned long long>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(magnitude);
}

// A path counts as absolute when it starts with a slash or backslash or has a colon as its second
// character, so C:\a.xml and also C:a.xml are left alone. Otherwise a.xml under base /s or /s/
// becomes /s/a.xml; the separator is added just when the base lacks one.
std::string ResolveRequestPath(const std::string &baseDirectory, const std::string &path) {
    bool absolute = !path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'));
    if (absolute || baseDirectory.empty()) return path;
    char last = baseDirectory.back();
    return last == '/' || last == '\\' ? baseDirectory + path : baseDirectory + "/" + path;
}

// Ends in one of three ways: a statement, an error, or neither for a blank or comment line. A
// statement is stored in the result as the last step, so a line that fails halfway leaves none
// behind.
LineResult ParseLine(std::string_view line, int lineNumber, const ParseContext &context) {
    LineResult result;
    // Refused up front because Peek uses NUL for the end of the line, and because request text
    // later goes to the driver through c_str(), where a NUL would cut it short.
    if (line.find('\0') != std::string_view::npos) {
        result.error = "the line holds a NUL byte";
        return result;
    }
    Cursor cursor(line);
    if (cursor.AtEnd()) return result;
    std::string_view word = cursor.Word();
    try {
        Statement statement;
        statement.line = lineNumber;
        if (const CallRow *row = FindCall(word)) {
            statement.body = ParseCall(*row, cursor, context);
        } else if (EqualsIgnoringAsciiCase(word, "expect")) {
            statement.body = ParseExpect(cursor);
        } else if (EqualsIgnoringAsciiCase(word, "fault")) {
            statement.body = ParseFault(cursor);
        } else if (EqualsIgnoringAsciiCase(word, "counters")) {
            statement.body = ParseCounters(cursor);
        } else if (EqualsIgnoringAsciiCase(word, "scenario")) {
            statement.body = ParseScenario(cursor, context);
        } else {
            throw ParseError("unknown command " + Quote(word) +
                             "; known: init done fiscal unfiscal program status lasterror options zreport drawer "
                             "display protocol expect fault counters scenario");
        }
        // The parsers stop after the last argument they know, so anything left is an error: "done
        // 1 2" fails on '2'.
        if (!cursor.AtEnd()) {
            std::string_view extra = cursor.Word();
            throw ParseError("unexpected " + Quote(extra) + " after the statement");
        }
        std::string_view consumed = cursor.Consumed();
        // Leading blanks go too, so "  done 1  # x" is stored as "done 1".
        size_t first = consumed.find_first_not_of(" \t");
        statement.source = std::string(consumed.substr(first == std::string_view::npos ? consumed.size() : first));
        result.statement = std::move(statement);
    } catch (const ParseError &error) {
        result.error = error.message;
    }
    return result;
}

// lastCall is empty at the start of a script and again after a console command, so an expectation
// in either place is refused.
std::string CheckExpectationPlace(const ExpectStatement &expect, const std::optional<CallKind> &lastCall) {
    if (!lastCall) return "expect has no call before it to check";
    std::string call = CallWord(*lastCall);
    switch (expect.kind) {
    case ExpectStatement::Kind::Result:
        return CallHasResult(*lastCall) ? "" : call + " returns no result to check";
    case ExpectStatement::Kind::Event:
    // Accepted after every call, since the events are captured whatever the call is.
    case ExpectStatement::Kind::NoEvents:
        return "";
    case ExpectStatement::Kind::Status:
        // Fiscal counts as well because its export is handed a status record too.
        return *lastCall == CallKind::Status || *lastCall == CallKind::Fiscal
                   ? ""
                   : call + " delivers no status record (status and fiscal do)";
    case ExpectStatement::Kind::Error:
        return *lastCall == CallKind::LastError ? "" : "expect error checks a lasterror call, not " + call;
    case ExpectStatement::Kind::Option:
        return *lastCall == CallKind::Options ? "" : "expect option checks an options call, not " + call;
    }
    return "";
}

}  // namespace vadrel::console
