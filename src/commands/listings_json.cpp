/*
 * Writes block trees, animations, move tables and materials as JSON by feeding a JsonWriter in
 * document order. The tree listing walks TreeItem objects and numbers them, while the offsets
 * listing walks the blocks themselves; both recurse, parent before children. Functions that
 * produce a string create their own byte-exact writer, and the others append to the caller's. Of
 * these listings only the materials one goes back to the file, for the bytes of the values.
 */
#include "commands/listings_json.h"

#include "assets/input_stream.h"
#include "model/emm.h"

namespace tavox {

// Leaves the object open, so the caller can add members after these and must end it.
void writeItemMembers(JsonWriter& j, const TreeItem& item, int64_t& number) {
    j.member("number", number++);
    j.member("caption", item.caption());
    // An item without a block gets just its number and caption, so a reader of the JSON must treat
    // the other four members as optional.
    if (const auto& b = item.block()) {
        j.member("name", b->name);
        j.member("type", b->typeTag);
        j.member("offset", b->offset);
        j.member("size", b->size);
    }
}

namespace {

// One counter goes by reference through the whole recursion, and an item takes its number before
// its children: the root is 0, its first child 1, that child's child 2, the root's second child 3.
void writeItem(JsonWriter& j, const TreeItem& item, int64_t& number) {
    j.beginObject();
    writeItemMembers(j, item, number);
    j.key("children");
    j.beginArray();
    for (const auto& child : item.children()) writeItem(j, *child, number);
    j.endArray();
    j.endObject();
}

void writeOffsetsBlock(JsonWriter& j, const AssetBlock& block) {
    j.beginObject();
    j.member("name", block.name);
    j.member("type", block.typeTag);
    j.member("offset", block.offset);
    j.member("size", block.size);
    j.key("children");
    j.beginArray();
    for (const auto& child : block.children)
        if (child) writeOffsetsBlock(j, *child);
    j.endArray();
    j.endObject();
}

}  // namespace

// Writes a complete object, so it can follow key() directly as that member's value.
void writeBlockJson(JsonWriter& j, const AssetBlock& block) {
    j.beginObject();
    j.member("name", block.name);
    j.member("type", block.typeTag);
    j.member("offset", block.offset);
    j.member("size", block.size);
    j.endObject();
}

void writeTreeJson(JsonWriter& j, const TreeItem& top, bool truncated) {
    j.beginObject();
    j.member("path", top.caption());
    j.member("truncated", truncated);
    j.key("root");
    // Local to the call, so numbering starts again at 0 for each file.
    int64_t number = 0;
    writeItem(j, top, number);
    j.endObject();
}

std::string offsetsJson(const AssetBlock& block) {
    JsonWriter j(JsonStrings::ByteExact);
    j.beginObject();
    j.member("path", block.path);
    j.key("root");
    writeOffsetsBlock(j, block);
    j.endObject();
    return j.take();
}

std::string animsJson(const AssetBlock& block, const AnimationSet& set) {
    JsonWriter j(JsonStrings::ByteExact);
    j.beginObject();
    j.key("block");
    writeBlockJson(j, block);
    j.member("bones", set.skeleton.boneCount());
    j.key("animations");
    j.beginArray();
    for (const Animation& a : set.animations) {
        j.beginObject();
        j.member("name", a.name.str());
        j.member("duration", static_cast<uint32_t>(a.duration));
        j.member("tracks", static_cast<uint64_t>(a.tracks.size()));
        j.endObject();
    }
    j.endArray();
    j.endObject();
    return j.take();
}

std::string bcmJson(const AssetBlock& block, const BCMTables& tables) {
    JsonWriter j(JsonStrings::ByteExact);
    j.beginObject();
    j.key("block");
    writeBlockJson(j, block);
    j.key("tables");
    j.beginArray();
    // A table without moves is still written, with an empty list, so a table's position in the
    // array is its index.
    for (int t = 0; t < 3; ++t) {
        j.beginObject();
        j.member("title", bcmTableTitle(t));
        j.key("moves");
        j.beginArray();
        for (const BCMMove& move : tables.tables[t]) {
            j.beginObject();
            j.member("name", move.name.str());
            j.key("inputs");
            j.beginArray();
            for (const BCMInput& input : move.inputs) {
                j.beginObject();
                j.member("direction", static_cast<uint32_t>(input.direction));
                j.member("symbol", directionSymbol(input.direction));
                j.member("value", static_cast<uint32_t>(input.value));
                // True for exactly 1; any other mark becomes false, and its raw value is not
                // written.
                j.member("marked", input.mark == 1);
                j.endObject();
            }
            j.endArray();
            j.endObject();
        }
        j.endArray();
        j.endObject();
    }
    j.endArray();
    j.endObject();
    return j.take();
}

// json is assigned at the very end, so a false return leaves the caller's string as it was.
bool materialsJson(EndianMode mode, const AssetBlock& emm, std::string& json) {
    InputStream in;
    if (!in.open(emm.path)) return false;
    JsonWriter j(JsonStrings::ByteExact);
    j.beginObject();
    j.key("block");
    writeBlockJson(j, emm);
    j.key("materials");
    j.beginArray();
    for (const auto& material : emm.children) {
        // materialValueChanges pairs the JSON with the block by position and skips the same kinds
        // of children. A change to this filter, or to the one for values, has to be made there
        // too.
        if (!material || material->kind() != BlockKind::Material) continue;
        j.beginObject();
        j.member("name", material->name);
        j.member("offset", material->offset);
        j.member("size", material->size);
        j.key("values");
        j.beginArray();
        for (const auto& value : material->children) {
            if (!value || value->kind() != BlockKind::MaterialValue) continue;
            // The parameter is read again, as Inject shows it: its name, then its bytes.
            in.seek(value->offset);
            const std::string name = readName32(mode, in);
            // The length depends on the name, so the name is read first. It must not exceed the 8
            // bytes of the buffer.
            const size_t n = materialValueLength(name);
            uint8_t bytes[8] = {};
            readBytes(mode, in, bytes, n);
            j.beginObject();
            // This is the name read from the file, not the block's own; the import compares
            // against the same reading.
            j.member("name", name);
            j.key("value");
            if (in.failed())
                j.null();
            else
                j.string("0x" + hexDigits(bytes, n));
            j.member("offset", value->offset);
            j.member("size", value->size);
            j.endObject();
        }
        j.endArray();
        j.endObject();
    }
    j.endArray();
    j.endObject();
    json = j.take();
    return true;
}

}  // namespace tavox
