/*
 * Translates between the numbers and enum values the code works with and the words that scripts
 * and outputs use. Each vocabulary is one constant table, read in both directions by linear
 * search, so the two directions cannot drift apart. An unknown value gives an empty view and an
 * unknown name gives nullopt; lookups by name ignore ASCII letter case.
 */
#include "script/vocabulary.h"

namespace vadrel::console {
namespace {

struct EventKindRow {
    int32_t kind;
    std::string_view name;
};

// The kinds jump from 4 to 10, so a row's position does not stand for its kind and the rows have
// to be searched.
constexpr EventKindRow kEventKinds[] = {
    {1, "error"}, {2, "initializing"}, {3, "initialized"}, {4, "start"}, {10, "progress"},
};

// word is what a script says and StatusFieldWord returns, recordName is a second spelling accepted
// on input, and label is for display.
struct StatusFieldRow {
    StatusField field;
    std::string_view word;
    std::string_view recordName;
    std::string_view label;
};

constexpr StatusFieldRow kStatusFields[] = {
    {StatusField::ShiftOpen, "shift-open", "ShiftOpen", "shift open"},
    {StatusField::ShiftNumber, "shift", "LastShiftNum", "shift number"},
    {StatusField::DocumentNumber, "document", "LastDocNum", "document number"},
    {StatusField::ReceiptNumber, "receipt", "LastReceiptNum", "receipt number"},
    {StatusField::Sales, "sales", "SaledValue", "sales"},
    {StatusField::Cash, "cash", "CashRegValue", "cash"},
    {StatusField::Serial, "serial", "Serial", "serial"},
};

struct OptionFieldRow {
    OptionField field;
    std::string_view word;
};

constexpr OptionFieldRow kOptionFields[] = {
    {OptionField::Value, "value"},
    {OptionField::Description, "description"},
    {OptionField::Version, "version"},
    {OptionField::State, "state"},
};

}  // namespace

std::string_view EventKindName(int32_t kind) {
    for (const EventKindRow &row : kEventKinds) {
        if (row.kind == kind) return row.name;
    }
    return {};
}

std::optional<int32_t> EventKindByName(std::string_view name) {
    for (const EventKindRow &row : kEventKinds) {
        if (EqualsIgnoringAsciiCase(row.name, name)) return row.kind;
    }
    return std::nullopt;
}

std::string_view StatusFieldLabel(StatusField field) {
    for (const StatusFieldRow &row : kStatusFields) {
        if (row.field == field) return row.label;
    }
    return {};
}

std::string_view StatusFieldWord(StatusField field) {
    for (const StatusFieldRow &row : kStatusFields) {
        if (row.field == field) return row.word;
    }
    return {};
}

std::optional<StatusField> StatusFieldByName(std::string_view name) {
    for (const StatusFieldRow &row : kStatusFields) {
        // Both spellings lead to the same row: document and lastdocnum each give DocumentNumber.
        if (EqualsIgnoringAsciiCase(row.word, name) || EqualsIgnoringAsciiCase(row.recordName, name)) return row.field;
    }
    return std::nullopt;
}

std::string_view OptionFieldWord(OptionField field) {
    for (const OptionFieldRow &row : kOptionFields) {
        if (row.field == field) return row.word;
    }
    return {};
}

std::optional<OptionField> OptionFieldByName(std::string_view name) {
    for (const OptionFieldRow &row : kOptionFields) {
        if (EqualsIgnoringAsciiCase(row.word, name)) return row.field;
    }
    return std::nullopt;
}

}  // namespace vadrel::console
