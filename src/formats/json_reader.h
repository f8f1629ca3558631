#pragma once
// A small strict JSON reader, for documents this program wrote and a user
// may have edited (the batch export's manifest, materials as JSON).
//
// Strict: exactly one value, RFC 8259 syntax only (no comments, no trailing
// commas, no leading zeros), no duplicate member names, strings of valid
// UTF-8. The escapes \udc80-\udcff that JsonWriter writes for bytes that are
// not UTF-8 (JsonStrings::ByteExact) come back as those bytes; any other
// lone surrogate is refused. Nesting deeper than kMaxJsonDepth is refused,
// so a hostile document cannot exhaust the stack; nothing else is limited.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavox {

inline constexpr int kMaxJsonDepth = 200;

struct JsonMember;

struct JsonValue {
    enum class Type : uint8_t { Null, Bool, Number, String, Array, Object } type = Type::Null;
    bool boolean = false;
    double number = 0;
    bool integral = false;  // a number written without fraction or exponent that fits int64
    int64_t integer = 0;
    std::string text;  // a string's bytes, or a number as written
    std::vector<JsonValue> items;                             // an array's
    std::vector<JsonMember> members;                         // an object's, in order

    bool isObject() const { return type == Type::Object; }
    bool isArray() const { return type == Type::Array; }
    bool isString() const { return type == Type::String; }
    bool isBool() const { return type == Type::Bool; }
    bool isInteger() const { return type == Type::Number && integral; }
    // The member of an object, or null.
    const JsonValue* find(std::string_view name) const;
};

struct JsonMember {
    std::string name;
    JsonValue value;
};

struct JsonParse {
    std::optional<JsonValue> value;
    std::string error;  // "line L, column C: what", when no value
};

JsonParse parseJson(std::string_view text);

}  // namespace tavox
