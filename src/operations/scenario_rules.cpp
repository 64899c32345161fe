#include "operations/scenario_rules.h"

#include <limits>
#include <utility>

#include "operations/unfiscal_print.h"
#include "requests/integer_text.h"
#include "text/ascii_text.h"

namespace vadrel {
namespace {

constexpr std::pair<std::string_view, TScenarioExport> kExportWords[] = {
    {"init", TScenarioExport::Init},       {"fiscal", TScenarioExport::Fiscal}, {"unfiscal", TScenarioExport::Unfiscal},
    {"program", TScenarioExport::Program}, {"status", TScenarioExport::Status}, {"options", TScenarioExport::Options},
    {"zreport", TScenarioExport::ZReport}, {"drawer", TScenarioExport::Drawer}, {"any", TScenarioExport::Any},
};

// A malformed line: the reason goes to the exchange log and the console.
struct TLineError {
    std::string Reason;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A word of the line, quoted for a reason when it is plain printable text;
// any other bytes (a binary file) are not repeated into the log.
std::string Quoted(std::string_view word) {
    constexpr size_t kLongest = 32;
    for (char c : word) {
        if (c < 0x21 || c > 0x7e) return "a word";
    }
    if (word.size() > kLongest) return "\"" + std::string(word.substr(0, kLongest)) + "...\"";
    return "\"" + std::string(word) + "\"";
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsBlank(text[i])) ++i;
        size_t start = i;
        while (i < text.size() && !IsBlank(text[i])) ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

// A count of an occurrence: decimal digits, from 1 to 2147483647.
uint64_t Count(std::string_view text, std::string_view what) {
    if (text.empty() || text.size() > 10)
        throw TLineError{std::string(what) + " must be a whole number from 1 to 2147483647"};
    uint64_t value = 0;
    for (char c : text) {
        if (!IsDigit(c)) throw TLineError{std::string(what) + " must be a whole number from 1 to 2147483647"};
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value < 1 || value > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        throw TLineError{std::string(what) + " must be a whole number from 1 to 2147483647"};
    return value;
}

bool IsOccurrenceWord(std::string_view word) {
    return (!word.empty() && word[0] == '#') || EqualsIgnoringAsciiCase(word, "every") ||
           EqualsIgnoringAsciiCase(word, "always");
}

// The words after the selector's own; all of them must make the occurrence.
TScenarioOccurrence Occurrence(const std::vector<std::string_view> &words, size_t at) {
    TScenarioOccurrence occurrence;
    if (at >= words.size()) return occurrence;
    std::string_view word = words[at];
    size_t used = 1;
    if (EqualsIgnoringAsciiCase(word, "always")) {
        occurrence.Form = TScenarioOccurrence::Kind::Always;
    } else if (EqualsIgnoringAsciiCase(word, "every")) {
        if (at + 1 >= words.size()) throw TLineError{"\"every\" needs a number: every N"};
        occurrence.Form = TScenarioOccurrence::Kind::Every;
        occurrence.First = Count(words[at + 1], "the period of \"every\"");
        used = 2;
    } else if (word[0] == '#') {
        std::string_view numbers = word.substr(1);
        size_t dots = numbers.find("..");
        if (dots == std::string_view::npos) {
            occurrence.Form = TScenarioOccurrence::Kind::Nth;
            occurrence.First = Count(numbers, "the occurrence after \"#\"");
        } else {
            occurrence.Form = TScenarioOccurrence::Kind::Range;
            occurrence.First = Count(numbers.substr(0, dots), "the first occurrence of a range");
            occurrence.Last = Count(numbers.substr(dots + 2), "the last occurrence of a range");
            if (occurrence.Last < occurrence.First)
                throw TLineError{"the range " + Quoted(word) + " ends before it starts"};
        }
    } else {
        throw TLineError{Quoted(word) + " is no occurrence: #N, #N..M, every N or always"};
    }
    if (at + used < words.size()) throw TLineError{"unexpected " + Quoted(words[at + used]) + " after the occurrence"};
    return occurrence;
}

void Selector(std::string_view text, TScenarioRule &rule) {
    std::vector<std::string_view> words = Words(text);
    if (words.empty()) throw TLineError{"no selector before \":\""};
    bool known = false;
    for (const auto &[word, what] : kExportWords) {
        if (!EqualsIgnoringAsciiCase(words[0], word)) continue;
        rule.Export = what;
        known = true;
    }
    if (!known) {
        throw TLineError{Quoted(words[0]) +
                         " is no selector: init, fiscal, unfiscal, program, status, options, zreport, drawer or any"};
    }
    size_t at = 1;
    if (rule.Export == TScenarioExport::Fiscal && at < words.size() && !IsOccurrenceWord(words[at])) {
        rule.DocType = DocTypeNamed(words[at]);
        if (!rule.DocType) {
            throw TLineError{Quoted(words[at]) +
                             " is no document type: RECEIPT, RETURN, DELETION, RECEIPTCOPY, "
                             "CASHINOUT, COLLECTALL, REPORT or INVOICE"};
        }
        ++at;
        if (rule.DocType == TFiscalDocType::Report && at < words.size() && !IsOccurrenceWord(words[at])) {
            rule.ReportType = ResolveReportType(words[at]);
            if (!rule.ReportType) {
                throw TLineError{Quoted(words[at]) +
                                 " is no report type: X, Z, BRIEFBYDATE, DETAILBYDATE, "
                                 "BRIEFBYNUMBER or DETAILBYNUMBER"};
            }
            ++at;
        }
    }
    rule.Occurrence = Occurrence(words, at);
}

// The first word of `text` and what follows its blank.
std::pair<std::string_view, std::string_view> FirstWord(std::string_view text) {
    text = Trimmed(text);
    size_t end = 0;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    return {text.substr(0, end), Trimmed(text.substr(end))};
}

void Effect(std::string_view text, TScenarioRule &rule) {
    auto [verb, rest] = FirstWord(text);
    if (verb.empty() || verb[0] == '#') throw TLineError{"no effect after \":\": fail CODE MESSAGE or delay MS"};
    if (EqualsIgnoringAsciiCase(verb, "fail")) {
        auto [code, message] = FirstWord(rest);
        if (code.empty()) throw TLineError{"fail needs a code and a message: fail CODE MESSAGE"};
        std::optional<int32_t> value = ParseInteger32(code);
        if (!value) throw TLineError{Quoted(code) + " is no 32-bit integer code"};
        if (message.empty()) throw TLineError{"fail needs a message after its code: fail CODE MESSAGE"};
        rule.Fail = TInjectedFault{*value, std::string(message)};
        return;
    }
    if (EqualsIgnoringAsciiCase(verb, "delay")) {
        auto [ms, rest2] = FirstWord(rest);
        if (ms.empty() || ms[0] == '#') throw TLineError{"delay needs a number of milliseconds: delay MS"};
        std::optional<int64_t> value = ParseInteger64(ms);
        if (!value) throw TLineError{Quoted(ms) + " is no number of milliseconds"};
        if (!rest2.empty() && rest2[0] != '#')
            throw TLineError{"unexpected " + Quoted(FirstWord(rest2).first) + " after the delay"};
        // The wait holds the export's entry lock: a longer one would stall
        // every other call of that export for as long.
        if (*value > kLongestScenarioDelayMs)
            throw TLineError{Quoted(ms) + " is longer than the longest delay, 10 minutes (" +
                             std::to_string(kLongestScenarioDelayMs) + " ms)"};
        rule.DelayMs = PauseMilliseconds(*value);
        return;
    }
    throw TLineError{Quoted(verb) + " is no effect: fail CODE MESSAGE or delay MS"};
}

// One line without its line end: nothing for a blank or comment line.
std::optional<TScenarioRule> ParseLine(std::string_view line, int number) {
    for (char c : line) {
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f)
            throw TLineError{"the line holds control characters"};
    }
    // The selector ends at the first ":"; a "#" before it that opens no
    // occurrence starts a comment, and the comment hides the ":" too.
    size_t colon = std::string_view::npos;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == ':') {
            colon = i;
            break;
        }
        if (line[i] == '#' && !(i + 1 < line.size() && IsDigit(line[i + 1]))) {
            line = line.substr(0, i);
            break;
        }
    }
    if (Trimmed(line).empty()) return std::nullopt;
    if (colon == std::string_view::npos) throw TLineError{"no \":\" between the selector and the effect"};
    TScenarioRule rule;
    rule.Line = number;
    Selector(line.substr(0, colon), rule);
    Effect(line.substr(colon + 1), rule);
    return rule;
}

}  // namespace

