/*
 * Compares JSON output byte for byte: JsonString for single strings, JsonLine for whole objects
 * and CallJson for a call record. The strings run through a table of inputs and expected texts.
 * The object tests compare complete lines, so member order and spacing matter as much as the
 * values.
 */
#include <gtest/gtest.h>

#include <string>

#include "output/json_output.h"
#include "output/json_text.h"
#include "script/call_record.h"

namespace vadrel::console {
namespace {

struct StringCase {
    // A std::string can hold a NUL byte: the case "a\0b" is built with its length, 3, as the bare
    // literal would end after the a.
    std::string text;
    std::string json;
};

class JsonStrings : public ::testing::TestWithParam<StringCase> {};

TEST_P(JsonStrings, AreEscapedAndAlwaysValidUtf8) { EXPECT_EQ(JsonString(GetParam().text), GetParam().json); }

// Well-formed UTF-8 passes unchanged. In the broken cases each byte becomes its own U+FFFD (EF BF
// BD), so C0 80 gives two and ED A0 80 gives three.
INSTANTIATE_TEST_SUITE_P(
    Table, JsonStrings,
    ::testing::Values(StringCase{"plain", "\"plain\""}, StringCase{"", "\"\""},
                      StringCase{"a\"b\\c/", "\"a\\\"b\\\\c/\""}, StringCase{"\r\n\t", "\"\\r\\n\\t\""},
                      StringCase{std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},  // DEL needs no escape
                      StringCase{std::string("a\0b", 3), "\"a\\u0000b\""},
                      StringCase{"\xd0\xa7\xd0\xb0\xd0\xb9", "\"\xd0\xa7\xd0\xb0\xd0\xb9\""},  // three Cyrillic letters
                      StringCase{"\xe2\x82\xac", "\"\xe2\x82\xac\""},                          // euro sign
                      StringCase{"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},                  // four bytes
                      StringCase{"\xff", "\"\xef\xbf\xbd\""},                                  // not UTF-8
                      StringCase{"\xc0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\""},                  // overlong NUL
                      StringCase{"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // a surrogate
                      StringCase{"\xd0", "\"\xef\xbf\xbd\""}));                                // cut short

TEST(JsonObjects, KeepMembersInOrder) {
    Json object;
    // The names are not in alphabetical order, so an object that sorted its members would put
    // "big" first and fail.
    object["line"] = 3;
    object["call"] = "fiscal";
    object["met"] = false;
    // The lowest 64-bit integer must keep all its digits.
    object["big"] = INT64_MIN;
    object["events"] = Json::array();
    EXPECT_EQ(JsonLine(object),
              "{\"line\":3,\"call\":\"fiscal\",\"met\":false,\"big\":-9223372036854775808,\"events\":[]}");
    EXPECT_EQ(JsonLine(Json::object()), "{}");
}

TEST(JsonObjects, ACallCarriesItsResultEventsAndRecords) {
    CallRecord record;
    record.line = 12;
    record.source = "status 1 numbers";
    record.call.kind = CallKind::Status;
    record.call.device = 1;
    record.result = 0;
    // The record holds only the kind 10; the name "progress" in the expected text comes from
    // CallJson, as does the meaning "Success" for result 0.
    record.events = {{1, 10, "Getting the device status"}};
    StatusRecord status;
    // Flags are written in decimal: 0x800 is 2048.
    status.flags = 0x800;
    status.numbers = true;
    status.documentNumber = 4;
    status.receiptNumber = 1;
    record.status = status;
    EXPECT_EQ(CallJson(record),
              "{\"line\":12,\"call\":\"status\",\"source\":\"status 1 numbers\",\"device\":1,\"result\":0,"
              "\"meaning\":\"Success\",\"events\":[{\"device\":1,\"kind\":10,\"name\":\"progress\","
              "\"text\":\"Getting the device status\"}],\"status\":{\"flags\":2048,\"documentNumber\":4,"
              "\"receiptNumber\":1}}");
}

}  // namespace
}  // namespace vadrel::console
