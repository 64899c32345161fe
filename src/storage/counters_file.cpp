#include "storage/counters_file.h"

#include <array>
#include <utility>
#include <unordered_map>

#include "host_directory/host_directory.h"
#include "platform/platform.h"
#include "requests/integer_text.h"
#include "storage/ini_file.h"
#include "text/ascii_text.h"

namespace vadrel {
namespace {

constexpr std::string_view kCountersSection = "Counters Configuration";
constexpr std::string_view kMoneySection = "Money Counters";

struct TCounterKey {
    std::string_view section;
    std::string_view field;
};
constexpr std::array<TCounterKey, 5> kKeys = {{
    {kCountersSection, "LastDocNum"},
    {kCountersSection, "LastReceiptNum"},
    {kCountersSection, "LastShiftNum"},
    {kMoneySection, "SaledValue"},
    {kMoneySection, "CashRegValue"},
}};

std::string Key(std::string_view field, int32_t deviceNumber) {
    return std::string(field) + std::to_string(deviceNumber);
}

// The five values in key order, as the file stores them: signed 32-bit
// decimals (the counters never exceed that range).
std::array<std::string, 5> StoredValues(const TDeviceCounters &counters) {
    return {std::to_string(static_cast<int32_t>(counters.LastDocNum)),
            std::to_string(static_cast<int32_t>(counters.LastReceiptNum)), std::to_string(counters.LastShiftNum),
            std::to_string(static_cast<int32_t>(counters.SaledValue)),
            std::to_string(static_cast<int32_t>(counters.CashRegValue))};
}

// Where a key's line and value stand in the file's text.
struct TValueSpan {
    size_t lineStart;
    size_t valueStart;
    size_t valueEnd;
};

// The counters file as this process last saw it, with the place of every key,
// so that a save of a few changed digits can write just those in place
// instead of reading and rewriting a file that holds many devices.
class TCountersFileView {
public:
    bool Matches(const platform::TFileStamp &stamp) const { return valid_ && stamp == stamp_; }
    void Reset(std::string text, const std::optional<platform::TFileStamp> &stamp) {
        text_ = std::move(text);
        valid_ = stamp.has_value();
        if (stamp) stamp_ = *stamp;
        Index();
    }
    void Restamp(const std::optional<platform::TFileStamp> &stamp) {
        valid_ = stamp.has_value();
        if (stamp) stamp_ = *stamp;
    }
    void Invalidate() { valid_ = false; }
    const std::string &Text() const { return text_; }
    std::string &MutableText() { return text_; }

    const TValueSpan *Find(std::string_view section, std::string_view key) const {
        auto found = spans_.find(UpperAscii(section) + '\n' + UpperAscii(key));
        return found == spans_.end() ? nullptr : &found->second;
    }

private:
    // The first occurrence of every key in the first occurrence of every
    // section, as the reader takes them.
    void Index() {
        spans_.clear();
        std::string section;
        std::unordered_map<std::string, bool> sectionsSeen;
        bool indexing = false;
        for (std::string_view line : SplitIniLines(text_)) {
            const size_t start = static_cast<size_t>(line.data() - text_.data());
            if (auto name = IniSectionName(line)) {
                section = UpperAscii(*name);
                indexing = sectionsSeen.emplace(section, true).second;
            } else if (auto key = IniKeyName(line); key && indexing) {
                size_t equals = line.find('=');
                size_t valueStart = start + equals + 1;
                size_t valueEnd = start + line.size();
                spans_.emplace(section + '\n' + UpperAscii(*key), TValueSpan{start, valueStart, valueEnd});
            }
        }
    }

