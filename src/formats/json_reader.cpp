/*
 * Builds a JsonValue tree from text by recursive descent over one cursor that moves forward and
 * does not back up. parseJson starts Parser::document, which reads the outermost value; objects
 * and arrays call value again for what they hold, one level deeper. A syntax error at any depth
 * throws a Failure carrying the cursor's offset, and parseJson turns that into a line and column.
 * String bytes are checked with utf8SequenceLength, which the writer uses too.
 */
#include "formats/json_reader.h"

#include <charconv>
#include <cstdlib>

#include "formats/json_writer.h"

namespace tavox {

// Members are scanned in order. For a value that is not an object the list is empty, so the result
// is null without a type check. The pointer goes into `members` and is invalid once that vector
// changes.
const JsonValue* JsonValue::find(std::string_view name) const {
    for (const JsonMember& m : members)
        if (m.name == name) return &m.value;
    return nullptr;
}

namespace {

// Thrown by Parser::fail and caught in parseJson. `at` is a byte offset into the text.
struct Failure {
    size_t at;
    std::string what;
};

// Holds a view, so the text must outlive the parser. i_ never passes s_.size(), which the substr
// calls and the subtraction in hex4 rely on.
class Parser {
public:
    explicit Parser(std::string_view s) : s_(s) {}

    JsonValue document() {
        JsonValue v = value(0);
        space();
        // value stops right after what it read, so "1 2" or "truex" is caught here.
        if (i_ != s_.size()) fail("text after the value");
        return v;
    }

    [[noreturn]] void fail(std::string what) { throw Failure{i_, std::move(what)}; }

private:
    void space() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
    }
    // Skips white space even when `c` is not there, so a failure raised next points at the
    // offending character.
    bool take(char c) {
        space();
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    void expect(char c) {
        if (!take(c)) fail(std::string("'") + c + "' expected");
    }
    void word(std::string_view w) {
        // substr is cut at the end of the text, so a truncated "tru" compares unequal and nothing
        // is read past the end.
        if (s_.substr(i_, w.size()) != w) fail("a value expected");
        i_ += w.size();
    }

    JsonValue value(int depth) {
        // The outermost value has depth 0, so depths 0 to 199 pass. 200 nested arrays parse if the
        // innermost is empty; a number inside it would be at depth 200 and fail.
        if (depth >= kMaxJsonDepth) fail("nested too deeply");
        space();
        if (i_ >= s_.size()) fail("a value expected");
        JsonValue v;
        const char c = s_[i_];
        if (c == '{') {
            ++i_;
            v.type = JsonValue::Type::Object;
            if (take('}')) return v;
            do {
                // After a comma the loop comes back here and wants a quote, so a trailing comma
                // fails as a missing name.
                space();
                if (i_ >= s_.size() || s_[i_] != '"') fail("a member name expected");
                std::string key = string();
                if (v.find(key)) fail("the member \"" + key + "\" twice");
                expect(':');
                v.members.push_back(JsonMember{std::move(key), value(depth + 1)});
            } while (take(','));
            expect('}');
        } else if (c == '[') {
            ++i_;
            v.type = JsonValue::Type::Array;
            if (take(']')) return v;
            // In "[1,]" the value after the comma starts at ']', falls through to number and fails
            // there for want of digits.
            do v.items.push_back(value(depth + 1));
            while (take(','));
            expect(']');
        } else if (c == '"') {
            v.type = JsonValue::Type::String;
            v.text = string();
        } else if (c == 't') {
            word("true");
            v.type = JsonValue::Type::Bool;
            v.boolean = true;
        } else if (c == 'f') {
            word("false");
            v.type = JsonValue::Type::Bool;
        } else if (c == 'n') {
            // The type is left alone because a new JsonValue is already Null.
            word("null");
        } else {
            // Any other character lands here, so number also reports text that starts no value at
            // all.
            number(v);
        }
        return v;
    }

    // Checks the grammar by hand first, since strtod alone would also take forms JSON forbids,
    // such as "0x10" or "inf".
    void number(JsonValue& v) {
        const size_t start = i_;
        const auto digits = [&] {
            const size_t from = i_;
            while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
            return i_ - from;
        };
        if (i_ < s_.size() && s_[i_] == '-') ++i_;
        const size_t intStart = i_;
        const size_t n = digits();
        if (n == 0) fail("a value expected");
        // Measured after the sign, so "-01" fails while "0" and "-0" pass.
        if (n > 1 && s_[intStart] == '0') fail("a number with a leading zero");
        bool integral = true;
        if (i_ < s_.size() && s_[i_] == '.') {
            ++i_;
            if (digits() == 0) fail("digits expected after the point");
            integral = false;
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            ++i_;
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
            if (digits() == 0) fail("digits expected in the exponent");
            integral = false;
        }
        v.type = JsonValue::Type::Number;
        // The copy also gives strtod the terminating null that a view does not promise.
        v.text = std::string(s_.substr(start, i_ - start));
        v.number = std::strtod(v.text.c_str(), nullptr);
        if (integral) {
            // Out of range, from_chars leaves `integer` at 0. So 9223372036854775808, one past the
            // int64 maximum, has integral false and is available through `number` and `text`.
            const auto r = std::from_chars(v.text.data(), v.text.data() + v.text.size(), v.integer);
            v.integral = r.ec == std::errc();
        }
    }

    unsigned hex4() {
        if (s_.size() - i_ < 4) fail("four hexadecimal digits expected");
        unsigned u = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[i_++];
            u <<= 4;
            if (c >= '0' && c <= '9') u |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') u |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') u |= static_cast<unsigned>(c - 'A' + 10);
            else fail("four hexadecimal digits expected");
        }
        return u;
    }

