/*
 * Writes JSON into a string as the calls come in, without building a tree. JsonWriter's methods
 * for values and keys first go through separate, which decides on a comma from a stack with one
 * flag per open container. Text then passes through appendJsonString and numbers through
 * std::to_chars. The caller must pair each begin with its end and follow each key with one value;
 * nothing here checks that.
 */
#include "formats/json_writer.h"

#include <charconv>
#include <cmath>

namespace tavox {

// Returns the length of the valid sequence starting at `i`, or 0 if there is none. `i` must be
// inside `s`. cont tests the bounds before reading, so a sequence cut off by the end gives 0.
size_t utf8SequenceLength(std::string_view s, size_t i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char c = b(0);
    const size_t left = s.size() - i;
    const auto cont = [&](size_t k) { return k < left && (b(k) & 0xC0) == 0x80; };
    if (c < 0x80) return 1;
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        if (c == 0xE0 && b(1) < 0xA0) return 0;  // overlong
        if (c == 0xED && b(1) >= 0xA0) return 0;  // surrogates
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        if (c == 0xF0 && b(1) < 0x90) return 0;  // overlong
        if (c == 0xF4 && b(1) >= 0x90) return 0;  // past U+10FFFF
        return 4;
    }
    return 0;
}


void appendJsonString(std::string& out, std::string_view text, JsonStrings strings) {
    static const char* const kHex = "0123456789abcdef";
    out += '"';
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                default:
                    if (c < 0x20 || c == 0x7F) {
                        out += "\\u00";
                        out += kHex[c >> 4];
                        out += kHex[c & 15];
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            ++i;
            continue;
        }
        const size_t n = utf8SequenceLength(text, i);
        if (n == 0) {
            if (strings == JsonStrings::ByteExact) {
                out += "\\udc";
                out += kHex[c >> 4];
                out += kHex[c & 15];
            } else {
                out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is not UTF-8
            }
            // Moves on by one byte only, so a valid character right after a broken one is kept: E2
            // 82 41 gives two replacements and then "A".
            ++i;
        } else {
            out.append(text.data() + i, n);
            i += n;
        }
    }
    out += '"';
}

// Writes the shortest digits that read back as the same float: 0.1f gives 0.1, where widening it
// to double first would give 0.10000000149011612. JSON has no NaN or infinity, so these become 0.
void appendFloat(std::string& out, float value) {
    if (!std::isfinite(value)) value = 0;
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, r.ptr);
}

// For {"a":1,"b":2}, key "a" finds the flag false and sets it, the 1 only clears afterKey_, and
// key "b" finds the flag true and writes the comma. At the top level the stack is empty and
// nothing is written.
void JsonWriter::separate() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!hasValue_.empty()) {
        if (hasValue_.back()) out_ += ',';
        hasValue_.back() = true;
    }
}

void JsonWriter::beginObject() {
    separate();
    out_ += '{';
    // Pushed after separate has marked the parent, so the parent's next entry gets its comma once
    // this object is closed.
    hasValue_.push_back(false);
}

void JsonWriter::endObject() {
    out_ += '}';
    // Needs an open container, since pop_back on an empty stack is undefined.
    hasValue_.pop_back();
}

void JsonWriter::beginArray() {
    separate();
    out_ += '[';
    hasValue_.push_back(false);
}

void JsonWriter::endArray() {
    out_ += ']';
    hasValue_.pop_back();
}

void JsonWriter::key(std::string_view name) {
    separate();
    appendJsonString(out_, name, strings_);
    out_ += ':';
    afterKey_ = true;
}

void JsonWriter::string(std::string_view text) {
    separate();
    appendJsonString(out_, text, strings_);
}

void JsonWriter::number(float value) {
    separate();
    appendFloat(out_, value);
}

void JsonWriter::number(double value) {
    separate();
    if (!std::isfinite(value)) value = 0;
    // The longest shortest-form double takes 24 characters, as in -1.7976931348623157e+308, so
    // to_chars has room.
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, r.ptr);
}

void JsonWriter::number(int64_t value) {
    separate();
    // Enough for the 20 characters of the int64 minimum, sign included.
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, r.ptr);
}

void JsonWriter::number(uint64_t value) {
    separate();
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, r.ptr);
}

void JsonWriter::boolean(bool value) {
    separate();
    out_ += value ? "true" : "false";
}

void JsonWriter::null() {
    separate();
    out_ += "null";
}

// With `n` 0 this writes [] and does not read `values`.
void JsonWriter::floats(const float* values, size_t n) {
    beginArray();
    for (size_t i = 0; i < n; ++i) number(values[i]);
    endArray();
}

void JsonWriter::indices(const std::vector<uint32_t>& values) {
    beginArray();
    for (uint32_t v : values) number(v);
    endArray();
}

}  // namespace tavox
