#include "storage/counters_index.h"

#include <algorithm>
#include <cstring>

#include "requests/integer_text.h"
#include "text/ascii_text.h"

namespace vadrel {
namespace {

constexpr std::array<std::string_view, 2> kSectionNames = {"Counters Configuration", "Money Counters"};

struct TCounterField {
    size_t Section;
    std::string_view Name;
};
constexpr std::array<TCounterField, kCounterKeyCount> kFields = {{
    {0, "LastDocNum"},
    {0, "LastReceiptNum"},
    {0, "LastShiftNum"},
    {1, "SaledValue"},
    {1, "CashRegValue"},
}};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Field names of letters only, at least eight of them: a name is compared
// eight bytes at a time, and a letter differs from its other case only in
// the bit 0x20.
constexpr bool IsLongWord(std::string_view name) {
    if (name.size() < 8) return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    return true;
}
static_assert(std::all_of(kFields.begin(), kFields.end(), [](const TCounterField &f) { return IsLongWord(f.Name); }));

uint64_t EightBytes(const char *at) {
    uint64_t bytes;
    std::memcpy(&bytes, at, sizeof bytes);
    return bytes;
}

// Whether `text`, of at least the name's length, starts with the field name
// in any case: the first eight bytes and the last eight, which overlap.
bool StartsWithIgnoringCase(const char *text, std::string_view name) {
    constexpr uint64_t kCaseBits = 0x2020202020202020u;
    const size_t last = name.size() - 8;
    return ((EightBytes(text) ^ EightBytes(name.data())) & ~kCaseBits) == 0 &&
           ((EightBytes(text + last) ^ EightBytes(name.data() + last)) & ~kCaseBits) == 0;
}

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

// The counter key of a line's content from its first character that is not
// blank, in the section: which of the five, and whose. The key is what stands
// before the first "=", without the blanks around it, so the line is one of
// the section's field names in any case, the device number, blanks, then
// "=". Read in one pass, without looking for the "=" first: nearly every
// line of the file is a key of this form.
std::optional<std::pair<size_t, int32_t>> CounterKeyAt(size_t section, const char *from, const char *end) {
    const size_t length = static_cast<size_t>(end - from);
    for (size_t k = 0; k < kFields.size(); ++k) {
        const std::string_view field = kFields[k].Name;
        if (kFields[k].Section != section || length <= field.size()) continue;
        if (!StartsWithIgnoringCase(from, field)) continue;
        // No two field names of a section start alike, so no other can match.
        const char *digits = from + field.size();
        const char *after = digits;
        while (after < end && *after != '=' && !IsBlank(*after)) ++after;
        const char *equals = after;
        while (equals < end && IsBlank(*equals)) ++equals;
        if (equals == end || *equals != '=') return std::nullopt;
        if (auto device = DeviceNumberOf(std::string_view(digits, static_cast<size_t>(after - digits))))
            return std::make_pair(k, *device);
        return std::nullopt;
    }
    return std::nullopt;
}

// One line of the text: where its content starts after the blanks, where
// it ends before its CR LF, and where the next line starts.
struct TLineSpan {
    size_t First;
    size_t ContentEnd;
    size_t Next;
};

TLineSpan LineAt(const char *data, size_t size, size_t start) {
    const char *newline = static_cast<const char *>(std::memchr(data + start, '\n', size - start));
    const size_t end = newline ? static_cast<size_t>(newline - data) : size;
    TLineSpan line{start, end, newline ? end + 1 : size};
    if (line.ContentEnd > start && data[line.ContentEnd - 1] == '\r') --line.ContentEnd;
    while (line.First < line.ContentEnd && IsBlank(data[line.First])) ++line.First;
    return line;
}

bool IsSectionLine(const char *data, const TLineSpan &line) {
    return line.First < line.ContentEnd && data[line.First] == '[';
}

// The name of a section line, between its brackets and without blanks.
std::string_view SectionName(const char *data, const TLineSpan &line) {
    std::string_view rest(data + line.First + 1, line.ContentEnd - line.First - 1);
    return Trim(rest.substr(0, rest.find(']')));
}

// All that the index takes from one line: whether it opens a section and
// which of the two sections it names, whether it has content (a section's
// new keys go after its last such line), and which counter key it is in
// either section. Two lines that mean the same leave the same index.
struct TLineMeaning {
    bool SectionLine = false;
    std::array<bool, 2> Names{};
    bool Content = false;
    std::array<std::optional<std::pair<size_t, int32_t>>, 2> Keys;
    bool operator==(const TLineMeaning &) const = default;
};

TLineMeaning MeaningOfLine(const char *data, size_t size, size_t start) {
    const TLineSpan line = LineAt(data, size, start);
    TLineMeaning meaning;
    meaning.Content = line.First < line.ContentEnd;
    meaning.SectionLine = IsSectionLine(data, line);
    if (meaning.SectionLine) {
        const std::string_view name = SectionName(data, line);
        for (size_t s = 0; s < kSectionNames.size(); ++s)
            meaning.Names[s] = EqualsIgnoringAsciiCase(name, kSectionNames[s]);
    } else {
        for (size_t s = 0; s < kSectionNames.size(); ++s)
            meaning.Keys[s] = CounterKeyAt(s, data + line.First, data + line.ContentEnd);
    }
    return meaning;
}

// Where the bytes of two ranges of `size` bytes first differ; `size` when
// they do not. Eight bytes at a time up to the word that differs.
size_t FirstDifference(const char *a, const char *b, size_t size) {
    size_t i = 0;
    for (; i + 8 <= size; i += 8)
        if (EightBytes(a + i) != EightBytes(b + i)) break;
    while (i < size && a[i] == b[i]) ++i;
    return i;
}

std::string KeyLine(size_t k, int32_t deviceNumber, const std::string &value) {
    return std::string(kFields[k].Name) + std::to_string(deviceNumber) + "=" + value + "\r\n";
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
    return std::all_of(Edits.begin(), Edits.end(), [](const TCountersEdit &edit) { return edit.InPlace(); });
}

void TCountersIndex::Clear() {
    text_ = std::string();
    devices_ = {};
    slots_ = {};
    sections_ = {};
}

std::string TCountersIndex::TakeText() {
    std::string text = std::move(text_);
    text_ = std::string();
    devices_.clear();
    std::fill(slots_.begin(), slots_.end(), 0);
    sections_ = {};
    return text;
}

bool TCountersIndex::Assign(std::string text) {
    if (text.size() > kLargestFile) {
        Clear();
        return false;
    }
    text_ = std::move(text);
    devices_.clear();
    sections_ = {};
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
        const TLineSpan line = LineAt(data, size, start);
        const size_t next = line.Next;
        if (IsSectionLine(data, line)) {
            // Any section line ends the section before it; only the first
            // section of each name is read.
            const std::string_view name = SectionName(data, line);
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
            if (line.First < line.ContentEnd) sections_[inside].InsertAt = Offset(next);
            if (auto counterKey = CounterKeyAt(inside, data + line.First, data + line.ContentEnd)) {
                // The keys of one device mostly stand together, and the
                // devices of the second section in the order of the first.
                const int32_t device = counterKey->second;
                if (recent >= devices_.size() || devices_[recent].Device != device) {
                    if (recent + 1 < devices_.size() && devices_[recent + 1].Device == device) {
                        ++recent;
                    } else {
                        FindOrAdd(device);
                        recent = static_cast<size_t>(slots_[lastSlot_] - 1);
                    }
                }
                uint32_t &at = devices_[recent].Line[counterKey->first];
                if (at == kNone) at = Offset(start);  // the first of the name counts
            }
        }
        start = next;
    }
    return true;
}

TCountersIndex::TRefreshed TCountersIndex::Refresh(const TReadPiece &read) {
    // A piece that the comparison finds still in the cache.
    constexpr size_t kPiece = size_t{256} << 10;
    // Past this many changed lines, finding every key again costs less.
    constexpr size_t kMostChangedLines = 1024;
    const size_t size = text_.size();
    // The lines that changed, by where they start, and what each meant.
    std::vector<std::pair<size_t, TLineMeaning>> changed;
    size_t changedEnd = 0;  // where the last line in `changed` ends
    bool rebuild = false;
    std::string piece;
    for (size_t at = 0; at < size; at += kPiece) {
        const size_t length = std::min(kPiece, size - at);
        if (!read(at, length, piece) || piece.size() != length) {
            Clear();
            return TRefreshed::Failed;
        }
        char *const held = text_.data() + at;
        if (std::memcmp(held, piece.data(), length) == 0) continue;
        // Each changed byte, before the piece replaces the bytes held: the
        // line it lies in is remembered with what it meant. Bytes before it
        // are the same in both, so its line starts where it did.
        for (size_t i = FirstDifference(held, piece.data(), length); !rebuild && i < length;
             i += 1 + FirstDifference(held + i + 1, piece.data() + i + 1, length - i - 1)) {
            if (held[i] == '\n' || piece[i] == '\n') {
                rebuild = true;  // lines begin or end elsewhere
            } else if (changed.empty() || at + i >= changedEnd) {
                if (changed.size() == kMostChangedLines) {
                    rebuild = true;
                    break;
                }
                const char *const data = text_.data();
                size_t start = at + i;
                while (start > 0 && data[start - 1] != '\n') --start;
                changed.emplace_back(start, MeaningOfLine(data, size, start));
                changedEnd = LineAt(data, size, start).Next;
            }
        }
        std::memcpy(held, piece.data(), length);
    }
    for (size_t i = 0; i < changed.size() && !rebuild; ++i)
        rebuild = !(MeaningOfLine(text_.data(), size, changed[i].first) == changed[i].second);
    if (!rebuild) return TRefreshed::Kept;
    Assign(std::move(text_));
    return TRefreshed::Rebuilt;
}

void TCountersIndex::Rehash(size_t capacity) {
    size_t slots = 16;
    while (slots < capacity * 2) slots *= 2;
    slots_.assign(slots, 0);
    const size_t mask = slots - 1;
    for (size_t i = 0; i < devices_.size(); ++i) {
        size_t slot = (static_cast<uint32_t>(devices_[i].Device) * 2654435761u) & mask;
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
        if (keys.Device == deviceNumber) {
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
            if (keys->Line[k] == kNone) continue;
            auto [from, to] = ValueSpan(keys->Line[k]);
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
        if (!keys || keys->Line[k] == kNone) {
            missing[k] = true;
            continue;
        }
        auto [from, to] = ValueSpan(keys->Line[k]);
        if (std::string_view(text_).substr(from, to - from) == values[k]) continue;
        TCountersEdit edit;
        edit.Offset = from;
        edit.Length = to - from;
        edit.Text = values[k];
        edit.CheckFrom = keys->Line[k];
        plan.Edits.push_back(std::move(edit));
    }

    // Missing keys: first those that go into sections the file has, then new
    // sections at the end, in key order, as one edit where they meet.
    std::vector<TCountersEdit> added;
    auto addAt = [&](size_t offset) -> TCountersEdit & {
        for (TCountersEdit &edit : added)
            if (edit.Offset == offset) return edit;
        added.emplace_back();
        added.back().Offset = offset;
        added.back().CheckFrom = offset;
        added.back().Text = LineEndBefore(offset);
        return added.back();
    };
    for (bool existing : {true, false}) {
        for (size_t s = 0; s < sections_.size(); ++s) {
            if (sections_[s].Present != existing) continue;
            bool any = false;
            for (size_t k = 0; k < kCounterKeyCount; ++k) any = any || (missing[k] && kFields[k].Section == s);
            if (!any) continue;
            TCountersEdit &edit = addAt(existing ? sections_[s].InsertAt : text_.size());
            if (!existing) edit.Text += "[" + std::string(kSectionNames[s]) + "]\r\n";
            for (size_t k = 0; k < kCounterKeyCount; ++k) {
                if (!missing[k] || kFields[k].Section != s) continue;
                edit.KeyLines[k] = Offset(edit.Text.size());
                edit.Text += KeyLine(k, deviceNumber, values[k]);
            }
            edit.SectionEnds[s] = Offset(edit.Text.size());
        }
    }
    for (TCountersEdit &edit : added) plan.Edits.push_back(std::move(edit));
    std::sort(plan.Edits.begin(), plan.Edits.end(),
              [](const TCountersEdit &a, const TCountersEdit &b) { return a.Offset < b.Offset; });
    return plan;
}

std::vector<std::string_view> TCountersIndex::Pieces(const TCountersPlan &plan) const {
    std::vector<std::string_view> pieces;
    size_t from = 0;
    for (const TCountersEdit &edit : plan.Edits) {
        if (edit.Offset > from) pieces.emplace_back(text_.data() + from, edit.Offset - from);
        pieces.emplace_back(edit.Text);
        from = edit.Offset + edit.Length;
    }
    if (from < text_.size()) pieces.emplace_back(text_.data() + from, text_.size() - from);
    return pieces;
}

void TCountersIndex::ApplyInPlace(const TCountersEdit &edit) {
    std::memcpy(text_.data() + edit.Offset, edit.Text.data(), edit.Text.size());
}

void TCountersIndex::Apply(int32_t deviceNumber, const TCountersPlan &plan) {
    const std::vector<TCountersEdit> &edits = plan.Edits;
    if (edits.empty()) return;
    // The shift of every kept range: after edit i, by shifts[i].
    std::vector<ptrdiff_t> shifts(edits.size());
    ptrdiff_t shift = 0;
    bool growing = true, shrinking = true;
    for (size_t i = 0; i < edits.size(); ++i) {
        shift += static_cast<ptrdiff_t>(edits[i].Text.size()) - static_cast<ptrdiff_t>(edits[i].Length);
        shifts[i] = shift;
        growing = growing && shift >= 0;
        shrinking = shrinking && shift <= 0;
    }
    const size_t oldSize = text_.size();
    const size_t newSize = static_cast<size_t>(static_cast<ptrdiff_t>(oldSize) + shift);
    auto rangeFrom = [&](size_t i) { return edits[i].Offset + edits[i].Length; };
    auto rangeTo = [&](size_t i) { return i + 1 < edits.size() ? edits[i + 1].Offset : oldSize; };
    auto newOffset = [&](size_t i) {
        return static_cast<size_t>(static_cast<ptrdiff_t>(edits[i].Offset) + (i > 0 ? shifts[i - 1] : 0));
    };

    // The bytes: moved within the buffer where it has room and every range
    // moves the same way, otherwise copied into a new one.
    if (growing && newSize <= text_.capacity()) {
        text_.resize(newSize);
        for (size_t i = edits.size(); i-- > 0;)
            std::memmove(text_.data() + rangeFrom(i) + shifts[i], text_.data() + rangeFrom(i),
                         rangeTo(i) - rangeFrom(i));
        for (size_t i = 0; i < edits.size(); ++i)
            std::memcpy(text_.data() + newOffset(i), edits[i].Text.data(), edits[i].Text.size());
    } else if (shrinking) {
        for (size_t i = 0; i < edits.size(); ++i)
            std::memmove(text_.data() + rangeFrom(i) + shifts[i], text_.data() + rangeFrom(i),
                         rangeTo(i) - rangeFrom(i));
        for (size_t i = 0; i < edits.size(); ++i)
            std::memcpy(text_.data() + newOffset(i), edits[i].Text.data(), edits[i].Text.size());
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
    const size_t firstEdit = edits.front().Offset;
    auto moved = [&](uint32_t at) -> uint32_t {
        if (at == kNone || at <= firstEdit) return at;
        ptrdiff_t by = 0;
        for (size_t i = 0; i < edits.size(); ++i) {
            const bool before = edits[i].Length > 0 ? rangeFrom(i) <= at : edits[i].Offset < at;
            if (!before) break;
            by = shifts[i];
        }
        return static_cast<uint32_t>(static_cast<ptrdiff_t>(at) + by);
    };
    // (Ranges may move even when the file keeps its size.)
    if (!(growing && shrinking)) {
        for (TDeviceKeys &keys : devices_)
            for (uint32_t &line : keys.Line) line = moved(line);
        for (TSection &section : sections_)
            if (section.Present) section.InsertAt = moved(section.InsertAt);
    }
    for (size_t i = 0; i < edits.size(); ++i) {
        const size_t at = newOffset(i);
        for (size_t s = 0; s < sections_.size(); ++s)
            if (edits[i].SectionEnds[s] != TCountersEdit::kNowhere)
                sections_[s] = TSection{true, Offset(at + edits[i].SectionEnds[s])};
        for (size_t k = 0; k < kCounterKeyCount; ++k)
            if (edits[i].KeyLines[k] != TCountersEdit::kNowhere)
                FindOrAdd(deviceNumber).Line[k] = Offset(at + edits[i].KeyLines[k]);
    }
}

}  // namespace vadrel
