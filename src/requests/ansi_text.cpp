#include "requests/ansi_text.h"

#include "platform/platform.h"

namespace vadrel {

void TAnsiText::Assign(std::string &target, std::wstring_view text) {
    bool ascii = true;
    for (wchar_t c : text) {
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        target.resize(text.size());
        for (size_t i = 0; i < text.size(); ++i) target[i] = static_cast<char>(text[i]);
        return;
    }
    targets_.push_back({&target, queued_.size(), text.size()});
    queued_.append(text);
    queued_.push_back(L'\0');
}

void TAnsiText::Finish() {
    if (targets_.empty()) return;
    // Each text converts on its own (no code page carries state from one
    // character to the next), and a NUL converts to one zero byte in every
    // code page, so the converted texts are told apart by their NULs.
    const std::string converted = platform::WideToAnsi(queued_);
    size_t start = 0;
    size_t placed = 0;
    for (; placed < targets_.size(); ++placed) {
        const size_t end = converted.find('\0', start);
        if (end == std::string::npos) break;
        targets_[placed].Target->assign(converted, start, end - start);
        start = end + 1;
    }
    if (placed != targets_.size() || start != converted.size()) {
        // Not one piece per text: convert each alone.
        for (const TQueued &queued : targets_)
            *queued.Target = platform::WideToAnsi(std::wstring_view(queued_).substr(queued.Offset, queued.Length));
    }
    queued_.clear();
    targets_.clear();
}

}  // namespace vadrel
