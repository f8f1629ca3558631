/*
 * Converts material values between bytes and text, and writes changed ones over the old bytes in
 * the file. Both ways of writing, setMaterialValue for one value and importMaterialsJson for a
 * whole listing, first read the present bytes and check the new ones against them, then give a
 * list of changes to writeValues. New bytes always have the length of the old ones, so nothing
 * else in the file moves. materialValueChanges does the comparing for the JSON and writes nothing
 * itself.
 */
#include "commands/material_values.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <climits>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "assets/edits.h"
#include "formats/json_reader.h"
#include "model/emm.h"

namespace tavox {

// The "0x" is optional, and spaces may stand between bytes but not inside one: "0x3F 80" gives two
// bytes, "3 F8" is refused.
std::optional<std::vector<uint8_t>> parseHexBytes(std::string_view text) {
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    std::vector<uint8_t> bytes;
    // The high digit of a byte half read, or -1 between bytes. For "3F" it holds 3 until F
    // completes 3 * 16 + 15 = 63.
    int pending = -1;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else if (c == ' ' && pending < 0) continue;
        else return std::nullopt;
        if (pending < 0) {
            pending = digit;
        } else {
            bytes.push_back(static_cast<uint8_t>(pending << 4 | digit));
            pending = -1;
        }
    }
    // An odd digit count leaves one pending, as the 8 of "3F8"; "0x" alone leaves no bytes. Both
    // are refused.
    if (pending >= 0 || bytes.empty()) return std::nullopt;
    return bytes;
}

namespace {

// Built by shifts, so the order of the machine running this does not matter: bytes 3F 80 00 00
// give 0x3F800000 when big, 0x0000803F when not. The caller makes sure that four bytes exist at
// the position.
uint32_t groupOf(const std::vector<uint8_t>& bytes, size_t at, bool big) {
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) v |= uint32_t{bytes[at + k]} << (8 * (big ? 3 - k : k));
    return v;
}

// The exact inverse of groupOf, with the same precondition.
void putGroup(std::vector<uint8_t>& bytes, size_t at, uint32_t v, bool big) {
    for (size_t k = 0; k < 4; ++k) bytes[at + k] = static_cast<uint8_t>(v >> (8 * (big ? 3 - k : k)));
}

}  // namespace

// Bytes 3F 80 00 00 read as "1" with FloatBig and as "1065353216" with IntegerBig. The number
// readings drop a tail shorter than four bytes, while Hex shows every byte.
std::string valueText(const std::vector<uint8_t>& bytes, ValueReading reading) {
    if (reading == ValueReading::Hex) return "0x" + hexDigits(bytes.data(), bytes.size());
    const bool big = reading == ValueReading::FloatBig || reading == ValueReading::IntegerBig;
    const bool isFloat = reading == ValueReading::FloatLittle || reading == ValueReading::FloatBig;
    std::string text;
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        const uint32_t v = groupOf(bytes, at, big);
        // The shortest form of a float and any 32-bit integer fit well within this, so the
        // result's error code is not looked at.
        char buffer[64];
        std::to_chars_result r;
        if (isFloat)
            r = std::to_chars(buffer, buffer + sizeof buffer, std::bit_cast<float>(v));
        else
            r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<int32_t>(v));
        if (!text.empty()) text += ' ';
        text.append(buffer, r.ptr);
    }
    return text;
}

// The text has to fill size exactly: with a number reading, 8 bytes take two numbers separated by
// spaces, and one or three are refused.
std::optional<std::vector<uint8_t>> valueFromText(std::string_view text, ValueReading reading, size_t size) {
    if (reading == ValueReading::Hex) {
        std::optional<std::vector<uint8_t>> bytes = parseHexBytes(text);
        if (!bytes || bytes->size() != size) return std::nullopt;
        return bytes;
    }
    const bool big = reading == ValueReading::FloatBig || reading == ValueReading::IntegerBig;
    const bool isFloat = reading == ValueReading::FloatLittle || reading == ValueReading::FloatBig;
    std::vector<uint8_t> bytes(size);
    size_t at = 0;
    size_t i = 0;
    while (true) {
        while (i < text.size() && text[i] == ' ') ++i;
        if (i == text.size()) break;
        size_t end = text.find(' ', i);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view word = text.substr(i, end - i);
        i = end;
        // Tested before the number is stored, so putGroup cannot write past the end.
        if (at + 4 > size) return std::nullopt;
        uint32_t v = 0;
        if (isFloat) {
            float f = 0;
            // from_chars stops at the first character it cannot use, so the end pointer is
            // compared too: "1.5x" is refused, and so is "+1", as it accepts no plus sign.
            const auto r = std::from_chars(word.data(), word.data() + word.size(), f);
            if (r.ec != std::errc() || r.ptr != word.data() + word.size()) return std::nullopt;
            v = std::bit_cast<uint32_t>(f);
        } else {
            // Parsed in 64 bits so that signed and unsigned spellings both fit: -1 and 4294967295
            // give the same four bytes, which valueText shows as -1.
            int64_t n = 0;
            const auto r = std::from_chars(word.data(), word.data() + word.size(), n);
            if (r.ec != std::errc() || r.ptr != word.data() + word.size() || n < INT32_MIN || n > UINT32_MAX)
                return std::nullopt;
            v = static_cast<uint32_t>(n);
        }
        putGroup(bytes, at, v, big);
        at += 4;
    }
    if (at != size) return std::nullopt;
    return bytes;
}

