// Where the session's lines come from when there is no script file:
// standard input, with a prompt and line editing when a person types them.
#pragma once

#include <memory>
#include <string>

namespace vadrel::console {

class LineSource {
public:
    virtual ~LineSource() = default;
    // False at the end of input.
    virtual bool Next(std::string &line) = 0;
};

inline constexpr const char *kPrompt = "vadrel> ";

std::unique_ptr<LineSource> StandardInputLines();

}  // namespace vadrel::console
