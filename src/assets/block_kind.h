#pragma once
// The kinds of block the program knows, beside the text of their type tags.
//
// A block's type tag is what the listings and captions show: "File", a
// four-byte magic up to its first NUL ("#EMB", "#EMO", ...), "DDS", "Shader",
// "Material" or "MaterialValue". Code that acts on a block switches over its
// BlockKind; the text is compared in this one place.

#include <cstdint>
#include <string>
#include <string_view>

namespace tavox {

enum class BlockKind : uint8_t {
    Unknown,        // any other magic: listed, dumped and injected as bytes
    File,           // a whole open file
    Emb,            // "#EMB" container
    Emo,            // "#EMO" model
    Emg,            // "#EMG" mesh
    Emm,            // "#EMM" material file
    Ema,            // "#EMA" animation set
    Bcm,            // "#BCM" move table
    Dds,            // "DDS" texture
    Shader,         // compiled pixel shader
    Material,       // one material of an EMM file
    MaterialValue,  // one named value of a material
};

// The kind of a type tag. Magic texts are matched on their first four
// characters; unknown tags are BlockKind::Unknown.
BlockKind kindOf(std::string_view typeTag);

// The kind and type tag of a block whose first four bytes are `magic`: the
// magic up to its first NUL, except that a texture ("DDS" and anything after
// it) is tagged "DDS" and the version token of a pixel shader (00 03 FF FF
// as read) "Shader". The kind is always kindOf(typeTag); the tree captions
// the block with its magic text as read.
struct BlockType {
    BlockKind kind;
    std::string typeTag;
    std::string magicText;
};
BlockType blockTypeOfMagic(const unsigned char magic[4]);

// The type tag of a kind (empty for BlockKind::Unknown).
std::string_view typeTagOf(BlockKind kind);

}  // namespace tavox
