#include "storage/counters_index.h"

#include <algorithm>
#include <cstring>

#include "requests/integer_text.h"
#include "text/ascii_text.h"

namespace vadrel {
namespace {

constexpr std::array<std::string_view, 2> kSectionNames = {"Counters Configuration", "Money Counters"};

struct TCounterField {
    size_t section;
    std::string_view name;
};
constexpr std::array<TCounterField, kCounterKeyCount> kFields = {{
    {0, "LastDocNum"},
    {0, "LastReceiptNum"},
    {0, "LastShiftNum"},
    {1, "SaledValue"},
    {1, "CashRegValue"},
}};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// The device number of a key written as the driver writes it: decimal,
// no sign but "-", no leading zero. Any other spelling names another key.
std::optional<int32_t> DeviceNumberOf(std::string_view digits) {
    const bool negative = !digits.empty() && digits.front() == '-';
    if (negative) digits.remove_prefix(1);
    if (digits.empty() || digits.size() > 10) return std::nullopt;
    if (digits.front() == '0' && (digits.size() > 1 || negative)) return std::nullopt;
    int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(value);
}

// The counter key a trimmed key name stands for in the section: which of the
// five, and whose.
std::optional<std::pair<size_t, int32_t>> CounterKeyOf(size_t section, std::string_view key) {
    if (key.empty()) return std::nullopt;
    const char initial = UpperAscii(key.front());
    for (size_t k = 0; k < kFields.size(); ++k) {
        const std::string_view field = kFields[k].name;
        if (kFields[k].section != section || key.size() <= field.size() || initial != field.front()) continue;
        // The driver's own spelling first, then any other case.
        if (key.compare(0, field.size(), field) != 0 && !EqualsIgnoringAsciiCase(key.substr(0, field.size()), field))
            continue;
        if (auto device = DeviceNumberOf(key.substr(field.size()))) return std::make_pair(k, *device);
    }
    return std::nullopt;
}

std::string KeyLine(size_t k, int32_t deviceNumber, const std::string &value) {
    return std::string(kFields[k].name) + std::to_string(deviceNumber) + "=" + value + "\r\n";
}

uint32_t Offset(size_t offset) { return static_cast<uint32_t>(offset); }

}  // namespace

TStoredValues StoredValues(const TDeviceCounters &counters) {
    return {std::to_string(static_cast<int32_t>(counters.LastDocNum)),
            std::to_string(static_cast<int32_t>(counters.LastReceiptNum)), std::to_string(counters.LastShiftNum),
            std::to_string(static_cast<int32_t>(counters.SaledValue)),
            std::to_string(static_cast<int32_t>(counters.CashRegValue))};
}

bool TCountersPlan::InPlace() const {
    return std::all_of(edits.begin(), edits.end(), [](const TCountersEdit &edit) { return edit.InPlace(); });
}

void TCountersIndex::Clear() {
    text_ = std::string();
    devices_ = {};
    slots_ = {};
    sections_ = {};
}

bool TCountersIndex::Assign(std::string text) {
    Clear();
    if (text.size() > kLargestFile) return false;
    text_ = std::move(text);
    // About a hundred bytes per device in the driver's own files.
    devices_.reserve(text_.size() / 100 + 1);
    Rehash(text_.size() / 50 + 16);

    const char *const data = text_.data();
    const size_t size = text_.size();
    enum class Where { Before, Inside, After };
    std::array<Where, 2> where = {Where::Before, Where::Before};
    size_t inside = sections_.size();  // the section the lines belong to, if it is indexed
    size_t recent = SIZE_MAX;          // the device of the last key found
    size_t start = 0;
    while (start < size) {
        const char *newline = static_cast<const char *>(std::memchr(data + start, '\n', size - start));
        const size_t end = newline ? static_cast<size_t>(newline - data) : size;
        const size_t next = newline ? end + 1 : size;
        size_t contentEnd = end;
        if (contentEnd > start && data[contentEnd - 1] == '\r') --contentEnd;
        size_t first = start;
        while (first < contentEnd && IsBlank(data[first])) ++first;

        if (first < contentEnd && data[first] == '[') {
            // Any section line ends the section before it; only the first
            // section of each name is read.
            std::string_view rest(data + first + 1, contentEnd - first - 1);
            std::string_view name = Trim(rest.substr(0, rest.find(']')));
            inside = sections_.size();
            for (size_t s = 0; s < sections_.size(); ++s) {
                if (where[s] == Where::Inside) where[s] = Where::After;
                if (where[s] == Where::Before && EqualsIgnoringAsciiCase(name, kSectionNames[s])) {
                    where[s] = Where::Inside;
                    sections_[s] = TSection{true, Offset(next)};
                    inside = s;
                }
            }
        } else if (inside < sections_.size()) {
            if (first < contentEnd) sections_[inside].insertAt = Offset(next);
            const char *equals = static_cast<const char *>(std::memchr(data + first, '=', contentEnd - first));
            if (equals) {
                std::string_view key = Trim(std::string_view(data + first, static_cast<size_t>(equals - data) - first));
                if (auto counterKey = CounterKeyOf(inside, key)) {
                    // The keys of one device mostly stand together, and the
                    // devices of the second section in the order of the first.
                    const int32_t device = counterKey->second;
                    if (recent >= devices_.size() || devices_[recent].device != device) {
                        if (recent + 1 < devices_.size() && devices_[recent + 1].device == device) {
                            ++recent;
                        } else {
                            FindOrAdd(device);
                            recent = static_cast<size_t>(slots_[lastSlot_] - 1);
                        }
                    }
                    uint32_t &at = devices_[recent].line[counterKey->first];
                    if (at == kNone) at = Offset(start);  // the first of the name counts
                }
            }
        }
        start = next;
    }
    return true;
}

void TCountersIndex::Rehash(size_t capacity) {
    size_t slots = 16;
    while (slots < capacity * 2) slots *= 2;
    slots_.assign(slots, 0);
    const size_t mask = slots - 1;
    for (size_t i = 0; i < devices_.size(); ++i) {
        size_t slot = (static_cast<uint32_t>(devices_[i].device) * 2654435761u) & mask;
        while (slots_[slot] != 0) slot = (slot + 1) & mask;
        slots_[slot] = static_cast<uint32_t>(i + 1);
    }
}

const TCountersIndex::TDeviceKeys *TCountersIndex::Find(int32_t deviceNumber) const {
    if (slots_.empty()) return nullptr;
    const size_t mask = slots_.size() - 1;
    for (size_t slot = (static_cast<uint32_t>(deviceNumber) * 2654435761u) & mask; slots_[slot] != 0;
         slot = (slot + 1) & mask) {
        const TDeviceKeys &keys = devices_[slots_[slot] - 1];
        if (keys.device == deviceNumber) {
            lastSlot_ = slot;
            return &keys;
        }
    }
    return nullptr;
}

TCountersIndex::TDeviceKeys &TCountersIndex::FindOrAdd(int32_t deviceNumber) {
    if (const TDeviceKeys *found = Find(deviceNumber)) return const_cast<TDeviceKeys &>(*found);
    if ((devices_.size() + 1) * 2 > slots_.size()) Rehash(devices_.size() + 1);
    devices_.push_back(TDeviceKeys{deviceNumber, {kNone, kNone, kNone, kNone, kNone}});
    const size_t mask = slots_.size() - 1;
    size_t slot = (static_cast<uint32_t>(deviceNumber) * 2654435761u) & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = static_cast<uint32_t>(devices_.size());
    lastSlot_ = slot;
    return devices_.back();
}

std::pair<size_t, size_t> TCountersIndex::ValueSpan(uint32_t line) const {
    const size_t equals = text_.find('=', line);
    size_t end = text_.find('\n', equals);
    if (end == std::string::npos) end = text_.size();
    if (text_[end - 1] == '\r' && end - 1 > equals) --end;
    return {equals + 1, end};
}

std::string_view TCountersIndex::LineEndBefore(size_t offset) const {
    if (offset != text_.size() || text_.empty() || text_.back() == '\n') return {};
    return text_.back() == '\r' ? std::string_view("\n") : std::string_view("\r\n");
}

std::optional<TDeviceCounters> TCountersIndex::Read(int32_t deviceNumber) const {
    std::array<int32_t, kCounterKeyCount> stored{};
    if (const TDeviceKeys *keys = Find(deviceNumber)) {
        for (size_t k = 0; k < kCounterKeyCount; ++k) {
            if (keys->line[k] == kNone) continue;
            auto [from, to] = ValueSpan(keys->line[k]);
            std::string_view value = Trim(std::string_view(text_).substr(from, to - from));
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            stored[k] = ParseInteger32(value).value_or(0);
        }
    }
    if (stored[0] < 0 || stored[1] < 0 || stored[3] < 0 || stored[4] < 0) return std::nullopt;
    TDeviceCounters counters;
    counters.LastDocNum = static_cast<uint32_t>(stored[0]);
    counters.LastReceiptNum = static_cast<uint32_t>(stored[1]);
    counters.LastShiftNum = stored[2];
    counters.SaledValue = static_cast<uint32_t>(stored[3]);
    counters.CashRegValue = static_cast<uint32_t>(stored[4]);
    return counters;
}

TCountersPlan TCountersIndex::Plan(int32_t deviceNumber, const TStoredValues &values) const {
    TCountersPlan plan;
    const TDeviceKeys *keys = Find(deviceNumber);
    std::array<bool, kCounterKeyCount> missing{};
    for (size_t k = 0; k < kCounterKeyCount; ++k) {
        if (!keys || keys->line[k] == kNone) {
            missing[k] = true;
            continue;
        }
        auto [from, to] = ValueSpan(keys->line[k]);
        if (std::string_view(text_).substr(from, to - from) == values[k]) continue;
        TCountersEdit edit;
        edit.offset = from;
        edit.length = to - from;
        edit.text = values[k];
        edit.checkFrom = keys->line[k];
        plan.edits.push_back(std::move(edit));
    }

    // Missing keys: first those that go into sections the file has, then new
    // sections at the end, in key order, as one edit where they meet.
    std::vector<TCountersEdit> added;
    auto addAt = [&](size_t offset) -> TCountersEdit & {
        for (TCountersEdit &edit : added)
            if (edit.offset == offset) return edit;
        added.emplace_back();
        added.back().offset = offset;
        added.back().checkFrom = offset;
        added.back().text = LineEndBefore(offset);
        return added.back();
    };
    for (bool existing : {true, false}) {
        for (size_t s = 0; s < sections_.size(); ++s) {
            if (sections_[s].present != existing) continue;
            bool any = false;
            for (size_t k = 0; k < kCounterKeyCount; ++k) any = any || (missing[k] && kFields[k].section == s);
            if (!any) continue;
            TCountersEdit &edit = addAt(existing ? sections_[s].insertAt : text_.size());
            if (!existing) edit.text += "[" + std::string(kSectionNames[s]) + "]\r\n";
            for (size_t k = 0; k < kCounterKeyCount; ++k) {
                if (!missing[k] || kFields[k].section != s) continue;
                edit.keyLines[k] = Offset(edit.text.size());
                edit.text += KeyLine(k, deviceNumber, values[k]);
            }
            edit.sectionEnds[s] = Offset(edit.text.size());
        }
    }
    for (TCountersEdit &edit : added) plan.edits.push_back(std::move(edit));
    std::sort(plan.edits.begin(), plan.edits.end(),
              [](const TCountersEdit &a, const TCountersEdit &b) { return a.offset < b.offset; });
    return plan;
}

std::vector<std::string_view> TCountersIndex::Pieces(const TCountersPlan &plan) const {
    std::vector<std::string_view> pieces;
    size_t from = 0;
    for (const TCountersEdit &edit : plan.edits) {
        if (edit.offset > from) pieces.emplace_back(text_.data() + from, edit.offset - from);
        pieces.emplace_back(edit.text);
        from = edit.offset + edit.length;
    }
    if (from < text_.size()) pieces.emplace_back(text_.data() + from, text_.size() - from);
    return pieces;
}

void TCountersIndex::ApplyInPlace(const TCountersEdit &edit) {
    std::memcpy(text_.data() + edit.offset, edit.text.data(), edit.text.size());
}

void TCountersIndex::Apply(int32_t deviceNumber, const TCountersPlan &plan) {
    const std::vector<TCountersEdit> &edits = plan.edits;
    if (edits.empty()) return;
    // The shift of every kept range: after edit i, by shifts[i].
    std::vector<ptrdiff_t> shifts(edits.size());
    ptrdiff_t shift = 0;
    bool growing = true, shrinking = true;
    for (size_t i = 0; i < edits.size(); ++i) {
        shift += static_cast<ptrdiff_t>(edits[i].text.size()) - static_cast<ptrdiff_t>(edits[i].length);
        shifts[i] = shift;
        growing = growing && shift >= 0;
        shrinking = shrinking && shift <= 0;
    }
    const size_t oldSize = text_.size();
    const size_t newSize = static_cast<size_t>(static_cast<ptrdiff_t>(oldSize) + shift);
    auto rangeFrom = [&](size_t i) { return edits[i].offset + edits[i].length; };
    auto rangeTo = [&](size_t i) { return i + 1 < edits.size() ? edits[i + 1].offset : oldSize; };
    auto newOffset = [&](size_t i) {
        return static_cast<size_t>(static_cast<ptrdiff_t>(edits[i].offset) + (i > 0 ? shifts[i - 1] : 0));
    };

    // The bytes: moved within the buffer where it has room and every range
    // moves the same way, otherwise copied into a new one.
    if (growing && newSize <= text_.capacity()) {
        text_.resize(newSize);
        for (size_t i = edits.size(); i-- > 0;)
            std::memmove(text_.data() + rangeFrom(i) + shifts[i], text_.data() + rangeFrom(i), rangeTo(i) - rangeFrom(i));
        for (size_t i = 0; i < edits.size(); ++i)
            std::memcpy(text_.data() + newOffset(i), edits[i].text.data(), edits[i].text.size());
    } else if (shrinking) {
        for (size_t i = 0; i < edits.size(); ++i)
            std::memmove(text_.data() + rangeFrom(i) + shifts[i], text_.data() + rangeFrom(i), rangeTo(i) - rangeFrom(i));
        for (size_t i = 0; i < edits.size(); ++i)
            std::memcpy(text_.data() + newOffset(i), edits[i].text.data(), edits[i].text.size());
        text_.resize(newSize);
    } else {
        // Room for a little growth, so that the next saves move bytes in place.
        std::string updated;
        updated.reserve(newSize + newSize / 64 + 4096);
        for (std::string_view piece : Pieces(plan)) updated.append(piece);
        text_.swap(updated);
    }

    // The index: each place after an edit moves with it. A section's end
    // that lies where text is added stays before it, unless the added text
    // is the section's own.
    const size_t firstEdit = edits.front().offset;
    auto moved = [&](uint32_t at) -> uint32_t {
        if (at == kNone || at <= firstEdit) return at;
        ptrdiff_t by = 0;
        for (size_t i = 0; i < edits.size(); ++i) {
            const bool before = edits[i].length > 0 ? rangeFrom(i) <= at : edits[i].offset < at;
            if (!before) break;
            by = shifts[i];
        }
        return static_cast<uint32_t>(static_cast<ptrdiff_t>(at) + by);
    };
    // (Ranges may move even when the file keeps its size.)
    if (!(growing && shrinking)) {
        for (TDeviceKeys &keys : devices_)
            for (uint32_t &line : keys.line) line = moved(line);
        for (TSection &section : sections_)
            if (section.present) section.insertAt = moved(section.insertAt);
    }
    for (size_t i = 0; i < edits.size(); ++i) {
        const size_t at = newOffset(i);
        for (size_t s = 0; s < sections_.size(); ++s)
            if (edits[i].sectionEnds[s] != TCountersEdit::kNowhere)
                sections_[s] = TSection{true, Offset(at + edits[i].sectionEnds[s])};
        for (size_t k = 0; k < kCounterKeyCount; ++k)
            if (edits[i].keyLines[k] != TCountersEdit::kNowhere)
                FindOrAdd(deviceNumber).line[k] = Offset(at + edits[i].keyLines[k]);
    }
}

}  // namespace vadrel
