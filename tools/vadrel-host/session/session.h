// Runs statements against the driver and reports them: a whole script file,
// checked before anything runs, or lines one by one from standard input.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "output/output.h"
#include "prompt/line_source.h"
#include "script/script_file.h"
#include "script/script_parser.h"
#include "session/call_runner.h"

namespace vadrel::console {

// Exit statuses of the console.
inline constexpr int kExitOk = 0;
inline constexpr int kExitExpectationFailed = 1;
inline constexpr int kExitError = 2;

class Session {
public:
    Session(CallRunner &runner, Output &output, bool receipts)
            : runner_(runner), output_(output), receipts_(receipts) {}

    void Execute(const Statement &statement);
    // Reads, checks and runs lines until the input ends.
    void RunLines(LineSource &lines, const ParseContext &context);
    void ReportError(int line, const std::string &message);
    // Summarises the session; the result is the console's exit status.
    int Finish();

private:
    CallRunner &runner_;
    Output &output_;
    bool receipts_;
    std::optional<CallRecord> last_;
    size_t nextEvent_ = 0;
    SessionSummary summary_;
};

}  // namespace vadrel::console
