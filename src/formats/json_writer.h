#pragma once
// A small JSON writer: objects, arrays, strings, numbers, booleans, written
// straight into a string in the order they are given, without whitespace.
//
// Floats are written in the shortest form that reads back to the same
// float (std::to_chars), so numbers round-trip and the text is the same on
// every run. Strings are taken as UTF-8 and control characters are escaped,
// so the text is always valid JSON. Bytes that do not form UTF-8 are
// written as the string mode says:
//   - Utf8Only (glTF documents): each becomes U+FFFD;
//   - ByteExact (listings of names taken from files): each byte 0xXY becomes
//     the escape \udcXY, a lone low surrogate that no UTF-8 text holds, so
//     the original bytes come back exactly (Python: json.loads, then
//     .encode("utf-8", "surrogateescape")).
// Non-finite numbers have no JSON form; callers never pass them (they are
// written as 0 should one slip through).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavox {

enum class JsonStrings {
    Utf8Only,   // bytes that are not UTF-8 become U+FFFD
    ByteExact,  // bytes that are not UTF-8 become \udc80-\udcff
};

class JsonWriter {
public:
    explicit JsonWriter(JsonStrings strings = JsonStrings::Utf8Only) : strings_(strings) {}

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // A member name inside an object; its value follows.
    void key(std::string_view name);

    void string(std::string_view text);
    void number(float value);
    void number(double value);
    void number(int64_t value);
    void number(uint64_t value);
    void number(int value) { number(static_cast<int64_t>(value)); }
    void number(uint32_t value) { number(static_cast<uint64_t>(value)); }
    void boolean(bool value);
    void null();

    // key + value in one call.
    template <typename T>
    void member(std::string_view name, const T& value) {
        key(name);
        write(value);
    }
    void floats(const float* values, size_t n);
    void indices(const std::vector<uint32_t>& values);

    const std::string& text() const { return out_; }
    // The text so far; writing goes on into an empty text (a document can
    // be taken out in pieces).
    std::string take() {
        std::string text = std::move(out_);
        out_.clear();
        return text;
    }

private:
    void write(std::string_view s) { string(s); }
    void write(const std::string& s) { string(s); }
    void write(const char* s) { string(s); }
    void write(bool b) { boolean(b); }
    void write(float f) { number(f); }
    void write(double d) { number(d); }
    void write(int i) { number(i); }
    void write(int64_t i) { number(i); }
    void write(uint32_t i) { number(i); }
    void write(uint64_t i) { number(i); }
    void separate();

    JsonStrings strings_;
    std::string out_;
    // One entry per open container: true once it holds a value.
    std::vector<bool> hasValue_;
    bool afterKey_ = false;
};

// The length of the UTF-8 sequence starting at s[i] (i < s.size()), or 0
// when the bytes there are not one (overlong forms, surrogates and values
// past U+10FFFF included).
size_t utf8SequenceLength(std::string_view s, size_t i);

// Appends `text` to `out` as a JSON string literal (quotes included).
void appendJsonString(std::string& out, std::string_view text, JsonStrings strings = JsonStrings::Utf8Only);
// Appends the shortest text that reads back as `value` (0 for non-finite values).
void appendFloat(std::string& out, float value);

}  // namespace tavox
