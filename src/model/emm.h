#pragma once
// EMM material files: a table of materials, each a 32-character name followed
// by named parameters with short raw values (4 bytes for names ending in
// "_W", 8 bytes for the others). Values are shown byte by byte in file order;
// they have no byte order of their own.
//
// Layout: model/emm_layout.h.

#include <cstdint>
#include <string>

#include "assets/byte_order.h"
#include "assets/container_viewer.h"

namespace tavox {

// The value length of a parameter: 4 when its name ends in "_W", else 8.
size_t materialValueLength(const std::string& name);
// "%02X" per byte, upper case, in file order.
std::string hexDigits(const uint8_t* bytes, size_t n);

// The tree reader of "#EMM" blocks: one "Material" child per material.
void listEmm(BlockListing& listing);
// The tree reader of "Material" blocks: names the material, captions it
// "Material (name)" and adds one "MaterialValue" child per parameter,
// captioned name + "=0x" + the value's digits.
void listMaterial(BlockListing& listing);

// Re-reads a parameter from its file: its name and "0x" + the value's digits.
// False when the file cannot be opened or the parameter lies past its end.
bool readMaterialValue(EndianMode mode, const AssetBlock& block, std::string& name, std::string& text);

}  // namespace tavox
