// Reading and changing Windows INI text: "[Section]" lines, "Key=Value"
// lines, CR LF line ends. Section and key names match without regard to
// ASCII letter case; every line that is not changed is kept as it stands.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vadrel {

// The value of the first matching key in the first matching section, with
// the blanks and tabs around it and one pair of matching quotes removed;
// nothing when the section or key is missing.
std::optional<std::string> ReadIniValue(std::string_view text, std::string_view section, std::string_view key);

struct TIniAssignment {
    std::string_view Section;
    std::string_view Key;
    std::string Value;
};

// The lines of the text, views into it, each without its CR LF or LF.
std::vector<std::string_view> SplitIniLines(std::string_view text);

// The section name of a "[Name]" line, without blanks around it; nothing
// for other lines.
std::optional<std::string_view> IniSectionName(std::string_view line);
// The key of a "Key=Value" line, without blanks around it; nothing for lines
// without "=".
std::optional<std::string_view> IniKeyName(std::string_view line);

// Sets every assignment in `text`: an existing key line is replaced in place,
// a missing key is added after the last entry of its section, a missing
// section is added at the end. Line ends become CR LF.
void WriteIniValues(std::string &text, std::span<const TIniAssignment> assignments);

}  // namespace vadrel
