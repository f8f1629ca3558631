#include "assets/files.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <system_error>
#include <vector>

#include "assets/input_stream.h"
#include "assets/output_file.h"

namespace tavox {

namespace {

// Inflation streams through fixed buffers: memory does not grow with the
// file. Large buffers let zlib decode straight into the output buffer; a
// small file gets smaller ones (it inflates to a few times its size, and a
// file that inflates to more only takes more writes).
constexpr size_t kInputChunk = 256 * 1024;
constexpr size_t kOutputChunk = 1024 * 1024;
constexpr size_t kSmallestChunk = 16 * 1024;
constexpr int64_t kFirstStreamOffset = 16;
constexpr int64_t kLastStreamOffset = 129;

struct Buffers {
    explicit Buffers(int64_t fileSize)
        : inputSize(std::clamp<size_t>(static_cast<size_t>(std::max<int64_t>(fileSize, 0)), kSmallestChunk, kInputChunk)),
          outputSize(std::clamp<size_t>(inputSize * 4, kSmallestChunk, kOutputChunk)),
          input(std::make_unique_for_overwrite<unsigned char[]>(inputSize)),
          output{std::make_unique_for_overwrite<unsigned char[]>(outputSize),
                 std::make_unique_for_overwrite<unsigned char[]>(outputSize)} {}
    size_t inputSize;
    size_t outputSize;
    std::unique_ptr<unsigned char[]> input;
    std::unique_ptr<unsigned char[]> output[2];
};

// Writes full output buffers on another thread while the next one is being
// inflated; at most one write is in flight, so the two buffers alternate.
class OverlappedWriter {
public:
    explicit OverlappedWriter(OutputFile& out) : out_(out) {}
    ~OverlappedWriter() { finish(); }
    bool write(const unsigned char* data, size_t n, bool inBackground) {
        if (!finish()) return false;
        if (!inBackground) return out_.write(data, n);
        pending_ = std::async(std::launch::async, [this, data, n] { return out_.write(data, n); });
        return true;
    }
    // Waits for the write in flight; false once any write failed.
    bool finish() {
        if (pending_.valid() && !pending_.get()) failed_ = true;
        return !failed_;
    }

private:
    OutputFile& out_;
    std::future<bool> pending_;
    bool failed_ = false;
};

// One attempt at inflating `in` from `start` into `out`; true when the
// stream ended properly and every byte was written.
bool inflateFrom(z_stream& z, InputStream& in, int64_t start, OutputFile& out, Buffers& buffers,
                 const ProgressFn& progress) {
    unsigned char* input = buffers.input.get();
    OverlappedWriter writer(out);
    int current = 0;
    in.seek(start);
    int64_t reported = 0;
    for (;;) {
        size_t got = in.read(input, buffers.inputSize);
        if (got == 0) return false;  // input ended before the stream did
        z.next_in = input;
        z.avail_in = static_cast<uInt>(got);
        do {
            unsigned char* output = buffers.output[current].get();
            z.next_out = output;
            z.avail_out = static_cast<uInt>(buffers.outputSize);
            int rc = inflate(&z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return false;
            size_t produced = buffers.outputSize - z.avail_out;
            const bool full = produced == buffers.outputSize;
            if (produced && !writer.write(output, produced, full)) return false;
            if (full) current ^= 1;
            if (rc == Z_STREAM_END) return writer.finish();
        } while (z.avail_out == 0);
        if (progress && in.tell() - reported >= (1 << 22)) {
            reported = in.tell();
            progress(reported, in.size());
        }
    }
}

}  // namespace

bool fileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::symlink_status(std::filesystem::u8path(path), ec).type() !=
               std::filesystem::file_type::not_found &&
           !ec;
}

bool renameFile(const std::string& from, const std::string& to) {
    std::error_code ec;
    std::filesystem::rename(std::filesystem::u8path(from), std::filesystem::u8path(to), ec);
    return !ec;
}

std::string makeBackup(const std::string& path) {
    // A candidate is free only when nothing exists under its name, so that an
    // older backup that happens to be unreadable is never replaced.
    std::string name;
    for (unsigned long n = 1;; n += 2) {
        name = path + ".bak" + std::to_string(n);
        if (!fileExists(name)) break;
    }
    renameFile(path, name);
    return name;
}

bool inflateEmz(const std::string& path, const ProgressFn& progress) {
    const std::string compressed = path + ".compressed";
    {
        InputStream earlier;
        if (earlier.open(compressed)) {
            // A compressed file from an earlier opening is in the way: move it
            // aside; opening the file again then inflates it.
            earlier.close();
            makeBackup(compressed);
            return false;
        }
    }
    renameFile(path, compressed);

    InputStream in;
    if (!in.open(compressed)) return false;
    OutputFile out;
    if (!out.create(path)) return false;

    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    Buffers buffers(in.size());
    bool ok = false;
    for (int64_t start = kFirstStreamOffset; start <= kLastStreamOffset; ++start) {
        if (start != kFirstStreamOffset) {
            inflateReset(&z);
            // The file holds only the output of the successful attempt.
            if (out.written() > 0 && !out.create(path)) break;
        }
        if (inflateFrom(z, in, start, out, buffers, progress)) {
            ok = true;
            break;
        }
        if (!out.ok()) break;  // a failed write is not a bad stream: no point in retrying
    }
    inflateEnd(&z);
    in.close();
    if (!out.close()) ok = false;
    if (ok && progress) progress(in.size(), in.size());
    return ok;
}

}  // namespace tavox