bool TScenarioOccurrence::Selects(uint64_t count) const {
    switch (Form) {
    case Kind::Always:
        return true;
    case Kind::Nth:
        return count == First;
    case Kind::Range:
        return count >= First && count <= Last;
    case Kind::Every:
        return First != 0 && count % First == 0;
    }
    return false;
}

TScenarioRules ParseScenarioRules(std::string_view contents) {
    TScenarioRules rules;
    int number = 0;
    size_t start = 0;
    while (start < contents.size()) {
        size_t stop = contents.find('\n', start);
        if (stop == std::string_view::npos) stop = contents.size();
        std::string_view line = contents.substr(start, stop - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        start = stop + 1;
        ++number;
        try {
            if (std::optional<TScenarioRule> rule = ParseLine(line, number)) rules.Rules.push_back(std::move(*rule));
        } catch (const TLineError &error) {
            rules.Problems.push_back({number, error.Reason});
        }
    }
    return rules;
}

std::string DescribeScenarioEffect(const TScenarioRule &rule) {
    if (rule.Fail) return "fail " + std::to_string(rule.Fail->FaultCode) + " " + rule.Fail->FaultMessage;
    if (rule.DelayMs) return "delay " + std::to_string(*rule.DelayMs);
    return "none";
}

std::string_view ScenarioExportWord(TScenarioExport what) {
    for (const auto &[word, each] : kExportWords) {
        if (each == what) return word;
    }
    return "any";
}

}  // namespace vadrel
