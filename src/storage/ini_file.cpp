/*
 * Reads and rewrites INI text held in memory, line by line. Reading and writing share the same
 * helpers for splitting lines and recognising section and key names, so both settle on the first
 * matching key in the first section of a name, ignoring ASCII case. Reading works on views into
 * the caller's text and copies just the value it returns. Writing copies the lines, edits them one
 * assignment after another, and joins them again.
 */
#include "storage/ini_file.h"

#include <vector>

#include "text/ascii_text.h"

namespace vadrel {
namespace {

std::string_view Trim(std::string_view text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

}  // namespace

// The views point into `text`, so they hold only while its bytes stay alive and unchanged. A final
// line end adds no empty line: "a\r\n" gives one line, "a\r\n\r\n" gives two.
std::vector<std::string_view> SplitIniLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

std::optional<std::string_view> IniSectionName(std::string_view line) {
    line = Trim(line);
    if (line.empty() || line.front() != '[') return std::nullopt;
    size_t close = line.find(']');
    // Without a closing bracket the rest of the line is the name.
    if (close == std::string_view::npos) return Trim(line.substr(1));
    return Trim(line.substr(1, close - 1));
}

std::optional<std::string_view> IniKeyName(std::string_view line) {
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    return Trim(line.substr(0, equals));
}

std::optional<std::string> ReadIniValue(std::string_view text, std::string_view section, std::string_view key) {
    // Only the first section of the name counts, as it does for the writer.
    enum { Before, Inside, After } where = Before;
    for (std::string_view line : SplitIniLines(text)) {
        // Tested before the key, so a line such as "[a=b]" opens a section and is never taken for
        // a key.
        if (auto name = IniSectionName(line)) {
            if (where == Inside) return std::nullopt;
            if (where == Before && EqualsIgnoringAsciiCase(*name, section)) where = Inside;
            continue;
        }
        if (where != Inside) continue;
        auto name = IniKeyName(line);
        if (!name || !EqualsIgnoringAsciiCase(*name, key)) continue;
        // Splits at the first "=", so "k=a=b" reads as "a=b".
        std::string_view value = Trim(line.substr(line.find('=') + 1));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return std::nullopt;
}

// Assignments apply in order, each seeing the lines left by those before it, so two keys for a new
// section share one header.
void WriteIniValues(std::string &text, std::span<const TIniAssignment> assignments) {
    std::vector<std::string> lines;
    for (std::string_view line : SplitIniLines(text)) lines.emplace_back(line);

    for (const TIniAssignment &assignment : assignments) {
        std::string entry = std::string(assignment.Key) + "=" + assignment.Value;
        size_t sectionLine = lines.size();
        for (size_t i = 0; i < lines.size(); ++i) {
            auto name = IniSectionName(lines[i]);
            if (name && EqualsIgnoringAsciiCase(*name, assignment.Section)) {
                sectionLine = i;
                break;
            }
        }
        if (sectionLine == lines.size()) {
            lines.push_back("[" + std::string(assignment.Section) + "]");
            lines.push_back(std::move(entry));
            continue;
        }
        // Starting at the header puts the first key of an empty section right below it. For "[A]",
        // "x=1", "", "[B]" it ends at 1, so a new key goes in at 2, before the blank line.
        size_t lastEntry = sectionLine;
        bool replaced = false;
        for (size_t i = sectionLine + 1; i < lines.size() && !IniSectionName(lines[i]); ++i) {
            if (!Trim(lines[i]).empty()) lastEntry = i;
            auto name = IniKeyName(lines[i]);
            if (name && EqualsIgnoringAsciiCase(*name, assignment.Key)) {
                // The key keeps the spelling it has in the file; only the value changes.
                lines[i] = lines[i].substr(0, lines[i].find('=') + 1) + assignment.Value;
                replaced = true;
                break;
            }
        }
        if (!replaced) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastEntry + 1), std::move(entry));
    }

    std::string joined;
    size_t size = 0;
    // Two more bytes per line for the CR LF, which every line gets, whatever ending it had.
    for (const std::string &line : lines) size += line.size() + 2;
    joined.reserve(size);
    for (const std::string &line : lines) {
        joined += line;
        joined += "\r\n";
    }
    text = std::move(joined);
}

}  // namespace vadrel
