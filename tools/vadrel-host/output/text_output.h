// Output for a person at a terminal: each call with its result and meaning,
// its events in order and its records decoded field by field.
#pragma once

#include <ostream>

#include "output/output.h"

namespace vadrel::console {

class TextOutput final : public Output {
public:
    // Results go to `out`; malformed lines and failures outside the driver to `err`.
    TextOutput(std::ostream &out, std::ostream &err, std::string scriptName)
            : out_(out), err_(err), scriptName_(scriptName.empty() ? "<stdin>" : std::move(scriptName)) {}

    void Begin(const SessionInfo &info) override;
    void Call(const CallRecord &record) override;
    void Expectation(const ExpectationOutcome &outcome) override;
    void Console(int line, const std::string &source, bool done, const std::string &message) override;
    void Error(int line, const std::string &message) override;
    void Note(const std::string &message) override;
    void Finish(const SessionSummary &summary) override;

private:
    std::ostream &out_;
    std::ostream &err_;
    std::string scriptName_;
};

}  // namespace vadrel::console
