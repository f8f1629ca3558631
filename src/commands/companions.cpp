/*
 * Finds a model's companions by comparing lower-cased names with a key cut from the model's own
 * name. findCompanion goes through the open files and hands each to a recursive search, which
 * tests blocks by kind, suffix and key. The first hit wins, so path order and child order decide
 * between several candidates. The pointers returned own nothing: they point into the blocks held
 * by the open files map.
 */
#include "commands/companions.h"

#include <algorithm>

#include "commands/name_text.h"

namespace tavox {

namespace {

// Only the block's name is lower-cased here, so `suffix` and `key` must already be in lower case.
bool matches(const AssetBlock& block, BlockKind kind, const std::string& suffix, const std::string& key) {
    if (block.kind() != kind) return false;
    const std::string name = lowerAscii(block.name);
    if (!endsWith(name, suffix)) return false;
    // The key must fit in the stem without reaching into the suffix: "abcd_1.col.emb" less its
    // 8-character suffix leaves 6, enough for "abcd_1". The subtraction cannot wrap, since the
    // suffix has already matched.
    return name.compare(0, key.size(), key) == 0 && name.size() - suffix.size() >= key.size();
}

const AssetBlock* search(const AssetBlock& parent, BlockKind kind, const std::string& suffix,
                         const std::string& key) {
    for (const auto& child : parent.children) {
        if (!child) continue;
        // Tested before descending, so a matching container is returned itself rather than
        // something inside it. The block the search starts from is not tested.
        if (matches(*child, kind, suffix, key)) return child.get();
        if (child->kind() == BlockKind::Emb || child->kind() == BlockKind::File)
            if (const AssetBlock* found = search(*child, kind, suffix, key)) return found;
    }
    return nullptr;
}

}  // namespace

std::string companionKey(const std::string& name, size_t length) {
    const size_t dot = name.find('.');
    // "hero.obj.emo" gives "hero", as its dot comes at 4, and "abcdef_12.obj.emo" gives "abcdef".
    // Without a dot, find returns npos and `length` decides.
    return lowerAscii(name.substr(0, std::min(length, dot)));
}

std::string animationKey(const std::string& name) { return lowerAscii(name.substr(0, name.find_first_of("_."))); }

const AssetBlock* findCompanion(const OpenFilesMap& files, BlockKind kind, const std::string& suffix,
                                const std::string& key) {
    for (const auto& [path, file] : files) {
        if (!file) continue;
        if (const AssetBlock* found = search(*file, kind, suffix, key)) return found;
    }
    return nullptr;
}

ModelCompanions findModelCompanions(const AssetBlock& record, const OpenFilesMap& files) {
    ModelCompanions c;
    const bool objEmo = endsWith(record.name, ".obj.emo");
    const std::string key = companionKey(record.name);
    c.colour = findCompanion(files, BlockKind::Emb, objEmo ? ".col.emb" : ".emb", key);
    if (objEmo) {
        c.normal = findCompanion(files, BlockKind::Emb, ".nml.emb", key);
        c.shadow = findCompanion(files, BlockKind::Emo, ".shd.emo", key);
    }
    // This key stops at the '_', so "abcd_1.obj.emo" and "abcd_2.obj.emo" both look for "abcd" and
    // can share one animation file.
    c.animation = findCompanion(files, BlockKind::Ema, ".obj.ema", animationKey(record.name));
    return c;
}

const AssetBlock* findMeshColourTextures(const std::string& recordPath, const OpenFilesMap& files) {
    const std::string key = companionKey(fileNameOf(recordPath));
    for (const auto& [path, file] : files) {
        if (!file) continue;
        // Goes by the open file's path, not by the blocks inside, and needs equal keys where
        // findCompanion accepts a longer stem: "hero_1.col.emz" does not serve "hero.obj.emo".
        if (endsWith(lowerAscii(path), ".col.emz") && companionKey(fileNameOf(path)) == key) return file.get();
    }
    return nullptr;
}

}  // namespace tavox
