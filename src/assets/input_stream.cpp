/*
 * Serves reads at a logical position from either a file or borrowed memory. Seeking only moves
 * that position; the file is touched when a read finds its bytes outside the buffered window,
 * which then refills at the needed place. Long reads bypass the window. Reads are clamped to the
 * size measured when the source was opened, and a read that falls short sets a failure that holds
 * until a successful seek, a new open or a close.
 */
#include "assets/input_stream.h"
#include "assets/output_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(_WIN32)
// On Windows long has 32 bits, so plain fseek and ftell could not address positions past 2 GiB.
#define tavox_fseek _fseeki64
#define tavox_ftell _ftelli64
#else
#define tavox_fseek fseeko
#define tavox_ftell ftello
#endif

namespace tavox {

namespace {
// Format readers mostly seek and read a few bytes, then read long runs
// sequentially: refills start small and double while reading continues.
constexpr size_t kBufferSize = 64 * 1024;
constexpr size_t kFirstRefill = 4 * 1024;
}

InputStream::~InputStream() { close(); }

// The members' default initializers run first, so the close() inside the assignment finds no file
// to close.
InputStream::InputStream(InputStream&& other) noexcept { *this = std::move(other); }

InputStream& InputStream::operator=(InputStream&& other) noexcept {
    if (this != &other) {
        close();
        // Taking the handle out of the source keeps its destructor from closing the file this
        // stream now owns.
        file_ = std::exchange(other.file_, nullptr);
        memory_ = std::exchange(other.memory_, nullptr);
        size_ = other.size_;
        position_ = other.position_;
        failed_ = other.failed_;
        buffer_ = std::move(other.buffer_);
        bufferStart_ = other.bufferStart_;
        bufferLength_ = other.bufferLength_;
    }
    return *this;
}

bool InputStream::open(const std::string& path) {
    close();
    // The old source is already closed here, so a failed open leaves the stream closed.
    if (!ioFaults().failOpenForReading.empty() && ioFaults().failOpenForReading == path) return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    // The class buffers for itself; stdio's own buffer would only copy the bytes twice.
    std::setvbuf(f, nullptr, _IONBF, 0);
    if (tavox_fseek(f, 0, SEEK_END) != 0) {
        std::fclose(f);
        return false;
    }
    int64_t length = tavox_ftell(f);
    if (length < 0) {
        std::fclose(f);
        return false;
    }
    file_ = f;
    size_ = length;
    position_ = 0;
    failed_ = false;
    bufferStart_ = 0;
    bufferLength_ = 0;
    buffer_.resize(kBufferSize);
    return true;
}

void InputStream::openMemory(const void* data, size_t size) {
    close();
    memory_ = static_cast<const unsigned char*>(data);
    size_ = static_cast<int64_t>(size);
    position_ = 0;
    failed_ = false;
}

void InputStream::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    memory_ = nullptr;
    size_ = 0;
    position_ = 0;
    failed_ = false;
    // Emptying the window keeps bytes of the old file from answering reads of the next one.
    bufferLength_ = 0;
}

bool InputStream::seek(int64_t position) {
    if (!isOpen() || position < 0) {
        failed_ = true;
        return false;
    }
    position_ = position;
    failed_ = false;
    return true;
}

bool InputStream::refill(int64_t at) {
    // A refill that starts exactly where the window ends doubles the amount: 4, 8, 16, 32, then 64
    // KiB at most. A jump elsewhere drops back to 4 KiB.
    const bool sequential = bufferLength_ > 0 && at == bufferStart_ + static_cast<int64_t>(bufferLength_);
    readAhead_ = sequential ? std::min(readAhead_ * 2, buffer_.size()) : kFirstRefill;
    bufferLength_ = 0;
    bufferStart_ = at;
    if (tavox_fseek(file_, at, SEEK_SET) != 0) return false;
    size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(readAhead_), size_ - at));
    bufferLength_ = std::fread(buffer_.data(), 1, want, file_);
    return bufferLength_ > 0;
}

size_t InputStream::read(void* dst, size_t n) {
    if (n == 0) return 0;
    if (failed_ || !isOpen()) {
        failed_ = true;
        return 0;
    }
    size_t available = static_cast<size_t>(remaining());
    size_t take = std::min(n, available);
    auto* out = static_cast<unsigned char*>(dst);
    size_t done = 0;
    if (memory_) {
        if (take) std::memcpy(out, memory_ + position_, take);
        done = take;
    } else {
        while (done < take) {
            int64_t pos = position_ + static_cast<int64_t>(done);
            if (pos >= bufferStart_ && pos < bufferStart_ + static_cast<int64_t>(bufferLength_)) {
                size_t offset = static_cast<size_t>(pos - bufferStart_);
                size_t chunk = std::min(take - done, bufferLength_ - offset);
                std::memcpy(out + done, buffer_.data() + offset, chunk);
                done += chunk;
                continue;
            }
            size_t left = take - done;
            if (left >= buffer_.size()) {
                // Large reads go straight to the destination.
                if (tavox_fseek(file_, pos, SEEK_SET) != 0) break;
                size_t got = std::fread(out + done, 1, left, file_);
                done += got;
                if (got < left) break;
                continue;
            }
            if (!refill(pos)) break;
        }
    }
    position_ += static_cast<int64_t>(done);
    // With 10 bytes and position 6, a read of 8 copies 4, leaves the position at 10 and fails the
    // stream.
    if (done < n) failed_ = true;
    return done;
}

int InputStream::fd() const {
#if defined(_WIN32)
    return -1;
#else
    // The descriptor's own offset follows the last refill or direct read, not tell().
    return file_ ? fileno(file_) : -1;
#endif
}

int InputStream::get() {
    // Unsigned, so a 0xFF byte returns 255 and stays distinct from -1.
    unsigned char c;
    if (read(&c, 1) != 1) return -1;
    return c;
}

}  // namespace tavox
