/*
 * Works out what can be offered at the cursor from the bytes of the line, without parsing the
 * script. Complete cuts the line into the word being typed and the text before it; the number of
 * earlier words and what they say pick the candidate words, and where a request may stand a
 * directory lister supplies file names too. Both kinds end in one list sorted by text.
 * ListDirectory is such a lister for the real file system, and CommonStart reduces a candidate
 * list to the start its texts share. Nothing is kept between calls.
 */
#include "prompt/completion.h"

#include <algorithm>
#include <filesystem>

#include "script/script.h"
#include "script/vocabulary.h"

namespace vadrel::console {
namespace {

// Words of the statements that are not calls.
constexpr std::string_view kConsoleWords[] = {"expect", "counters", "fault"};
// What may follow "status DEVICE".
constexpr std::string_view kStatusFlags[] = {"general", "numbers", "all"};
// What may follow "expect".
constexpr std::string_view kExpectWords[] = {"event", "status", "error", "option"};
// Calls whose second argument is a request, inline or in a file.
constexpr CallKind kRequestCalls[] = {CallKind::Init, CallKind::Fiscal, CallKind::Unfiscal, CallKind::Program};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Splits on blanks alone and knows nothing of quotes. Complete returns before calling it when the
// text holds a double quote, so a quoted path never arrives here in pieces.
std::vector<std::string> WordsOf(std::string_view text) {
    std::vector<std::string> words;
    size_t at = 0;
    while (true) {
        while (at < text.size() && IsBlank(text[at])) ++at;
        if (at == text.size()) return words;
        size_t end = at;
        while (end < text.size() && !IsBlank(text[end])) ++end;
        words.emplace_back(text.substr(at, end - at));
        at = end;
    }
}

std::vector<std::string> StatementWords() {
    std::vector<std::string> words;
    // Walks the enum by number: a call is offered only if its value lies from Init to Protocol,
    // and that range must have no gaps. The field loops in WordsAfter rely on the same.
    for (int kind = static_cast<int>(CallKind::Init); kind <= static_cast<int>(CallKind::Protocol); ++kind) {
        words.emplace_back(CallWord(static_cast<CallKind>(kind)));
    }
    for (std::string_view word : kConsoleWords) words.emplace_back(word);
    return words;
}

// The words that may stand after `before`; `files` is set where a request
// file may stand instead.
std::vector<std::string> WordsAfter(const std::vector<std::string> &before, bool &files) {
    files = false;
    std::vector<std::string> words;
    if (before.empty()) return StatementWords();
    const std::string &first = before[0];
    // Two finished words mean that the second argument is being typed: a call word and its first
    // argument.
    if (before.size() == 2) {
        for (CallKind kind : kRequestCalls) files = files || EqualsIgnoringAsciiCase(first, CallWord(kind));
    }
    if (EqualsIgnoringAsciiCase(first, "status") && before.size() == 2) {
        words.assign(std::begin(kStatusFlags), std::end(kStatusFlags));
    } else if ((EqualsIgnoringAsciiCase(first, "counters") || EqualsIgnoringAsciiCase(first, "fault")) &&
               before.size() == 1) {
        words.emplace_back("clear");
    } else if (EqualsIgnoringAsciiCase(first, "expect") && before.size() == 1) {
        words.assign(std::begin(kExpectWords), std::end(kExpectWords));
    } else if (EqualsIgnoringAsciiCase(first, "expect") && before.size() == 2) {
        const std::string &what = before[1];
        if (EqualsIgnoringAsciiCase(what, "event")) {
            for (int32_t kind = 0; kind <= 10; ++kind) {
                // Numbers without a name are passed over, so the range may have gaps; a kind above
                // 10 would need the bound raised.
                if (!EventKindName(kind).empty()) words.emplace_back(EventKindName(kind));
            }
            words.emplace_back("none");
        } else if (EqualsIgnoringAsciiCase(what, "status")) {
            for (int field = static_cast<int>(StatusField::ShiftOpen); field <= static_cast<int>(StatusField::Serial);
                 ++field) {
                words.emplace_back(StatusFieldWord(static_cast<StatusField>(field)));
            }
        } else if (EqualsIgnoringAsciiCase(what, "option")) {
            for (int field = static_cast<int>(OptionField::Value); field <= static_cast<int>(OptionField::State);
                 ++field) {
                words.emplace_back(OptionFieldWord(static_cast<OptionField>(field)));
            }
        }
    }
    return words;
}

bool StartsWith(std::string_view text, std::string_view start) {
    return text.size() >= start.size() && text.substr(0, start.size()) == start;
}

// Splits the word at its last slash of either sort: "req/sa lists the directory req/ and keeps the
// entries that start with sa. The directory keeps its slash, so that joining it to an entry gives
// the full path again. Unlike statement words, names are matched with their case.
void AddFiles(std::string_view word, const DirectoryLister &list, std::vector<CompletionCandidate> &out) {
    bool quoted = !word.empty() && word[0] == '"';
    std::string_view path = quoted ? word.substr(1) : word;
    size_t slash = path.find_last_of("/\\");
    std::string directory(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1));
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    for (const std::string &entry : list(directory)) {
        if (!StartsWith(entry, name)) continue;
        // Hidden files only when asked for by their dot.
        if (entry[0] == '.' && (name.empty() || name[0] != '.')) continue;
        bool isDirectory = entry.back() == '/';
        std::string full = directory + entry;
        // A path with a blank goes in double quotes, closed once the name is whole.
        bool quote = quoted || full.find(' ') != std::string::npos;
        CompletionCandidate candidate;
        // A file my sale.xml becomes "my sale.xml", while a directory my dir/ becomes "my dir/
        // with the quote left open for the rest of the path.
        candidate.text = (quote ? "\"" : "") + full + (quote && !isDirectory ? "\"" : "");
        candidate.shown = entry;
        out.push_back(std::move(candidate));
    }
}

}  // namespace

