/*
 * Pins how INI text is searched and edited as a string in memory. ReadIniValue ignores case in
 * section and key names and gives nullopt for what it cannot find; WriteIniValues changes the
 * string it is handed. Written results are compared whole, so untouched lines, order and line ends
 * count as much as the values.
 */
#include <gtest/gtest.h>

#include <vector>

#include "storage/ini_file.h"

namespace vadrel {
namespace {

TEST(IniFile, ReadsKeysWithoutRegardToCase) {
    const std::string text =
        "; written by hand\r\n[Counters Configuration]\r\nLastDocNum7 = 12 \r\nlastdocnum7=99\r\n"
        "[money counters]\nSaledValue7=\"950\"\n[Other]\nCashRegValue7=1\n";
    EXPECT_EQ(ReadIniValue(text, "counters configuration", "LASTDOCNUM7"), "12");  // first match, trimmed
    EXPECT_EQ(ReadIniValue(text, "Money Counters", "SaledValue7"), "950");         // quotes removed
    // The key exists, but under [Other]: a search must not run on past its own section.
    EXPECT_EQ(ReadIniValue(text, "Money Counters", "CashRegValue7"), std::nullopt);
    EXPECT_EQ(ReadIniValue(text, "Missing", "LastDocNum7"), std::nullopt);
    EXPECT_EQ(ReadIniValue("", "Counters Configuration", "LastDocNum7"), std::nullopt);
}

TEST(IniFile, WritesInPlaceAndKeepsEverythingElse) {
    std::string text =
        "[Other]\r\nKeep=me\r\n; a comment\r\n[Counters Configuration]\r\nlastdocnum7=1\r\n"
        "LastDocNum8=5\r\n\r\n[Tail]\r\nX=1";
    // In order: a key found, whose spelling in the text stays; a key added before the section's
    // closing blank line; a section appended, after X=1 gains the line end it lacked.
    std::vector<TIniAssignment> assignments = {{"Counters Configuration", "LastDocNum7", "12"},
                                               {"Counters Configuration", "LastReceiptNum7", "3"},
                                               {"Money Counters", "SaledValue7", "-4"}};
    WriteIniValues(text, assignments);
    EXPECT_EQ(text,
              "[Other]\r\nKeep=me\r\n; a comment\r\n[Counters Configuration]\r\nlastdocnum7=12\r\n"
              "LastDocNum8=5\r\nLastReceiptNum7=3\r\n\r\n[Tail]\r\nX=1\r\n[Money Counters]\r\nSaledValue7=-4\r\n");
}

TEST(IniFile, CreatesSectionsInAnEmptyFile) {
    std::string text;
    std::vector<TIniAssignment> assignments = {{"A", "k", "1"}, {"B", "k", "2"}, {"A", "j", "3"}};
    WriteIniValues(text, assignments);
    EXPECT_EQ(text, "[A]\r\nk=1\r\nj=3\r\n[B]\r\nk=2\r\n");
}

}  // namespace
}  // namespace vadrel
