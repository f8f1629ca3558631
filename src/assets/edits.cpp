/*
 * Changes asset files at the byte level in two ways: a rebuild of the whole file through Rewrite,
 * and a two-byte change made directly in the file. The rebuild splices three ranges with
 * copyBlock, namely the bytes before the block, the replacement and the bytes after it, into the
 * output opened by begin, and commit then swaps the result in. begin has to come before out() is
 * used, since out_ is null until then. Both edits raise Edition::Exception with the file's path,
 * while copyBlock reports a failed write through its return value.
 */
#include "assets/edits.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <vector>

namespace tavox {

namespace {

// Parents come before their children, four spaces further in per level. Name and type tag bypass
// the fixed buffer, so their length is not limited by it. Offset 4096 and size 32 give
// "0x00001000: name(tag) Length:32".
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
    // An empty range is normal: replacing a block at offset 0 asks for a prefix of zero bytes.
    if (size <= 0) return out.ok();
    // Within the system when it can: the bytes need not pass through us.
    const int64_t available = std::max<int64_t>(0, std::min(size, in.size() - offset));
    int64_t copied = 0;
    switch (out.copyFrom(in.fd(), offset, available, copied)) {
        case OutputFile::CopyResult::Done:
            // The bytes went through the descriptor, so the stream is moved to where reading them
            // would have left it.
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
        // Reports come every 16 MiB, which is sixteen full chunks; a 20 MiB copy reports once on
        // this path.
        if (progress && sinceReport >= (int64_t{1} << 24)) {
            sinceReport = 0;
            progress(size - left, size);
        }
    }
    return out.ok();
}

// --- Rewrite ---------------------------------------------------------------

Rewrite::~Rewrite() { abandon(); }

// The source is opened first, so an unreadable file raises before anything is created. out_ only
// borrows the file that placement_ holds.
void Rewrite::begin() {
    if (!source_.open(path_)) throw Edition::Exception(path_, kUnableToOpen);
    out_ = placement_.create(path_);
    if (!out_) {
        source_.close();
        throw Edition::Exception(path_, kUnableToCreateNewFile);
    }
}

void Rewrite::commit() {
    source_.close();
    if (!out_ || !out_->close()) {
        abandon();
        throw Edition::Exception(path_, kUnableToWrite);
    }
    // The backup: a second name for the file's bytes, so that its own name
    // never stands empty; where the file system has no such names, the file
    // moves there and comes back should the new one fail to take its place.
    const std::string backup = freeBackupName(path_);
    // With a link, path_ keeps naming the old bytes until the placement commits. After a rename it
    // names nothing, so the undo below must move the backup back instead of deleting it.
    const bool linked = linkFile(path_, backup);
    if (!linked && !renameFile(path_, backup)) {
        abandon();
        throw Edition::Exception(path_, kUnableToCreateNewFile);
    }
    if (!placement_.commit()) {
        if (linked)
            removeFile(backup);
        else
            renameFile(backup, path_);
        out_ = nullptr;
        throw Edition::Exception(path_, kUnableToCreateNewFile);
    }
    out_ = nullptr;
}

// The destructor calls this too, so it also runs after a successful commit and a second time after
// a failed one.
void Rewrite::abandon() {
    source_.close();
    placement_.discard();
    out_ = nullptr;
}

// --- Edits -----------------------------------------------------------------

void replaceBlock(EndianMode mode, const AssetBlock& block, InputStream& source, const ProgressFn& progress) {
    Rewrite rewrite(block.path);
    rewrite.begin();
    const int64_t total = rewrite.source().size();
    ProgressFn report = [&](int64_t done, int64_t) {
        if (progress) progress(done, total);
    };
    // With offset 100, size 40 and a total of 200, this copies bytes 0 to 99, then 40 from the
    // source, then 140 to 199.
    const int64_t tail = block.offset + block.size;
    bool ok = copyBlock(mode, rewrite.source(), 0, block.offset, rewrite.out(), report) &&
              copyBlock(mode, source, 0, block.size, rewrite.out()) &&
              (tail >= total || copyBlock(mode, rewrite.source(), tail, total - tail, rewrite.out(),
                                          [&](int64_t done, int64_t) {
                                              if (progress) progress(tail + done, total);
                                          }));
    if (!ok) {
        rewrite.abandon();
        throw Edition::Exception(block.path, kUnableToWrite);
    }
    source.close();
    rewrite.commit();
}

void toggleVisibilityFlag(EndianMode mode, const AssetBlock& block) {
    OutputFile file;
    if (!file.openForUpdate(block.path)) throw Edition::Exception(block.path, kUnableToOpen);
    unsigned char bytes[2];
    if (!file.seek(block.offset + 6) || file.read(bytes, 2) != 2)
        throw Edition::Exception(block.path, "Unable to find data location");
    const bool big = mode == EndianMode::Big;
    // Bytes 00 01 read as 1 in big-endian order but as 256 in little-endian, which is refused
    // below before anything is written.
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
    // The read moved the position past the flag, hence the second seek.
    if (!file.seek(block.offset + 6) || !file.write(out, 2) || !file.close()) {
        // A write that failed part-way may still have changed one of the two
        // bytes: put back what was there, so that a failed toggle leaves the
        // file as it was.
        if (file.isOpen()) file.close();
        OutputFile undo;
        if (undo.openForUpdate(block.path) && undo.seek(block.offset + 6) && undo.write(bytes, 2)) undo.close();
        throw Edition::Exception(block.path, kUnableToWrite);
    }
}

}  // namespace tavox