namespace {

// Rewrites the file with `changes` over its bytes (each inside the file),
// with a numbered backup.
void writeValues(const std::string& path, std::vector<MaterialValueChange> changes) {
    // The copy below runs forward through the file once, so the changes must be in offset order;
    // otherwise the length c.at - at would be negative.
    std::sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
    Rewrite rewrite(path);
    rewrite.begin();
    InputStream& in = rewrite.source();
    // The first source byte not dealt with yet. For a 4-byte change at 132, bytes 0 to 131 are
    // copied, the new four written, and this becomes 136.
    int64_t at = 0;
    bool ok = true;
    for (const MaterialValueChange& c : changes) {
        ok = ok && copyBlock(EndianMode::Little, in, at, c.at - at, rewrite.out()) &&
             rewrite.out().write(c.after.data(), c.after.size());
        // Steps over the old bytes by the length of the new ones, which is right because the
        // callers accept only equal lengths.
        at = c.at + static_cast<int64_t>(c.after.size());
    }
    ok = ok && copyBlock(EndianMode::Little, in, at, in.size() - at, rewrite.out());
    if (!ok) {
        // The unfinished output is given up before the throw, so it is never committed.
        rewrite.abandon();
        throw Edition::Exception(path, kUnableToWrite);
    }
    rewrite.commit();
}

// The value's name and bytes as the file holds them.
bool readValue(EndianMode mode, InputStream& in, const AssetBlock& value, std::string& name, std::vector<uint8_t>& bytes) {
    // The length of the value follows from its name, so the name must be read first. After a false
    // return name and bytes may hold incomplete data.
    in.seek(value.offset);
    name = readName32(mode, in);
    bytes.assign(materialValueLength(name), 0);
    readBytes(mode, in, bytes.data(), bytes.size());
    return !in.failed();
}

}  // namespace

CommandResult setMaterialValue(EndianMode mode, const AssetBlock& block, const std::vector<uint8_t>& bytes) {
    if (bytes.size() != 4 && bytes.size() != 8) return CommandResult::failed(kValueSizeRefusal, block.path);
    InputStream in;
    std::string name;
    std::vector<uint8_t> before;
    if (!in.open(block.path) || !readValue(mode, in, block, name, before))
        return CommandResult::failed(kUnableToOpen, block.path);
    in.close();
    // The file decides the size: 8 bytes are refused for a value that takes 4, though both sizes
    // passed the first check.
    if (bytes.size() != before.size())
        return CommandResult::failed(
            "The value takes " + std::to_string(before.size()) + " bytes, not " + std::to_string(bytes.size()),
            block.path);
    try {
        // The value follows its 32-byte name, so a block at 256 has its bytes at 288. The
        // material's name is not known here and stays empty.
        writeValues(block.path, {{{}, name, block.offset + 32, before, bytes}});
    } catch (const Edition::Exception& e) {
        return CommandResult::failed(e.what(), e.path());
    }
    return CommandResult::done({block.path});
}

