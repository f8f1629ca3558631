// The JSON writer: valid text whatever the strings hold, numbers that read
// back to the same floats.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "gltf/json_writer.h"
#include "json_reader.h"

namespace tavox::gltf {
namespace {

// Checks the writer's output by reading it back as well as by comparing text. Escaped strings must
// match an expected literal and also get through the test parser, and floats must return bit for
// bit through strtof. The last test drives JsonWriter through nested containers and compares the
// finished document.
TEST(JsonWriter, StringsAreEscapedAndAlwaysValidUtf8) {
    // The inputs are std::string so that a NUL can sit inside one: the length 5 covers n, u, l,
    // NUL and x. Each undecodable byte becomes its own U+FFFD, so ED A0 80 gives three.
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

TEST(JsonWriter, FloatsReadBackExactly) {
    // 16777217 is 2^24 + 1, which a float cannot hold, so the value tested is 16777216.
    const float values[] = {0.0f,     -0.0f,   1.0f,     0.1f,         -0.2f,   1.0f / 3.0f,       123456.789f,
                            FLT_MAX, -FLT_MAX, FLT_MIN, 1e-45f /* the smallest denormal */, 0.993520f, 16777217.0f};
    for (float v : values) {
        std::string text;
        appendFloat(text, v);
        const float back = std::strtof(text.c_str(), nullptr);
        // Comparing bytes tells -0.0 from 0.0, which == would call equal.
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
    // No call here writes a comma: the writer must place them itself, also after an empty
    // container.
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
}  // namespace tavox::gltf