Completion Complete(std::string_view line, size_t cursor, const DirectoryLister &list) {
    Completion completion;
    cursor = std::min(cursor, line.size());
    size_t start = cursor;
    while (start > 0 && !IsBlank(line[start - 1])) --start;
    // Set ahead of the early returns, so that a result without candidates still tells where the
    // word starts.
    completion.start = start;
    std::string_view word = line.substr(start, cursor - start);
    std::string_view before = line.substr(0, start);
    // Nothing to offer inside inline XML or a comment.
    if (before.find_first_of("<#\"") != std::string_view::npos) return completion;
    // An opening double quote is let through here, since AddFiles takes it off.
    if (!word.empty() && (word[0] == '<' || word[0] == '#')) return completion;

    bool files = false;
    for (const std::string &candidate : WordsAfter(WordsOf(before), files)) {
        // The candidate replaces the whole word, so EXP becomes expect in the vocabulary's own
        // case. An empty word matches every candidate.
        if (candidate.size() >= word.size() &&
            EqualsIgnoringAsciiCase(std::string_view(candidate).substr(0, word.size()), word)) {
            completion.candidates.push_back({candidate, candidate});
        }
    }
    // Calling an empty std::function would throw, so without a lister only words are offered.
    if (files && list) AddFiles(word, list, completion.candidates);
    std::sort(completion.candidates.begin(), completion.candidates.end(),
              [](const CompletionCandidate &a, const CompletionCandidate &b) { return a.text < b.text; });
    return completion;
}

std::vector<std::string> ListDirectory(const std::string &directory) {
    std::vector<std::string> names;
    std::error_code error;
    // Goes through u8string so that the bytes are taken as UTF-8 whatever the platform's narrow
    // encoding; the names are turned back the same way below.
    std::u8string where(directory.begin(), directory.end());
    std::filesystem::path path = directory.empty() ? std::filesystem::path(".") : std::filesystem::path(where);
    std::filesystem::directory_iterator it(path, error);
    if (error) return names;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) break;
        std::u8string name = it->path().filename().u8string();
        std::string entry(name.begin(), name.end());
        // An error of its own: an entry whose kind cannot be told is listed without a slash, and
        // the walk goes on.
        std::error_code kindError;
        if (it->is_directory(kindError)) entry += '/';
        // AddFiles looks at the last character of each entry, so an empty name must not get
        // through.
        if (!entry.empty()) names.push_back(std::move(entry));
    }
    return names;
}

std::string CommonStart(const std::vector<CompletionCandidate> &candidates) {
    if (candidates.empty()) return {};
    std::string common = candidates[0].text;
    for (const CompletionCandidate &candidate : candidates) {
        size_t same = 0;
        while (same < common.size() && same < candidate.text.size() && common[same] == candidate.text[same]) ++same;
        // The common part can only shrink: event and error leave e, and one candidate alone leaves
        // its whole text.
        common.resize(same);
    }
    // Never end halfway through a character.
    while (!common.empty() && common.size() < candidates[0].text.size() &&
           (static_cast<unsigned char>(candidates[0].text[common.size()]) & 0xC0) == 0x80) {
        // With é (C3 A9) and è (C3 A8) the shared byte is C3; the next byte, A9, continues a
        // character, so C3 is dropped too.
        common.pop_back();
    }
    return common;
}

}  // namespace vadrel::console
