#include "assets/output_file.h"

#include <cerrno>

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

OutputFile::~OutputFile() {
    if (file_) std::fclose(file_);
}

bool OutputFile::create(const std::string& path) {
    if (file_) close();
    path_ = path;
    error_ = false;
    written_ = 0;
    if (!ioFaults().failCreate.empty() && ioFaults().failCreate == path) return false;
    file_ = std::fopen(path.c_str(), "wb");
    if (file_) std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
    return file_ != nullptr;
}

bool OutputFile::openForUpdate(const std::string& path) {
    if (file_) close();
    path_ = path;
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
    if (faults.failWriteAfterBytes >= 0 && !faults.failWritePath.empty() && faults.failWritePath == path_) {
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
    if (std::fflush(file_) != 0) good = false;
    if (std::ferror(file_)) good = false;
    if (std::fclose(file_) != 0) good = false;
    file_ = nullptr;
    error_ = !good;
    return good;
}

}  // namespace tavox
