#pragma once
// Material values edited: a value's bytes written in place (`tavox set`,
// the application's value dialog), and the values of a materials JSON (as
// the batch export writes it) put back into its "#EMM" block.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_block.h"
#include "commands/command_result.h"
#include "commands/forms.h"

namespace tavox {

// The bytes a text of hexadecimal digits gives, in order ("0x0000803F" or
// "0000803F"; blanks between bytes allowed); none when it is anything else.
std::optional<std::vector<uint8_t>> parseHexBytes(std::string_view text);

// Writes `bytes` over a material value's bytes, in file order, with a
// numbered backup. Refused with a message, nothing written: bytes that are
// not 4 or 8 (kValueSizeRefusal), or not the value's own length ("The value
// takes 8 bytes, not 4").
CommandResult setMaterialValue(EndianMode mode, const AssetBlock& block, const std::vector<uint8_t>& bytes);
inline constexpr const char* kValueSizeRefusal = "A material value takes exactly 4 or 8 bytes";

// The readings of a value's bytes the value dialog shows side by side:
// the bytes in hexadecimal ("0x" and two digits a byte, in file order), and
// each group of 4 bytes as a 32-bit float or integer (signed) of either byte
// order, groups separated by a blank.
enum class ValueReading { Hex, FloatLittle, FloatBig, IntegerLittle, IntegerBig };
std::string valueText(const std::vector<uint8_t>& bytes, ValueReading reading);
// The `size` bytes a text of a reading stands for; none when it is not one
// (integers from -2147483648 to 4294967295; floats as C reads them, "inf"
// and "nan" included).
std::optional<std::vector<uint8_t>> valueFromText(std::string_view text, ValueReading reading, size_t size);

// A value of the JSON that differs from the block's.
struct MaterialValueChange {
    std::string material;
    std::string name;
    int64_t at = 0;  // where its bytes lie in the file
    std::vector<uint8_t> before, after;
};
struct MaterialValueChanges {
    std::string refusal;  // why the JSON does not fit the block, else empty
    std::vector<MaterialValueChange> changes;
};
// The values of the materials JSON at `path` that differ from those of the
// "#EMM" block (as listed, with its materials and values). The JSON must
// have the block's materials and values in the same order under the same
// names; a value of null is left as it is.
MaterialValueChanges materialValueChanges(EndianMode mode, const AssetBlock& block, const std::string& path);
// "Name 0x... -> 0x..." for each change, joined with "; ".
std::string materialChangesText(const std::vector<MaterialValueChange>& changes);

// The import form: every value of the JSON that differs written into the
// block, all in one rewrite with a numbered backup. Nothing written (and
// done) when no value differs.
CommandResult importMaterialsJson(const ImportContext& ctx, const AssetBlock& block, const std::string& path);

}  // namespace tavox