// Pairs JSON entries with the block's materials and values by position; the names only confirm the
// pairing. It is all or nothing: a refusal also clears the changes found before it, so look at
// refusal before using changes.
MaterialValueChanges materialValueChanges(EndianMode mode, const AssetBlock& block, const std::string& path) {
    MaterialValueChanges r;
    const auto refuse = [&](std::string why) {
        r.refusal = std::move(why);
        r.changes.clear();
        return r;
    };
    std::ifstream file(path, std::ios::binary);
    if (!file) return refuse(kUnableToOpen);
    std::ostringstream text;
    text << file.rdbuf();
    const JsonParse parsed = parseJson(text.str());
    if (!parsed.value) return refuse("The materials JSON cannot be read: " + parsed.error);
    const JsonValue* materials = parsed.value->isObject() ? parsed.value->find("materials") : nullptr;
    if (!materials || !materials->isArray()) return refuse("The materials JSON has no \"materials\" list");
    std::vector<const AssetBlock*> listed;
    for (const auto& m : block.children)
        if (m && m->kind() == BlockKind::Material) listed.push_back(m.get());
    if (materials->items.size() != listed.size())
        return refuse("The JSON has " + std::to_string(materials->items.size()) + " materials, the block " +
                      std::to_string(listed.size()));
    InputStream in;
    if (!in.open(block.path)) return refuse(kUnableToOpen);
    for (size_t i = 0; i < listed.size(); ++i) {
        const JsonValue& m = materials->items[i];
        const JsonValue* name = m.isObject() ? m.find("name") : nullptr;
        const JsonValue* values = m.isObject() ? m.find("values") : nullptr;
        const std::string where = "material " + std::to_string(i);
        if (!name || !name->isString() || !values || !values->isArray())
            return refuse("The JSON's " + where + " has no \"name\" or no \"values\"");
        if (name->text != listed[i]->name)
            return refuse("The JSON's " + where + " is \"" + name->text + "\", the block's \"" + listed[i]->name +
                          "\": names cannot change");
        std::vector<const AssetBlock*> listedValues;
        for (const auto& v : listed[i]->children)
            if (v && v->kind() == BlockKind::MaterialValue) listedValues.push_back(v.get());
        if (values->items.size() != listedValues.size())
            return refuse("The JSON's " + where + " has " + std::to_string(values->items.size()) +
                          " values, the block's " + std::to_string(listedValues.size()));
        for (size_t k = 0; k < listedValues.size(); ++k) {
            const JsonValue& v = values->items[k];
            const JsonValue* valueName = v.isObject() ? v.find("name") : nullptr;
            const JsonValue* value = v.isObject() ? v.find("value") : nullptr;
            if (!valueName || !valueName->isString() || !value)
                return refuse("The JSON's " + where + " value " + std::to_string(k) + " has no \"name\" or \"value\"");
            std::string fileName;
            std::vector<uint8_t> before;
            if (!readValue(mode, in, *listedValues[k], fileName, before)) return refuse(kUnableToOpen);
            if (valueName->text != fileName)
                return refuse("The JSON's " + where + " value " + std::to_string(k) + " is \"" + valueName->text +
                              "\", the block's \"" + fileName + "\": names cannot change");
            // A null asks for no change. It is tested after the name, so such an entry must still
            // carry the right one.
            if (value->type == JsonValue::Type::Null) continue;
            // A value that is not a string, such as a plain number, gives no bytes and gets the
            // same refusal as bad digits.
            const std::optional<std::vector<uint8_t>> after = value->isString() ? parseHexBytes(value->text) : std::nullopt;
            if (!after || after->size() != before.size())
                return refuse("The value " + fileName + " of " + where + " must be \"0x\" and " +
                              std::to_string(2 * before.size()) + " hexadecimal digits");
            // Equal bytes add no entry, so a listing imported without edits gives an empty list.
            if (*after != before)
                r.changes.push_back({listed[i]->name, fileName, listedValues[k]->offset + 32, before, *after});
        }
    }
    return r;
}

// One change reads like "material/value 0x3F800000 -> 0x40000000", and several are joined by "; ".
// An empty list gives an empty string.
std::string materialChangesText(const std::vector<MaterialValueChange>& changes) {
    std::string s;
    for (const MaterialValueChange& c : changes) {
        if (!s.empty()) s += "; ";
        s += c.material + "/" + c.name + " 0x" + hexDigits(c.before.data(), c.before.size()) + " -> 0x" +
             hexDigits(c.after.data(), c.after.size());
    }
    return s;
}

CommandResult importMaterialsJson(const ImportContext& ctx, const AssetBlock& block, const std::string& path) {
    const MaterialValueChanges found = materialValueChanges(ctx.mode, block, path);
    if (!found.refusal.empty()) return CommandResult::failed(found.refusal, path);
    // Returns before writeValues, which would rewrite the file and make a backup even for an empty
    // list.
    if (found.changes.empty()) return CommandResult::done();
    try {
        writeValues(block.path, found.changes);
    } catch (const Edition::Exception& e) {
        return CommandResult::failed(e.what(), e.path());
    }
    return CommandResult::done({block.path});
}

}  // namespace tavox
