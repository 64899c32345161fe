// Text from the platform's components, in UTF-16, made ANSI for a node tree.
//
// Converting costs a call into the system per string, which costs far more
// than the few characters of a name or a value: a request's strings are
// therefore queued and converted together, in one call per document. Plain
// ASCII, which every ANSI code page writes as it is, is copied at once and
// never queued.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vadrel {

class TAnsiText {
public:
    // Sets `target` to `text` in the ANSI code page, at once or at Finish.
    // `target` must stay where it is until Finish.
    void Assign(std::string &target, std::wstring_view text);

    // Converts every queued text and fills its target.
    void Finish();

private:
    struct TQueued {
        std::string *Target;
        size_t Offset;  // into queued_
        size_t Length;
    };
    std::wstring queued_;  // each queued text followed by a NUL, which no XML text holds
    std::vector<TQueued> targets_;
};

}  // namespace vadrel
