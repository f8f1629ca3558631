/*
 * Translates between a block's leading bytes, its type tag and its kind. Both lookups scan one
 * table, so a kind missing from it has no tag and its tag reads as unknown.
 */
#include "assets/block_kind.h"

#include <cstring>

namespace tavox {

namespace {

struct KnownTag {
    std::string_view tag;
    BlockKind kind;
};

constexpr KnownTag kKnownTags[] = {
    {"File", BlockKind::File},     {"#EMB", BlockKind::Emb},         {"#EMO", BlockKind::Emo},
    {"#EMG", BlockKind::Emg},      {"#EMM", BlockKind::Emm},         {"#EMA", BlockKind::Ema},
    {"#BCM", BlockKind::Bcm},      {"DDS", BlockKind::Dds},          {"Shader", BlockKind::Shader},
    {"Material", BlockKind::Material}, {"MaterialValue", BlockKind::MaterialValue},
};

}  // namespace

BlockKind kindOf(std::string_view typeTag) {
    for (const KnownTag& known : kKnownTags)
        if (known.tag == typeTag) return known.kind;
    return BlockKind::Unknown;
}

BlockType blockTypeOfMagic(const unsigned char magic[4]) {
    const char* text = reinterpret_cast<const char*>(magic);
    std::string tag(text, strnlen(text, 4));
    // This token begins with a zero byte, so its text is empty and no table row could match it;
    // the raw bytes have to be compared.
    if (magic[0] == 0x00 && magic[1] == 0x03 && magic[2] == 0xFF && magic[3] == 0xFF)
        return {BlockKind::Shader, "Shader", tag};
    // The magic "DDS " is tagged "DDS", while the magic text keeps its space.
    if (tag.compare(0, 3, "DDS") == 0) return {BlockKind::Dds, "DDS", tag};
    const BlockKind kind = kindOf(tag);
    return {kind, tag, tag};
}

std::string_view typeTagOf(BlockKind kind) {
    for (const KnownTag& known : kKnownTags)
        if (known.kind == kind) return known.tag;
    return {};
}

}  // namespace tavox
