// Output for tools: one JSON object per line. A call gives one object with
// "call"; expectations, console commands and errors give objects of their
// own ("expect", "console", "error"), and the session opens with a "session"
// object and closes with a "summary" object.
#pragma once

#include <ostream>

#include "output/output.h"

namespace vadrel::console {

class JsonOutput final : public Output {
public:
    // Objects go to `out`; errors are also told to `err` for the person
    // watching the run.
    JsonOutput(std::ostream &out, std::ostream &err, std::string scriptName)
            : out_(out), err_(err), scriptName_(scriptName.empty() ? "<stdin>" : std::move(scriptName)) {}

    void Begin(const SessionInfo &info) override;
    void Call(const CallRecord &record) override;
    void Expectation(const ExpectationOutcome &outcome) override;
    void Console(int line, const std::string &source, bool done, const std::string &message) override;
    void Error(int line, const std::string &message) override;
    void Note(const std::string &message) override;
    void Finish(const SessionSummary &summary) override;

private:
    void Emit(const std::string &object);

    std::ostream &out_;
    std::ostream &err_;
    std::string scriptName_;
};

// The object for one call, exposed for the tests.
std::string CallJson(const CallRecord &record);

}  // namespace vadrel::console
