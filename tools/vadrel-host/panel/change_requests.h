// The bodies of the calls that change a host's files, read strictly: JSON
// objects with known fields of the right types and nothing else. A body that
// fails any check changes nothing; the error says what is wrong.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vadrel::console {

// {"code": 202 or "202" (the driver's integer syntax), "message": "..."}
struct FaultChange {
    int32_t code = 0;
    std::string message;  // UTF-8, one line, not empty
};

// {"text": "...", "stamp": "...", "force": false}; only "text" is needed.
struct ScenarioChange {
    std::string text;                  // UTF-8
    std::optional<std::string> stamp;  // the stamp of the file the text was loaded from
    bool force = false;
};

template <class Change> struct ReadChange {
    std::optional<Change> change;
    std::string error;  // when there is no change
};

ReadChange<FaultChange> ReadFaultChange(std::string_view body);
// `withStamp`: "stamp" and "force" may be given (an install); a check takes "text" alone.
ReadChange<ScenarioChange> ReadScenarioChange(std::string_view body, bool withStamp);

}  // namespace vadrel::console
