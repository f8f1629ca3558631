#include "assets/inflate.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <future>
#include <memory>

#include "assets/deflate_check.h"

namespace tavox {

namespace {

// Large buffers let the inflaters decode straight into the output buffer;
// a small file gets smaller ones (it inflates to a few times its size, and
// a file that inflates to more only takes more writes).
constexpr size_t kInputChunk = 256 * 1024;
constexpr size_t kOutputChunk = 1024 * 1024;
constexpr size_t kSmallestChunk = 16 * 1024;
constexpr int64_t kFirstStreamOffset = 16;
constexpr int64_t kLastStreamOffset = 129;
constexpr int64_t kProgressStep = int64_t{1} << 22;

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

// Hands full output buffers to the sink on another thread while the next
// one is being inflated; at most one write is in flight, so the two buffers
// alternate.
class OverlappedWriter {
public:
    explicit OverlappedWriter(InflateSink& sink) : sink_(sink) {}
    ~OverlappedWriter() { finish(); }
    bool write(const unsigned char* data, size_t n, bool inBackground) {
        if (!finish()) return false;
        wrote_ = true;
        if (!inBackground) return ok(sink_.write(data, n));
        pending_ = std::async(std::launch::async, [this, data, n] { return sink_.write(data, n); });
        return true;
    }
    // Waits for the write in flight; false once any write failed.
    bool finish() {
        if (pending_.valid() && !pending_.get()) failed_ = true;
        return !failed_;
    }
    bool wrote() const { return wrote_; }

private:
    bool ok(bool written) {
        if (!written) failed_ = true;
        return written;
    }
    InflateSink& sink_;
    std::future<bool> pending_;
    bool failed_ = false;
    bool wrote_ = false;
};

enum class Attempt { Done, BadStream, WriteFailed };

class Progress {
public:
    Progress(const ProgressFn& fn, const InputStream& in) : fn_(fn), in_(in) {}
    void update() {
        if (fn_ && in_.tell() - reported_ >= kProgressStep) {
            reported_ = in_.tell();
            fn_(reported_, in_.size());
        }
    }

private:
    const ProgressFn& fn_;
    const InputStream& in_;
    int64_t reported_ = 0;
};

// One attempt with zlib from `start`: done when the stream ended properly
// and every byte was written.
Attempt zlibAttempt(z_stream& z, InputStream& in, int64_t start, OverlappedWriter& writer, Buffers& buffers,
                    Progress& progress) {
    unsigned char* input = buffers.input.get();
    int current = 0;
    in.seek(start);
    for (;;) {
        const size_t got = in.read(input, buffers.inputSize);
        if (got == 0) return Attempt::BadStream;  // input ended before the stream did
        z.next_in = input;
        z.avail_in = static_cast<uInt>(got);
        do {
            unsigned char* output = buffers.output[current].get();
            z.next_out = output;
            z.avail_out = static_cast<uInt>(buffers.outputSize);
            const int rc = inflate(&z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return Attempt::BadStream;
            const size_t produced = buffers.outputSize - z.avail_out;
            const bool full = produced == buffers.outputSize;
            if (produced && !writer.write(output, produced, full)) return Attempt::WriteFailed;
            if (full) current ^= 1;
            if (rc == Z_STREAM_END) return writer.finish() ? Attempt::Done : Attempt::WriteFailed;
        } while (z.avail_out == 0);
        progress.update();
    }
}

// One attempt with ISA-L from `start`. `produced` is the number of bytes
// it inflated to; `started` runs once the first input was taken without an
// error (most start offsets that do not begin a stream fail before).
Attempt isalAttempt(inflate_state& s, InputStream& in, int64_t start, OverlappedWriter& writer, Buffers& buffers,
                    Progress& progress, uint64_t& produced, const std::function<void()>& started) {
    isal_inflate_init(&s);
    s.crc_flag = ISAL_DEFLATE;
    unsigned char* input = buffers.input.get();
    int current = 0;
    produced = 0;
    in.seek(start);
    s.avail_in = 0;
    bool first = true;
    for (bool fed = false;; fed = true) {
        // ISA-L returns with room left in the output only once it has used
        // all the input; anything else is not a stream it follows.
        if (fed && s.avail_in != 0) return Attempt::BadStream;
        {
            const size_t got = in.read(input, buffers.inputSize);
            if (got == 0) return Attempt::BadStream;  // input ended before the stream did
            s.next_in = input;
            s.avail_in = static_cast<uint32_t>(got);
            progress.update();
        }
        do {
            unsigned char* output = buffers.output[current].get();
            s.next_out = output;
            s.avail_out = static_cast<uint32_t>(buffers.outputSize);
            const int rc = isal_inflate(&s);
            if (rc < 0) return Attempt::BadStream;
            if (first && started) {
                started();
                first = false;
            }
            const size_t n = buffers.outputSize - s.avail_out;
            produced += n;
            const bool full = n == buffers.outputSize;
            if (n && !writer.write(output, n, full)) return Attempt::WriteFailed;
            if (full) current ^= 1;
            if (s.block_state == ISAL_BLOCK_FINISH) return writer.finish() ? Attempt::Done : Attempt::WriteFailed;
        } while (s.avail_out == 0);
    }
}

}  // namespace

bool EmzSource::open(InputStream& in) const {
    if (data) {
        in.openMemory(data, size);
        return true;
    }
    return in.open(path);
}

InflateOutcome inflateEmzStream(const EmzSource& source, InflateSink& sink, const ProgressFn& progressFn,
                                InflateEngine engine) {
    InputStream in;
    if (!source.open(in)) return InflateOutcome::NoStream;
    Buffers buffers(in.size());
    Progress progress(progressFn, in);

    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return InflateOutcome::NoStream;
    std::unique_ptr<inflate_state> isal = engine != InflateEngine::Zlib ? std::make_unique<inflate_state>() : nullptr;

    InflateOutcome outcome = InflateOutcome::NoStream;
    bool written = false;
    auto restart = [&] {
        if (!written) return true;
        written = false;
        return sink.restart();
    };
    for (int64_t start = kFirstStreamOffset; start <= kLastStreamOffset; ++start) {
        if (!restart()) {
            outcome = InflateOutcome::WriteFailed;
            break;
        }
        Attempt attempt = Attempt::BadStream;
        bool decided = false;
        if (isal) {
            // The walk runs beside the inflater, on its own reading of the bytes.
            std::future<DeflateCheck> check;
            const std::function<void()> startCheck = [&] {
                if (engine != InflateEngine::Checked) return;
                check = std::async(std::launch::async, [&source, start] {
                    InputStream again;
                    return source.open(again) ? checkDeflateStream(again, start) : DeflateCheck{};
                });
            };
            uint64_t produced = 0;
            {
                OverlappedWriter writer(sink);
                attempt = isalAttempt(*isal, in, start, writer, buffers, progress, produced, startCheck);
                written = writer.wrote();
            }
            bool agreed = false;
            if (check.valid()) {
                const DeflateCheck walked = check.get();
                agreed = walked.valid && walked.outputSize == produced;
            } else if (attempt == Attempt::Done) {
                InputStream again;
                agreed = source.open(again) && checkFirstBlockHeader(again, start);
            }
            // ISA-L's success stands where zlib would accept the stream too;
            // anything else is zlib's to decide.
            decided = attempt == Attempt::WriteFailed || (attempt == Attempt::Done && agreed);
            if (!decided && !restart()) {
                outcome = InflateOutcome::WriteFailed;
                break;
            }
        }
        if (!decided) {
            inflateReset(&z);
            OverlappedWriter writer(sink);
            attempt = zlibAttempt(z, in, start, writer, buffers, progress);
            written = writer.wrote();
        }
        if (attempt == Attempt::Done) {
            outcome = InflateOutcome::Done;
            break;
        }
        if (attempt == Attempt::WriteFailed) {
            outcome = InflateOutcome::WriteFailed;
            break;
        }
    }
    inflateEnd(&z);
    if (outcome == InflateOutcome::Done && progressFn) progressFn(in.size(), in.size());
    return outcome;
}

}  // namespace tavox
