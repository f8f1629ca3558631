#include "assets/edits.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <vector>

namespace tavox {

namespace {

bool endsWithIgnoringCase(const std::string& s, const std::string& suffix) {
    if (s.size() < suffix.size()) return false;
    return std::equal(suffix.rbegin(), suffix.rend(), s.rbegin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
}

void appendListing(std::string& text, const AssetBlock& block, const std::string& indent) {
    char line[128];
    std::snprintf(line, sizeof line, "0x%08" PRIX64 ": ", static_cast<uint64_t>(block.offset));
    text += indent;
    text += line;
    text += block.name;
    text += "(";
    text += block.typeTag;
    std::snprintf(line, sizeof line, ") Length:%" PRId64 "\n", block.size);
    text += line;
    const std::string deeper = indent + "    ";
    for (const auto& child : block.children) appendListing(text, *child, deeper);
}

}  // namespace

std::string offsetsListing(const AssetBlock& block) {
    std::string text;
    appendListing(text, block, "");
    return text;
}

bool copyBlock(EndianMode mode, InputStream& in, int64_t offset, int64_t size, OutputFile& out,
               const ProgressFn& progress) {
    in.seek(offset);
    if (in.failed()) return out.ok();
    if (size <= 0) return out.ok();
    // Within the system when it can: the bytes need not pass through us.
    const int64_t available = std::max<int64_t>(0, std::min(size, in.size() - offset));
    int64_t copied = 0;
    switch (out.copyFrom(in.fd(), offset, available, copied)) {
        case OutputFile::CopyResult::Done:
            in.seek(offset + copied);
            if (progress) progress(size, size);
            return out.ok();
        case OutputFile::CopyResult::Failed:
            return false;
        case OutputFile::CopyResult::Unsupported:
            break;
    }
    constexpr size_t kChunk = 1 << 20;
    std::vector<unsigned char> buffer(kChunk);
    int64_t left = size;
    int64_t sinceReport = 0;
    while (left > 0) {
        size_t want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(kChunk)));
        size_t got = in.read(buffer.data(), want);
        (void)mode;  // bytes are copied as stored in either byte order
        if (got && !out.write(buffer.data(), got)) return false;
        if (got < want) break;  // the file ended before the range did
        left -= static_cast<int64_t>(got);
        sinceReport += static_cast<int64_t>(got);
        if (progress && sinceReport >= (int64_t{1} << 24)) {
            sinceReport = 0;
            progress(size - left, size);
        }
    }
    return out.ok();
}

// --- Rewrite ---------------------------------------------------------------

Rewrite::~Rewrite() {
    if (moved_ && !committed_) restore();
}

void Rewrite::begin() {
    backupName_ = makeBackup(path_);
    moved_ = true;
    if (!backup_.open(backupName_)) {
        restore();
        throw Edition::Exception(path_, kUnableToOpen);
    }
    if (!out_.create(path_)) {
        restore();
        throw Edition::Exception(path_, kUnableToCreateNewFile);
    }
}

void Rewrite::commit() {
    backup_.close();
    if (!out_.close()) {
        restore();
        throw Edition::Exception(path_, kUnableToWrite);
    }
    committed_ = true;
}

void Rewrite::restore() {
    if (!moved_ || committed_) return;
    backup_.close();
    if (out_.isOpen()) out_.close();
    // The backup holds the previous content; it takes the path back.
    renameFile(backupName_, path_);
    moved_ = false;
}

// --- Commands --------------------------------------------------------------

bool isCommandEnabled(Command command, const std::string& typeTag) {
    switch (command) {
        case Command::RawDump:
        case Command::CloseFile:
            return true;
        case Command::Extract:
            return typeTag == "DDS" || typeTag == "#EMG" || typeTag == "#EMO" || typeTag == "#EMA" || typeTag == "File";
        case Command::Inject:
            return typeTag == "DDS" || typeTag == "#EMG" || typeTag == "MaterialValue";
        case Command::ToggleVisibility:
            return typeTag == "#EMG";
    }
    return false;
}

bool extractBlock(Session& session, const AssetBlock& block) {
    const std::string& tag = block.typeTag;
    if (tag == "#EMG") return session.hooks().exportEmg ? session.hooks().exportEmg(session, block) : false;
    if (tag == "#EMO") return session.hooks().exportEmo ? session.hooks().exportEmo(session, block) : false;
    if (tag == "#EMA") {
        // Its skeleton and animations as glTF (".gltf": the JSON form, else binary).
        if (!session.hooks().exportGltf) return false;
        const std::string chosen = session.saveDialog(session.lastSavePath, block.path + "_" + block.name + ".glb");
        return !chosen.empty() && session.hooks().exportGltf(session, block, chosen);
    }
    if (tag == "DDS") return rawDump(session, block, block.path + ".dds", true);
    if (tag == "File") return writeOffsetsListing(session, block);
    return false;
}