    bool valid_ = false;
    platform::TFileStamp stamp_;
    std::string text_;
    std::unordered_map<std::string, TValueSpan> spans_;
};

// Rule: guards the view of the counters file; held across one save or load,
// never while host code runs. Taken after g_tableLock and g_deviceStateLock
// are released or held, never before them.
platform::PlainLock g_countersFileLock;
TCountersFileView g_view GUARDED_BY(g_countersFileLock);

// Writes the changed values in place when every key is there with a value of
// the same width. False when the file must be rewritten instead.
//
// Changed values that lie in one page go out in one write of the bytes from
// the first changed line to the last changed value, so that a kill never
// leaves half of them behind; in a small file that is every value of the
// save. Before each write the range must still hold what this view says.
bool SaveInPlace(platform::TLockedFile &file, int32_t deviceNumber, const std::array<std::string, 5> &values)
    REQUIRES(g_countersFileLock) {
    struct TChange {
        const TValueSpan *span;
        const std::string *value;
    };
    std::array<TChange, 5> changes{};
    size_t changed = 0;
    for (size_t i = 0; i < kKeys.size(); ++i) {
        const TValueSpan *span = g_view.Find(kKeys[i].section, Key(kKeys[i].field, deviceNumber));
        if (!span) return false;
        std::string_view stored(g_view.Text().data() + span->valueStart, span->valueEnd - span->valueStart);
        if (stored == values[i]) continue;
        if (stored.size() != values[i].size()) return false;
        changes[changed++] = TChange{span, &values[i]};
    }
    // In file order (an insertion sort of at most five).
    for (size_t i = 1; i < changed; ++i)
        for (size_t j = i; j > 0 && changes[j].span->valueStart < changes[j - 1].span->valueStart; --j)
            std::swap(changes[j], changes[j - 1]);
    constexpr uint64_t kPage = platform::TLockedFile::kPageSize;
    std::string onDisk;
    for (size_t first = 0; first < changed;) {
        // The longest run of changes from `first` whose bytes share one page.
        const size_t begin = changes[first].span->lineStart;
        size_t last = first;
        while (last + 1 < changed && begin / kPage == (changes[last + 1].span->valueEnd - 1) / kPage) ++last;
        const size_t end = changes[last].span->valueEnd;
        if (begin / kPage != (end - 1) / kPage) return false;  // one line across two pages
        std::string_view expected(g_view.Text().data() + begin, end - begin);
        if (!file.ReadAt(begin, expected.size(), onDisk) || onDisk != expected) return false;
        std::string updated(expected);
        for (size_t i = first; i <= last; ++i)
            updated.replace(changes[i].span->valueStart - begin, changes[i].value->size(), *changes[i].value);
        if (!file.WriteInPlace(begin, updated)) return false;
        g_view.MutableText().replace(begin, updated.size(), updated);
        first = last + 1;
    }
    return true;
}

}  // namespace

std::optional<TDeviceCounters> ParseCounters(const std::string &iniText, int32_t deviceNumber) {
    std::array<int32_t, 5> stored{};
    for (size_t i = 0; i < kKeys.size(); ++i) {
        auto value = ReadIniValue(iniText, kKeys[i].section, Key(kKeys[i].field, deviceNumber));
        stored[i] = value ? ParseInteger32(*value).value_or(0) : 0;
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

std::optional<TDeviceCounters> LoadCounters(int32_t deviceNumber) {
    std::string text;
    {
        platform::Hold<platform::PlainLock> hold(g_countersFileLock);
        platform::TLockedFile file(HostFilePath(kCountersFileName));
        // A registration reads the file itself, never the view: another
        // host's save in place keeps the file's size and identity, and within
        // one tick of the file system's clock its modification time as well.
        if (file.ReadAll(text)) {
            g_view.Reset(text, file.Stamp());
        } else {
            g_view.Invalidate();
        }
    }
    return ParseCounters(text, deviceNumber);  // a missing or unreadable file reads as no keys
}

void ApplyCounters(std::string &iniText, int32_t deviceNumber, const TDeviceCounters &counters) {
    const std::array<std::string, 5> values = StoredValues(counters);
    std::array<std::string, 5> keys;
    std::array<TIniAssignment, 5> assignments;
    for (size_t i = 0; i < kKeys.size(); ++i) {
        keys[i] = Key(kKeys[i].field, deviceNumber);
        assignments[i] = TIniAssignment{kKeys[i].section, keys[i], values[i]};
    }
    WriteIniValues(iniText, assignments);
}

void SaveCounters(int32_t deviceNumber, const TDeviceCounters &counters) {
    try {
        const std::array<std::string, 5> values = StoredValues(counters);
        platform::Hold<platform::PlainLock> hold(g_countersFileLock);
        platform::TLockedFile file(HostFilePath(kCountersFileName));
        if (!file.Locked()) return;
        auto stamp = file.Stamp();
        if (stamp && g_view.Matches(*stamp) && SaveInPlace(file, deviceNumber, values)) {
            g_view.Restamp(file.Stamp());
            return;
        }
        // Someone else wrote the file, or the values changed width: read it
        // afresh and write the whole of it.
        std::string text;
        if (!file.ReadAll(text)) {
            g_view.Invalidate();
            return;
        }
        g_view.Reset(text, stamp);
        if (stamp && SaveInPlace(file, deviceNumber, values)) {
            g_view.Restamp(file.Stamp());
            return;
        }
        std::string updated = text;
        ApplyCounters(updated, deviceNumber, counters);
        if (updated == text) return;  // the same counters again leave the file untouched
        if (file.Replace(updated)) {
            g_view.Reset(std::move(updated), file.Stamp());
        } else {
            g_view.Invalidate();
        }
    } catch (...) {
        // out of memory: the counters stay in the device record until the next save
        platform::Hold<platform::PlainLock> hold(g_countersFileLock);
        g_view.Invalidate();
    }
}

}  // namespace vadrel
