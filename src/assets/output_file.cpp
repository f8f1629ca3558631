/*
 * Wraps a stdio stream so that a failure is remembered instead of lost. Opening resets the state,
 * the first failed write, seek or copy sets error_, later operations then refuse to run, and
 * close() gives the final verdict. Faults armed in the shared IoFaults object are checked before
 * the real call is made.
 */
#include "assets/output_file.h"

#include <algorithm>

#include <cerrno>

#if defined(__linux__)
#include <sys/types.h>
#include <unistd.h>
#endif

#if defined(_WIN32)
#define tavox_fseek _fseeki64
#else
#define tavox_fseek fseeko
#endif

namespace tavox {

IoFaults& ioFaults() {
    static IoFaults faults;
    return faults;
}

// The result of closing is lost here, so a caller that must know whether the data arrived has to
// call close() first.
OutputFile::~OutputFile() {
    if (file_) std::fclose(file_);
}

bool OutputFile::create(const std::string& path, const std::string& faultName) {
    if (file_) close();
    path_ = path;
    faultName_ = faultName;
    error_ = false;
    written_ = 0;
    // Checked before fopen, so an armed fault leaves an existing file untruncated.
    if (!ioFaults().failCreate.empty() && ioFaults().failCreate == this->faultName()) return false;
    file_ = std::fopen(path.c_str(), "wb");
    // The buffer must be set before any other operation on the stream.
    if (file_) std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
    return file_ != nullptr;
}

bool OutputFile::openForUpdate(const std::string& path) {
    if (file_) close();
    path_ = path;
    faultName_.clear();
    error_ = false;
    written_ = 0;
    if (!ioFaults().failCreate.empty() && ioFaults().failCreate == path) return false;
    file_ = std::fopen(path.c_str(), "r+b");
    return file_ != nullptr;
}

bool OutputFile::write(const void* data, size_t n) {
    if (!file_ || error_) {
        error_ = true;
        return false;
    }
    if (n == 0) return true;
    IoFaults& faults = ioFaults();
    if (faults.failWriteAfterBytes >= 0 && !faults.failWritePath.empty() && faults.failWritePath == faultName()) {
        // With a limit of 10, 8 bytes written and 5 more asked for, 2 still go out and then the
        // write fails. The fault disarms itself, so it fires once.
        int64_t allowed = faults.failWriteAfterBytes - written_;
        if (allowed < static_cast<int64_t>(n)) {
            if (allowed > 0) std::fwrite(data, 1, static_cast<size_t>(allowed), file_);
            faults.failWritePath.clear();
            faults.failWriteAfterBytes = -1;
            error_ = true;
            return false;
        }
    }
    size_t done = std::fwrite(data, 1, n, file_);
    written_ += static_cast<int64_t>(done);
    if (done != n) error_ = true;
    return !error_;
}

OutputFile::CopyResult OutputFile::copyFrom(int fd, int64_t offset, int64_t size, int64_t& copied) {
    copied = 0;
    if (!file_ || error_) return CopyResult::Failed;
#if defined(__linux__)
    // Armed faults go through write(), where they are counted.
    if (fd < 0 || !ioFaults().failWritePath.empty()) return CopyResult::Unsupported;
    // The copy below bypasses the stdio buffer, so buffered bytes must reach the file first.
    if (std::fflush(file_) != 0) {
        error_ = true;
        return CopyResult::Failed;
    }
    off64_t in = offset;
    off64_t out = ftello(file_);
    if (out < 0) return CopyResult::Unsupported;
    while (copied < size) {
        ssize_t n = copy_file_range(fd, &in, fileno(file_), &out, static_cast<size_t>(std::min<int64_t>(size - copied, 1 << 30)), 0);
        if (n < 0) {
            // Falling back is possible only while nothing was copied; later, the caller's write()
            // would repeat bytes already in place.
            if (copied == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
                return CopyResult::Unsupported;
            error_ = true;
            return CopyResult::Failed;
        }
        // This still ends as Done, so the caller must compare `copied` with the size it asked for.
        if (n == 0) break;  // the source ended
        copied += n;
    }
    written_ += copied;
    // The copy moved only the local offsets, so the stream must be set to the new end or the next
    // write would overwrite the copied bytes.
    if (tavox_fseek(file_, out, SEEK_SET) != 0) {
        error_ = true;
        return CopyResult::Failed;
    }
    return CopyResult::Done;
#else
    (void)fd;
    (void)offset;
    (void)size;
    return CopyResult::Unsupported;
#endif
}

bool OutputFile::seek(int64_t position) {
    if (!file_ || error_) return false;
    if (tavox_fseek(file_, position, SEEK_SET) != 0) error_ = true;
    return !error_;
}

size_t OutputFile::read(void* data, size_t n) {
    if (!file_ || error_) return 0;
    return std::fread(data, 1, n, file_);
}

bool OutputFile::close() {
    if (!file_) return false;
    bool good = !error_;
    // Each step runs even after a failure, so the handle is released in every case, and the
    // verdict stays in error_ for closedWell().
    if (std::fflush(file_) != 0) good = false;
    if (std::ferror(file_)) good = false;
    if (std::fclose(file_) != 0) good = false;
    file_ = nullptr;
    error_ = !good;
    return good;
}

}  // namespace tavox