bool rawDump(Session& session, const AssetBlock& block, const std::string& defaultName, bool decodePng) {
    std::string chosen = session.saveDialog(session.lastSavePath, defaultName.empty() ? block.name : defaultName);
    if (chosen.empty()) return false;
    if (decodePng && session.hooks().writeDdsPng && endsWithIgnoringCase(chosen, ".png"))
        return session.hooks().writeDdsPng(session, block, chosen);

    InputStream in;
    if (!in.open(block.path)) {
        session.message(kUnableToOpen, block.path);
        return false;
    }
    if (!in.seek(block.offset)) return false;
    OutputFile out;
    if (!out.create(chosen)) {
        session.message(kUnableToCreate, chosen);
        return false;
    }
    ProgressFn progress = [&](int64_t done, int64_t total) { session.ui().progress("Writing...", done, total); };
    bool written = copyBlock(session.mode(), in, block.offset, block.size, out, progress);
    written = out.close() && written;
    session.ui().progress("Writing...", 1, 1);
    if (!written) {
        session.message(kUnableToWrite, chosen);
        return false;
    }
    return true;
}

bool writeOffsetsListing(Session& session, const AssetBlock& block) {
    std::string chosen = session.saveDialog(session.lastSavePath, block.path + ".offsets.txt");
    if (chosen.empty()) return false;
    OutputFile out;
    if (!out.create(chosen)) {
        session.message(kUnableToCreate, chosen);
        return false;
    }
    bool written = out.write(offsetsListing(block));
    written = out.close() && written;
    if (!written) {
        session.message(kUnableToWrite, chosen);
        return false;
    }
    return true;
}

void injectBlock(Session& session, const AssetBlock& block) {
    if (block.typeTag == "#EMG") {
        if (session.hooks().injectEmg) session.hooks().injectEmg(session, block);
    } else if (block.typeTag == "MaterialValue") {
        if (session.hooks().showMaterialValue) session.hooks().showMaterialValue(session, block);
    } else {
        injectSameSize(session, block);
    }
}

bool injectSameSize(Session& session, const AssetBlock& block) {
    {
        InputStream probe;
        if (!probe.open(block.path)) {
            session.message(kUnableToOpen, block.path);
            return false;
        }
    }
    std::string chosen = session.openDialog(session.lastSavePath, "");
    if (chosen.empty()) return false;
    InputStream source;
    if (!source.open(chosen)) {
        session.message(kUnableToOpen, chosen);
        return false;
    }
    if (source.size() != block.size) {
        session.message("Invalid file size (must match target block size)"
                        "Please export this DDS first to check its properties",
                        chosen);
        return false;
    }
    try {
        Rewrite rewrite(block.path);
        rewrite.begin();
        const int64_t total = rewrite.backup().size();
        ProgressFn progress = [&](int64_t done, int64_t) { session.ui().progress("Writing...", done, total); };
        const int64_t tail = block.offset + block.size;
        bool ok = copyBlock(session.mode(), rewrite.backup(), 0, block.offset, rewrite.out(), progress) &&
                  copyBlock(session.mode(), source, 0, block.size, rewrite.out()) &&
                  (tail >= total ||
                   copyBlock(session.mode(), rewrite.backup(), tail, total - tail, rewrite.out(),
                             [&](int64_t done, int64_t) { session.ui().progress("Writing...", tail + done, total); }));
        session.ui().progress("Writing...", 1, 1);
        if (!ok) {
            rewrite.restore();
            throw Edition::Exception(block.path, kUnableToWrite);
        }
        source.close();
        rewrite.commit();
    } catch (const Edition::Exception& e) {
        session.ui().progress("Writing...", 1, 1);
        session.message(e.what(), e.path());
        return false;
    }
    session.reloadFile(block.path);
    return true;
}

bool toggleVisibility(Session& session, const AssetBlock& block) {
    OutputFile file;
    if (!file.openForUpdate(block.path)) throw Edition::Exception(block.path, kUnableToOpen);
    unsigned char bytes[2];
    if (!file.seek(block.offset + 6) || file.read(bytes, 2) != 2)
        throw Edition::Exception(block.path, "Unable to find data location");
    const bool big = session.mode() == EndianMode::Big;
    uint16_t value = big ? static_cast<uint16_t>(bytes[0] << 8 | bytes[1]) : static_cast<uint16_t>(bytes[1] << 8 | bytes[0]);
    uint16_t next;
    if (value == 0) {
        next = 1;
    } else if (value == 1) {
        next = 0;
    } else {
        throw Edition::Exception(block.path, "Unknown previous data value");
    }
    unsigned char out[2];
    if (big) {
        out[0] = static_cast<unsigned char>(next >> 8);
        out[1] = static_cast<unsigned char>(next);
    } else {
        out[0] = static_cast<unsigned char>(next);
        out[1] = static_cast<unsigned char>(next >> 8);
    }
    if (!file.seek(block.offset + 6) || !file.write(out, 2) || !file.close()) {
        // A write that failed part-way may still have changed one of the two
        // bytes: put back what was there, so that a failed toggle leaves the
        // file as it was.
        if (file.isOpen()) file.close();
        OutputFile undo;
        if (undo.openForUpdate(block.path) && undo.seek(block.offset + 6) && undo.write(bytes, 2)) undo.close();
        throw Edition::Exception(block.path, kUnableToWrite);
    }
    session.reloadFile(block.path);
    return true;
}

bool toggleVisibilityCommand(Session& session, const AssetBlock& block) {
    try {
        return toggleVisibility(session, block);
    } catch (const Edition::Exception& e) {
        session.message(e.what(), e.path());
        return false;
    }
}

}  // namespace tavox