    // Example: U+20AC takes the three-byte branch and becomes E2 82 AC. string() passes no
    // surrogates, and a pair reaches at most U+10FFFF, so four bytes are enough.
    static void appendUtf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // Expects the cursor on the opening quote and leaves it after the closing one. Also reads
    // member names.
    std::string string() {
        ++i_;  // the opening quote
        std::string out;
        for (;;) {
            if (i_ >= s_.size()) fail("the string does not end");
            const unsigned char c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') {
                ++i_;
                return out;
            }
            if (c < 0x20) fail("a control character in a string");
            if (c != '\\') {
                // Copies a whole sequence at a time, so its continuation bytes are not examined
                // again as characters.
                const size_t n = utf8SequenceLength(s_, i_);
                if (n == 0) fail("a string that is not UTF-8");
                out.append(s_.substr(i_, n));
                i_ += n;
                continue;
            }
            ++i_;
            if (i_ >= s_.size()) fail("the string does not end");
            const char e = s_[i_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    unsigned cp = hex4();
                    if (cp >= 0xDC80 && cp <= 0xDCFF) {
                        out += static_cast<char>(cp - 0xDC00);  // a byte that is not UTF-8, as written
                        break;
                    }
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (s_.substr(i_, 2) != "\\u") fail("a lone surrogate");
                        i_ += 2;
                        const unsigned low = hex4();
                        if (low < 0xDC00 || low > 0xDFFF) fail("a lone surrogate");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        fail("a lone surrogate");
                    }
                    appendUtf8(out, cp);
                    break;
                }
                default: fail("an unknown escape");
            }
        }
    }

    std::string_view s_;
    size_t i_ = 0;
};

}  // namespace

JsonParse parseJson(std::string_view text) {
    JsonParse r;
    Parser p(text);
    try {
        r.value = p.document();
    } catch (const Failure& f) {
        size_t line = 1, column = 1;
        for (size_t k = 0; k < f.at && k < text.size(); ++k) {
            if (text[k] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        r.error = "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + f.what;
    }
    return r;
}

}  // namespace tavox
