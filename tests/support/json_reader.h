/*
 * Turns a text into a tree of Json values by recursive descent. parse() starts a cursor at 0 and
 * calls value(), which picks the form from the next character and calls itself for array items and
 * object members. The helpers share that cursor by reference and leave it just past what they
 * consumed, so each step goes on where the last one stopped. Callers then walk the tree with the
 * subscript operators, which throw when the member or item is not there.
 */
#pragma once
// A small JSON reader for the tests: enough to walk a glTF document or a
// listing. Throws std::runtime_error on text that is not JSON. Strings come
// back as bytes: UTF-8, with \udc80-\udcff standing for the byte 0x80-0xff
// (the escape of bytes that are not UTF-8).

#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavox::test {

// kind says which fields count: boolean for Bool, number and text for Number, text for String,
// items for Array, members for Object. The others keep their defaults, so reading the wrong one
// gives 0, false or something empty.
struct Json {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> members;

    // A value that is not an object has no members, so this throws for it as well. find is used
    // because the map's own subscript would insert a missing key and does not work on a const map.
    const Json& operator[](const std::string& k) const {
        auto it = members.find(k);
        if (it == members.end()) throw std::runtime_error("no member " + k);
        return it->second;
    }
    const Json& operator[](size_t i) const { return items.at(i); }
    bool has(const std::string& k) const { return members.count(k) != 0; }
    // A string, number, Bool or Null counts as 0, since its members are empty.
    size_t size() const { return kind == Array ? items.size() : members.size(); }
    // Cuts the fraction off toward zero: 2.9 gives 2 and -2.9 gives -2. The number must fit an
    // int.
    int integer() const { return static_cast<int>(number); }
    static Json parse(const std::string& s) {
        size_t at = 0;
        Json v = value(s, at);
        // Blanks after the value are skipped before the end test, so "1 \n" parses while "1 2"
        // throws.
        space(s, at);
        if (at != s.size()) throw std::runtime_error("text after the value");
        return v;
    }

private:
    static void space(const std::string& s, size_t& at) {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\n' || s[at] == '\r' || s[at] == '\t')) ++at;
    }
    static void expect(const std::string& s, size_t& at, char c) {
        space(s, at);
        if (at >= s.size() || s[at] != c) throw std::runtime_error(std::string("expected ") + c);
        ++at;
    }
    // Reads exactly four hex digits and moves past them. The digits are checked first because
    // strtoul would also take a leading blank or sign and would stop quietly at a bad character.
    static unsigned long hex4(const std::string& s, size_t& at) {
        if (at + 4 > s.size()) throw std::runtime_error("short \\u escape");
        for (size_t k = 0; k < 4; ++k)
            if (!std::isxdigit(static_cast<unsigned char>(s[at + k]))) throw std::runtime_error("bad \\u escape");
        const unsigned long cp = std::strtoul(s.substr(at, 4).c_str(), nullptr, 16);
        at += 4;
        return cp;
    }
    static std::string string(const std::string& s, size_t& at) {
        expect(s, at, '"');
        std::string out;
        while (at < s.size() && s[at] != '"') {
            const auto c = static_cast<unsigned char>(s[at]);
            if (c < 0x20) throw std::runtime_error("control character in a string");
            if (c != '\\') {
                out += s[at++];
                continue;
            }
            ++at;
            // A backslash that ends the text leaves the loop, and the expect after it throws for
            // the missing quote.
            if (at >= s.size()) break;
            const char e = s[at++];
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
                    unsigned long cp = hex4(s, at);
                    if (cp >= 0xDC80 && cp <= 0xDCFF) {
                        // A byte that is not UTF-8, escaped as Python's "surrogateescape" does.
                        out += static_cast<char>(cp - 0xDC00);
                        break;
                    }
                    if (cp >= 0xD800 && cp <= 0xDBFF && s.compare(at, 2, "\\u") == 0) {
                        at += 2;
                        const unsigned long low = hex4(s, at);
                        if (low < 0xDC00 || low > 0xDFFF) throw std::runtime_error("unpaired surrogate");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
                        throw std::runtime_error("unpaired surrogate");
                    }
                    // Writes the code point as one to four UTF-8 bytes: 0xE9 gives C3 A9 and
                    // 0x1F600 gives F0 9F 98 80.
                    if (cp < 0x80) {
                        out += static_cast<char>(cp);
                    } else if (cp < 0x800) {
                        out += static_cast<char>(0xC0 | cp >> 6);
                        out += static_cast<char>(0x80 | (cp & 0x3F));
                    } else if (cp < 0x10000) {
                        out += static_cast<char>(0xE0 | cp >> 12);
                        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                        out += static_cast<char>(0x80 | (cp & 0x3F));
                    } else {
                        out += static_cast<char>(0xF0 | cp >> 18);
                        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                        out += static_cast<char>(0x80 | (cp & 0x3F));
                    }
                    break;
                }
                default: throw std::runtime_error("bad escape");
            }
        }
        expect(s, at, '"');
        return out;
    }
    static Json value(const std::string& s, size_t& at) {
        space(s, at);
        if (at >= s.size()) throw std::runtime_error("end of text");
        Json v;
        const char c = s[at];
        if (c == '{') {
            v.kind = Object;
            ++at;
            space(s, at);
            // This exit is what accepts an empty object. After a comma the loop goes back to
            // string(), which demands a quote, so a trailing comma throws.
            if (at < s.size() && s[at] == '}') return ++at, v;
            for (;;) {
                std::string k = string(s, at);
                expect(s, at, ':');
                // A key that comes twice keeps its last value.
                v.members[k] = value(s, at);
                space(s, at);
                if (at < s.size() && s[at] == ',') {
                    ++at;
                    continue;
                }
                expect(s, at, '}');
                return v;
            }
        }
        if (c == '[') {
            v.kind = Array;
            ++at;
            space(s, at);
            if (at < s.size() && s[at] == ']') return ++at, v;
            for (;;) {
                v.items.push_back(value(s, at));
                space(s, at);
                if (at < s.size() && s[at] == ',') {
                    ++at;
                    continue;
                }
                expect(s, at, ']');
                return v;
            }
        }
        if (c == '"') {
            v.kind = String;
            v.text = string(s, at);
            return v;
        }
        // Matches only a prefix. In "truex" the x is left for the caller, whose next expect or end
        // test throws.
        if (s.compare(at, 4, "true") == 0) return at += 4, v.kind = Bool, v.boolean = true, v;
        if (s.compare(at, 5, "false") == 0) return at += 5, v.kind = Bool, v;
        if (s.compare(at, 4, "null") == 0) return at += 4, v;
        char* end = nullptr;
        v.number = std::strtod(s.c_str() + at, &end);
        if (end == s.c_str() + at) throw std::runtime_error("not a value");
        v.kind = Number;
        // text keeps the number as it was spelled: 1.50 gives number 1.5 and text "1.50".
        v.text = s.substr(at, static_cast<size_t>(end - (s.c_str() + at)));
        at = static_cast<size_t>(end - s.c_str());
        return v;
    }
};

}  // namespace tavox::test
