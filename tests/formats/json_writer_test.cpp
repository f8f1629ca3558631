// The JSON writer: valid text whatever the strings hold, numbers that read
// back to the same floats.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "formats/json_writer.h"
#include "support/json_reader.h"

namespace tavox {
namespace {

TEST(JsonWriter, StringsAreEscapedAndAlwaysValidUtf8) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"quote\" back\\slash", "\"quote\\\" back\\\\slash\""},
        {"line\nfeed\ttab\r", "\"line\\nfeed\\ttab\\r\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"\x01\x1f\x7f", "\"\\u0001\\u001f\\u007f\""},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},  // kept
        {"\xFF", "\"\xEF\xBF\xBD\""},                      // not UTF-8
        {"\xC3", "\"\xEF\xBF\xBD\""},                      // cut short
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},      // overlong
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate
        {"../..\\x", "\"../..\\\\x\""},
    };
    for (const auto& c : cases) {
        std::string out;
        appendJsonString(out, c.in);
        EXPECT_EQ(out, c.out) << c.in;
        EXPECT_NO_THROW(test::Json::parse(out)) << out;
    }
}

// Names from the files are listed byte for byte: every byte that is not part
// of a UTF-8 sequence becomes \udc80-\udcff, everything else is as in the
// default mode, and the reader gives the same bytes back.
TEST(JsonWriter, ByteExactStringsReadBackToTheSameBytes) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "\"plain\""},
        {std::string("nul\0x\x1f", 6), "\"nul\\u0000x\\u001f\""},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
        {"\xFF", "\"\\udcff\""},
        {"a\xC3", "\"a\\udcc3\""},                             // cut short
        {"\xC0\xAF", "\"\\udcc0\\udcaf\""},                     // overlong
        {"\xED\xA0\x80", "\"\\udced\\udca0\\udc80\""},          // a surrogate written as UTF-8
        {"\xF4\x90\x80\x80", "\"\\udcf4\\udc90\\udc80\\udc80\""},  // past U+10FFFF
        {"\xE2\x82z", "\"\\udce2\\udc82z\""},                  // a sequence broken by a letter
        {"\x80\xC3\xA9", "\"\\udc80\xC3\xA9\""},                // a stray continuation byte
    };
    for (const auto& c : cases) {
        std::string out;
        appendJsonString(out, c.in, JsonStrings::ByteExact);
        EXPECT_EQ(out, c.out) << c.in;
        EXPECT_EQ(test::Json::parse(out).text, c.in) << out;
    }
    // Every byte pair survives the round trip.
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; b += 7) {
            const std::string in = {static_cast<char>(a), static_cast<char>(b), 'x'};
            std::string out;
            appendJsonString(out, in, JsonStrings::ByteExact);
            ASSERT_EQ(test::Json::parse(out).text, in) << out;
        }
    JsonWriter j(JsonStrings::ByteExact);
    j.beginObject();
    j.member("name", "\xFE");
    j.key("none");
    j.null();
    j.endObject();
    EXPECT_EQ(j.text(), "{\"name\":\"\\udcfe\",\"none\":null}");
}

TEST(JsonWriter, FloatsReadBackExactly) {
    const float values[] = {0.0f,     -0.0f,   1.0f,     0.1f,         -0.2f,   1.0f / 3.0f,       123456.789f,
                            FLT_MAX, -FLT_MAX, FLT_MIN, 1e-45f /* the smallest denormal */, 0.993520f, 16777217.0f};
    for (float v : values) {
        std::string text;
        appendFloat(text, v);
        const float back = std::strtof(text.c_str(), nullptr);
        EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0) << text;
        EXPECT_NO_THROW(test::Json::parse(text)) << text;
    }
    for (float v : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        std::string text;
        appendFloat(text, v);
        EXPECT_EQ(text, "0");  // JSON has no form for them
    }
}

TEST(JsonWriter, NestsObjectsAndArrays) {
    JsonWriter j;
    j.beginObject();
    j.member("a", 1);
    j.key("b");
    j.beginArray();
    j.number(0.5f);
    j.beginObject();
    j.endObject();
    j.beginArray();
    j.endArray();
    j.boolean(true);
    j.endArray();
    j.member("c", "x");
    j.endObject();
    EXPECT_EQ(j.text(), R"({"a":1,"b":[0.5,{},[],true],"c":"x"})");
}

}  // namespace
}  // namespace tavox
