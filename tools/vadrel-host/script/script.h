// The session script language: one statement per line. A statement is a call
// of one of the driver's exports, an expectation about the call before it, or
// a console command that prepares the driver's files.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace vadrel::console {

enum class CallKind {
    Init,
    Done,
    Fiscal,
    Unfiscal,
    Program,
    Status,
    LastError,
    Options,
    ZReport,
    Drawer,
    Display,
    Protocol
};

// The script word of a call: "init", "fiscal" and so on.
const char *CallWord(CallKind kind);
// Whether the export answers with a number that `expect CODE` can check
// (VadrelDone and VadrelGetLastLogicError return nothing).
bool CallHasResult(CallKind kind);

// What a call hands the driver as its request: inline XML, or the path of a
// file, resolved against the script's directory.
struct RequestArg {
    bool isFile = false;
    std::string text;     // the XML itself, or the resolved path
    std::string written;  // as the script wrote it
};

struct CallStatement {
    CallKind kind = CallKind::Protocol;
    int32_t device = 0;
    RequestArg request;    // init, fiscal, unfiscal, program
    uint32_t flags = 0;    // status
    bool hasSize = false;  // zreport: without a size the console passes a buffer large enough
    int32_t size = 0;
};

enum class StatusField { ShiftOpen, ShiftNumber, DocumentNumber, ReceiptNumber, Sales, Cash, Serial };
enum class OptionField { Value, Description, Version, State };

struct ExpectStatement {
    enum class Kind { Result, Event, NoEvents, Status, Error, Option } kind = Kind::Result;
    int64_t number = 0;    // result code, event kind, numeric field value, error code
    bool hasText = false;  // event text, error text, text field value
    std::string text;      // UTF-8, as the script wrote it
    StatusField statusField = StatusField::ShiftOpen;
    OptionField optionField = OptionField::Value;
};

struct ConsoleStatement {
    enum class Kind {
        ClearCounters,
        SetFault,
        ClearFault,
        SetScenario,
        ClearScenario,
        CheckScenario
    } kind = Kind::ClearCounters;
    int32_t faultCode = 0;
    std::string faultMessage;  // UTF-8, as the script wrote it
    std::string scenarioPath;  // resolved against the script's directory
};

struct Statement {
    int line = 0;
    std::string source;  // the line as written, without its comment
    std::variant<CallStatement, ExpectStatement, ConsoleStatement> body;
};

}  // namespace vadrel::console
