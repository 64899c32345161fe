// The counters index against the INI reader and writer it stands in for:
// what it reads is what ReadIniValue reads, what a save makes of CR LF text
// is what WriteIniValues makes of it, and an index brought up to date by
// saves is the index built afresh from the bytes they left.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "requests/integer_text.h"
#include "storage/counters_file.h"
#include "storage/counters_index.h"
#include "storage/ini_file.h"

namespace vadrel {
namespace {

constexpr std::array<std::pair<const char *, const char *>, 5> kKeys = {{
    {"Counters Configuration", "LastDocNum"},
    {"Counters Configuration", "LastReceiptNum"},
    {"Counters Configuration", "LastShiftNum"},
    {"Money Counters", "SaledValue"},
    {"Money Counters", "CashRegValue"},
}};

// The five values as the INI reader reads them.
std::array<int32_t, 5> ReaderValues(const std::string &text, int32_t device) {
    std::array<int32_t, 5> values{};
    for (size_t k = 0; k < kKeys.size(); ++k) {
        auto value = ReadIniValue(text, kKeys[k].first, kKeys[k].second + std::to_string(device));
        values[k] = value ? ParseInteger32(*value).value_or(0) : 0;
    }
    return values;
}

std::array<int32_t, 5> IndexValues(const TCountersIndex &index, int32_t device) {
    auto counters = index.Read(device);
    if (!counters) return {-1, -1, -1, -1, -1};
    return {static_cast<int32_t>(counters->LastDocNum), static_cast<int32_t>(counters->LastReceiptNum),
            counters->LastShiftNum, static_cast<int32_t>(counters->SaledValue),
            static_cast<int32_t>(counters->CashRegValue)};
}

// The writer's result for the same save.
std::string WriterResult(std::string text, int32_t device, const TDeviceCounters &counters) {
    const TStoredValues values = StoredValues(counters);
    std::array<std::string, 5> keys;
    std::vector<TIniAssignment> assignments;
    for (size_t k = 0; k < kKeys.size(); ++k) {
        keys[k] = kKeys[k].second + std::to_string(device);
        assignments.push_back(TIniAssignment{kKeys[k].first, keys[k], values[k]});
    }
    WriteIniValues(text, assignments);
    return text;
}

// Files with every shape the reader and writer tell apart, all with CR LF
// line ends (the writer turns other line ends into CR LF; the index keeps them).
const std::vector<std::string> kFiles = {
    "",
    "[Counters Configuration]\r\nLastDocNum7=12\r\nLastReceiptNum7=10\r\nLastShiftNum7=3\r\n"
    "[Money Counters]\r\nSaledValue7=950\r\nCashRegValue7=400\r\n",
    // duplicated sections: only the first of each name counts
    "[Counters Configuration]\r\nLastDocNum7=1\r\n[Money Counters]\r\nSaledValue7=2\r\n"
    "[counters configuration]\r\nLastDocNum7=99\r\nLastReceiptNum7=98\r\n[MONEY COUNTERS]\r\nCashRegValue7=97\r\n",
    // duplicated keys: the first of each name counts
    "[Counters Configuration]\r\nlastdocnum7 = 5 \r\nLASTDOCNUM7=6\r\nLastShiftNum7=\"-4\"\r\nLastShiftNum7=8\r\n",
    // keys that only look like the device's
    "[Counters Configuration]\r\nLastDocNum07=5\r\nLastDocNum+7=6\r\nLastDocNum 7=7\r\nLastDocNum-0=8\r\n"
    "LastDocNum7x=9\r\nSaledValue7=10\r\n[Money Counters]\r\nLastDocNum7=11\r\n",
    // the last line without a line end, and blank lines after the entries
    "; note\r\n[Money Counters]\r\nSaledValue3=1\r\n\r\n  \r\n[Other]\r\nX=1\r\n[Counters Configuration]\r\nY=2",
    "[Counters Configuration]",
    "[Money Counters]\r\n[Counters Configuration]\r\n",
    "[ Counters Configuration ]junk\r\nLastDocNum7=3\r\n[Other\r\nLastDocNum7=4\r\n",
    "\x01\x02 not an ini line\r\n[Counters Configuration]\r\nLastDocNum8=5\r\n=\r\n[",
    "[Counters Configuration]\r\nLastDocNum7=1\r\r\n[Money Counters]\r\nSaledValue7= $20\r\n",
    // the money section ends the file and holds the device: the other
    // section goes after it, and the money section still ends before it
    "[Money Counters]\r\nSaledValue7=1\r\nCashRegValue7=2\r\n",
    // a save whose values shrink by as much as its added key takes: the
    // file keeps its size, the keys between move all the same
    "[Counters Configuration]\r\nLastDocNum7=12\r\nLastReceiptNum7=JJJ10\r\nLastShiftNum7=3astShiftNum7=3\r\n"
    "[Money Counters]\r\nCashRegValue7=400\r\n",
    "[Counters Configuration]\r\nLastDocNum-2147483648=4\r\nLastDocNum2147483647=5\r\nLastDocNum2147483648=6\r\n",
};

const std::vector<int32_t> kDevices = {7, 3, 8, -2147483648, 2147483647, 0, -5};

const std::vector<TDeviceCounters> kSaves = {
    {12, 10, 3, 950, 400},  // the driver's own form
    {9, 10, 3, 950, 400},   // one width changes
    {100000, 1, -7, 0, 5},  // several change, both ways
    {0, 0, 0, 0, 0},
};

TEST(CountersIndex, ReadsWhatTheIniReaderReads) {
    for (const std::string &text : kFiles) {
        TCountersIndex index;
        ASSERT_TRUE(index.Assign(text));
        for (int32_t device : kDevices) {
            auto expected = ReaderValues(text, device);
            if (expected[0] < 0 || expected[1] < 0 || expected[3] < 0 || expected[4] < 0)
                EXPECT_FALSE(index.Read(device)) << text;
            else
                EXPECT_EQ(IndexValues(index, device), expected) << "device " << device << " in\n" << text;
        }
    }
}

TEST(CountersIndex, SavesAsTheIniWriterDoesAndKeepsTheIndexUpToDate) {
    for (const std::string &original : kFiles) {
        TCountersIndex index;
        ASSERT_TRUE(index.Assign(original));
        std::string reference = original;
        // Every save builds on the one before, on one index that is never built again.
        for (int32_t device : kDevices) {
            for (const TDeviceCounters &counters : kSaves) {
                SCOPED_TRACE("device " + std::to_string(device) + " in\n" + original);
                reference = WriterResult(reference, device, counters);
                index.Apply(device, index.Plan(device, StoredValues(counters)));
                ASSERT_EQ(index.Text(), reference);
                TCountersIndex fresh;
                ASSERT_TRUE(fresh.Assign(index.Text()));
                for (int32_t other : kDevices) EXPECT_EQ(IndexValues(index, other), IndexValues(fresh, other));
                EXPECT_TRUE(index.Plan(device, StoredValues(counters)).Empty()) << "saved twice";
                // The edits of the next save are the same from either index.
                const TStoredValues next = StoredValues(TDeviceCounters{1, 22, 333, 4444, 55555});
                auto a = index.Plan(424242, next), b = fresh.Plan(424242, next);
                ASSERT_EQ(a.Edits.size(), b.Edits.size());
                for (size_t i = 0; i < a.Edits.size(); ++i) {
                    EXPECT_EQ(a.Edits[i].Offset, b.Edits[i].Offset);
                    EXPECT_EQ(a.Edits[i].Text, b.Edits[i].Text);
                }
            }
        }
    }
}

TEST(CountersIndex, KeepsEveryOtherByte) {
    // LF line ends, a CR at the very end, quotes and blanks around values:
    // only the device's values change.
    std::string text = "[Counters Configuration]\nLastDocNum5= \"7\" \nLastDocNum7=1\n[Other]\nX=1\r";
    ApplyCounters(text, 7, TDeviceCounters{2, 0, 0, 0, 0});
    EXPECT_EQ(text,
              "[Counters Configuration]\nLastDocNum5= \"7\" \nLastDocNum7=2\nLastReceiptNum7=0\r\n"
              "LastShiftNum7=0\r\n[Other]\nX=1\r\n[Money Counters]\r\nSaledValue7=0\r\nCashRegValue7=0\r\n");
    EXPECT_EQ(ParseCounters(text, 5)->LastDocNum, 7u);
}

TEST(CountersIndex, WidthChangesAndNewDevicesInALargeFile) {
    std::string text;
    for (int32_t device = 1; device <= 300; ++device) ApplyCounters(text, device, TDeviceCounters{12, 10, 3, 950, 400});
    TCountersIndex index;
    ASSERT_TRUE(index.Assign(text));
    for (int round = 0; round < 40; ++round) {
        const int32_t device = round % 2 ? 150 : 300 + round;
        const TDeviceCounters counters{static_cast<uint32_t>(round % 3 == 0 ? 9 : 1000), 10, round, 950, 400};
        index.Apply(device, index.Plan(device, StoredValues(counters)));
        ApplyCounters(text, device, counters);
        ASSERT_EQ(index.Text(), text);
        EXPECT_EQ(index.Read(device)->LastShiftNum, round);
        EXPECT_EQ(index.Read(1)->SaledValue, 950u);
        EXPECT_EQ(index.Read(299)->CashRegValue, 400u);
    }
}

// A file held in a string, read a piece at a time as the counters file is.
TCountersIndex::TReadPiece ReadFrom(const std::string &file) {
    return [&file](size_t offset, size_t size, std::string &piece) {
        if (offset > file.size() || size > file.size() - offset) return false;
        piece.assign(file, offset, size);
        return true;
    };
}

// The index reads as one built afresh from its bytes, and plans the next
// save of any device, its own or a new one, as that one does.
void ExpectSameAsFresh(const TCountersIndex &index) {
    TCountersIndex fresh;
    ASSERT_TRUE(fresh.Assign(index.Text()));
    std::vector<int32_t> devices = kDevices;
    devices.push_back(424242);
    const TStoredValues next = StoredValues(TDeviceCounters{1, 22, 333, 4444, 55555});
    for (int32_t device : devices) {
        EXPECT_EQ(IndexValues(index, device), IndexValues(fresh, device)) << "device " << device;
        auto a = index.Plan(device, next), b = fresh.Plan(device, next);
        ASSERT_EQ(a.Edits.size(), b.Edits.size()) << "device " << device;
        for (size_t i = 0; i < a.Edits.size(); ++i) {
            EXPECT_EQ(a.Edits[i].Offset, b.Edits[i].Offset);
            EXPECT_EQ(a.Edits[i].Length, b.Edits[i].Length);
            EXPECT_EQ(a.Edits[i].Text, b.Edits[i].Text);
            EXPECT_EQ(a.Edits[i].CheckFrom, b.Edits[i].CheckFrom);
        }
    }
}

// An index of `base` refreshed from `file`: the answer expected, the file's
// bytes, and the index that `file` gives afresh.
void ExpectRefreshed(const std::string &base, const std::string &file, TCountersIndex::TRefreshed expected) {
    TCountersIndex index;
    ASSERT_TRUE(index.Assign(base));
    EXPECT_EQ(index.Refresh(ReadFrom(file)), expected);
    EXPECT_EQ(index.Text(), file);
    ExpectSameAsFresh(index);
}

// Another host's writes that keep the file's size: a change of values
// leaves the index as it is, any other change of what a line means has
// every key found again.
TEST(CountersIndex, RefreshKeepsTheIndexOnlyWhenNoLineChangedItsMeaning) {
    using R = TCountersIndex::TRefreshed;
    const std::string base =
        "[Counters Configuration]\r\nLastDocNum7=12\r\nLastReceiptNum7=10\r\nLastShiftNum7=3\r\n\r\n"
        "[Money Counters]\r\nSaledValue7=950\r\nCashRegValue7=400\r\n; end\r\n";
    struct TChange {
        const char *what;
        std::string from, to;
        R expected;
    };
    const std::vector<TChange> changes = {
        {"nothing", "=12", "=12", R::Kept},
        {"a value", "LastDocNum7=12", "LastDocNum7=13", R::Kept},
        {"two values far apart",
         "=12\r\nLastReceiptNum7=10\r\nLastShiftNum7=3\r\n\r\n[Money Counters]\r\nSaledValue7=950",
         "=99\r\nLastReceiptNum7=10\r\nLastShiftNum7=3\r\n\r\n[Money Counters]\r\nSaledValue7=-01", R::Kept},
        {"blanks in a value", "SaledValue7=950", "SaledValue7= 9 ", R::Kept},
        {"the case of a key", "LastShiftNum7=", "lASTsHIFTnUM7=", R::Kept},
        {"the case of a section", "[Money Counters]", "[MONEY counters]", R::Kept},
        {"a comment", "; end", "; END", R::Kept},
        {"the device of a key", "LastDocNum7=12", "LastDocNum8=12", R::Rebuilt},
        {"a value, and a key on the next line", "=12\r\nLastReceiptNum7", "=13\r\nLastReceiptNum8", R::Rebuilt},
        {"the name of a key", "LastShiftNum7=3", "LastShiftNom7=3", R::Rebuilt},
        {"a key spelled otherwise", "LastDocNum7=12", "LastDocNum07=1", R::Rebuilt},
        {"a key without its =", "CashRegValue7=400", "CashRegValue7 400", R::Rebuilt},
        {"a value that becomes a key", "LastDocNum7=12", "LastDocNum7 12", R::Rebuilt},
        {"the name of a section", "[Money Counters]", "[Money Countess]", R::Rebuilt},
        {"a line that opens a section", "; end", "[ end", R::Rebuilt},
        {"a blank line that gains content", "=3\r\n\r\n[", "=3\r\n;\n[", R::Rebuilt},
        {"a line end that moves", "=12\r\nLast", "=1\r\n2Last", R::Rebuilt},
        {"two lines joined", "=12\r\nLast", "=12  Last", R::Rebuilt},
    };
    for (const TChange &change : changes) {
        SCOPED_TRACE(change.what);
        ASSERT_EQ(change.from.size(), change.to.size());
        std::string file = base;
        const size_t at = file.find(change.from);
        ASSERT_NE(at, std::string::npos);
        file.replace(at, change.from.size(), change.to);
        ExpectRefreshed(base, file, change.expected);
    }
}

// Lines longer than any piece the file is read in: a change far from where
// its line starts is judged by the whole line, before and after.
TEST(CountersIndex, RefreshJudgesLinesThatSpanManyPieces) {
    using R = TCountersIndex::TRefreshed;
    const size_t kLong = size_t{1} << 20;
    const std::string base = "[Counters Configuration]\r\nLastDocNum7=" + std::string(kLong, '1') + "\r\n" +
                             std::string(kLong, ' ') + "\r\nLastReceiptNum7" + std::string(kLong, ' ') +
                             "=4\r\n[Money Counters]\r\nSaledValue7=5\r\n";
    const size_t value = base.find("LastDocNum7=") + 12;
    const size_t blank = base.find("\r\n", value) + 2;
    const size_t equals = base.find("=4\r\n");
    struct TChange {
        const char *what;
        std::vector<std::pair<size_t, char>> bytes;
        R expected;
    };
    const std::vector<TChange> changes = {
        {"a digit deep in a value", {{value + kLong - 5, '2'}}, R::Kept},
        {"digits at both ends of a value", {{value, '2'}, {value + kLong - 1, '3'}}, R::Kept},
        {"a blank line's last byte", {{blank + kLong - 1, 'x'}}, R::Rebuilt},
        {"the key, and the end of its value", {{value - 2, '8'}, {value + kLong - 1, '3'}}, R::Rebuilt},
        {"a line end deep in a value", {{value + kLong / 2, '\n'}}, R::Rebuilt},
        {"the = of a key far from its name", {{equals, ':'}}, R::Rebuilt},
        {"the value of a key far from its name", {{equals + 1, '5'}}, R::Kept},
    };
    for (const TChange &change : changes) {
        SCOPED_TRACE(change.what);
        std::string file = base;
        for (auto [at, byte] : change.bytes) file[at] = byte;
        ExpectRefreshed(base, file, change.expected);
    }
}

// Any change of a few bytes that keeps the size, in every file of the
// table and in a file of many devices: the refreshed index is the index
// built afresh.
TEST(CountersIndex, RefreshIsTheIndexBuiltAfresh) {
    std::vector<std::string> files = kFiles;
    std::string many = "[Counters Configuration]\r\n";
    for (int device = 1; device <= 400; ++device)
        many += "LastDocNum" + std::to_string(device) + "=12\r\nLastShiftNum" + std::to_string(device) + "=3\r\n";
    files.push_back(many + "[Money Counters]\r\nSaledValue7=1\r\n");
    std::mt19937 random(20240611);
    const std::string alphabet = "\r\n[]= \t;7-0LastDocNum";
    for (const std::string &original : files) {
        if (original.empty()) continue;
        for (int round = 0; round < 200; ++round) {
            std::string file = original;
            const int bytes = 1 + static_cast<int>(random() % 3);
            for (int i = 0; i < bytes; ++i) file[random() % file.size()] = alphabet[random() % alphabet.size()];
            TCountersIndex index;
            ASSERT_TRUE(index.Assign(original));
            ASSERT_NE(index.Refresh(ReadFrom(file)), TCountersIndex::TRefreshed::Failed);
            ASSERT_EQ(index.Text(), file);
            SCOPED_TRACE("from\n" + original + "\nto\n" + file);
            ExpectSameAsFresh(index);
            if (HasFailure()) return;
        }
    }
}

TEST(CountersIndex, RefreshThatCannotReadLeavesAnEmptyIndex) {
    const std::string file = "[Counters Configuration]\r\nLastDocNum7=12\r\n";
    TCountersIndex index;
    ASSERT_TRUE(index.Assign(file));
    const std::string shorter = file.substr(0, file.size() - 1);
    EXPECT_EQ(index.Refresh(ReadFrom(shorter)), TCountersIndex::TRefreshed::Failed);
    EXPECT_EQ(index.Text(), "");
    EXPECT_EQ(IndexValues(index, 7), (std::array<int32_t, 5>{}));
}

}  // namespace
}  // namespace vadrel
