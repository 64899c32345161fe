// The names that the script language and the outputs share: event kinds,
// status fields and options fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "script/script.h"
#include "text/ascii_text.h"

namespace vadrel::console {

// "error", "initializing", "initialized", "start", "progress"; empty for a
// kind the driver does not send.
std::string_view EventKindName(int32_t kind);
std::optional<int32_t> EventKindByName(std::string_view name);

// The label in text output ("shift open") and the script word ("shift-open").
std::string_view StatusFieldLabel(StatusField field);
std::string_view StatusFieldWord(StatusField field);
// Accepts the script word or the record's own field name (LastDocNum),
// without regard to letter case.
std::optional<StatusField> StatusFieldByName(std::string_view name);

std::string_view OptionFieldWord(OptionField field);
std::optional<OptionField> OptionFieldByName(std::string_view name);

}  // namespace vadrel::console
