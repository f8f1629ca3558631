// The strict JSON reader: what JsonWriter writes reads back exactly (bytes
// that are not UTF-8 included), everything outside RFC 8259 is refused with
// where and why, and nesting is bounded. SHA-256 against the standard's
// vectors.

#include <gtest/gtest.h>

#include "formats/json_reader.h"
#include "formats/json_writer.h"
#include "formats/sha256.h"

namespace tavox {
namespace {

TEST(JsonReader, ReadsBackWhatTheWriterWrites) {
    const std::string name = std::string("caf\xC3\xA9 \xFF\x80 \"q\"\\\n\x01", 14);
    JsonWriter w(JsonStrings::ByteExact);
    w.beginObject();
    w.member("name", name);
    // This is 2^53 + 1, which a double cannot hold; a reader going through double would return
    // 9007199254740992.
    w.member("big", int64_t{9007199254740993});
    w.member("neg", -12);
    w.member("f", 0.1f);
    w.member("ok", true);
    w.key("list");
    w.beginArray();
    w.null();
    w.string("\xF0\x9F\x98\x80");
    w.endArray();
    w.endObject();
    const JsonParse p = parseJson(w.text());
    // Stops here on failure, because the value is dereferenced next. v refers into p, so p has to
    // stay alive.
    ASSERT_TRUE(p.value) << p.error;
    const JsonValue& v = *p.value;
    EXPECT_EQ(v.find("name")->text, name);
    EXPECT_TRUE(v.find("big")->isInteger());
    EXPECT_EQ(v.find("big")->integer, 9007199254740993);
    EXPECT_EQ(v.find("neg")->integer, -12);
    EXPECT_FALSE(v.find("f")->integral);
    // The text is read as a double; narrowed to float it must give the very value that was
    // written.
    EXPECT_EQ(static_cast<float>(v.find("f")->number), 0.1f);
    EXPECT_TRUE(v.find("ok")->boolean);
    EXPECT_EQ(v.find("list")->items[0].type, JsonValue::Type::Null);
    EXPECT_EQ(v.find("list")->items[1].text, "\xF0\x9F\x98\x80");
    // The surrogate pair joins to 0x10000 + (0x3D << 10) + 0x200 = U+1F600, four bytes in UTF-8.
    EXPECT_EQ(parseJson(R"("\ud83d\ude00\u00e9\/")").value->text, "\xF0\x9F\x98\x80\xC3\xA9/");
    EXPECT_FALSE(parseJson("99999999999999999999").value->integral);  // past int64: a number, not an integer
}

TEST(JsonReader, RefusesWhatIsNotStrictJson) {
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"", "line 1, column 1: a value expected"},
        {"[1,]", "line 1, column 4: a value expected"},
        {"{\"a\":1,}", "line 1, column 8: a member name expected"},
        {"{\"a\":1,\"a\":2}", "the member \"a\" twice"},
        {"[1]\n x", "line 2, column 2: text after the value"},
        {"01", "a number with a leading zero"},
        {"1.", "digits expected after the point"},
        {"1e", "digits expected in the exponent"},
        {"-", "a value expected"},
        {"NaN", "a value expected"},
        {"tru", "a value expected"},
        {"\"abc", "the string does not end"},
        {"\"a\tb\"", "a control character in a string"},
        {"\"\\x\"", "an unknown escape"},
        {"\"\\u12G4\"", "four hexadecimal digits expected"},
        {"\"\\ud800\"", "a lone surrogate"},
        {"\"\\udc00\"", "a lone surrogate"},
        {"\"\\ud800\\u0041\"", "a lone surrogate"},
        {"\"\xC3\"", "a string that is not UTF-8"},
        {"\"\xED\xA0\x80\"", "a string that is not UTF-8"},
        {"{\"a\" 1}", "':' expected"},
        {"[1 2]", "']' expected"},
        {"// x\n1", "a value expected"},
    };
    for (const auto& c : cases) {
        const JsonParse p = parseJson(c.text);
        EXPECT_FALSE(p.value) << c.text;
        // Searched for as a part of the message, so most cases need not spell out the position.
        EXPECT_NE(p.error.find(c.error), std::string::npos) << c.text << ": " << p.error;
    }
    // Exactly kMaxJsonDepth levels must pass, and one more pair of brackets must fail.
    std::string deep(kMaxJsonDepth, '[');
    deep += std::string(kMaxJsonDepth, ']');
    EXPECT_TRUE(parseJson(deep).value);
    EXPECT_NE(parseJson("[" + deep + "]").error.find("nested too deeply"), std::string::npos);
    // About a million open brackets that never close: the depth error shows that the reader gives
    // up on the way down, before it reaches the missing end.
    EXPECT_NE(parseJson(std::string(1 << 20, '[')).error.find("nested too deeply"), std::string::npos);
}

TEST(Sha256, StandardVectors) {
    EXPECT_EQ(sha256Hex("", 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc", 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 56 bytes: with the padding byte and the 8-byte length this no longer fits one 64-byte block,
    // so a second one is needed.
    const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(sha256Hex(two.data(), two.size()), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // A million 'a', fed in pieces that straddle the 64-byte blocks.
    Sha256 sha;
    const std::string piece(999, 'a');
    // 1001 pieces of 999 bytes are 999,999, and the single byte after the loop completes the
    // million. The first piece fills 15 blocks and leaves 39 bytes waiting for the next update.
    for (int i = 0; i < 1001; ++i) sha.update(piece.data(), piece.size());
    sha.update(piece.data(), 1);
    EXPECT_EQ(sha.hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
}  // namespace tavox
