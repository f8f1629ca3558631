#pragma once
// Files written by the program's edits and exports. Every write is checked:
// a short or failed write (a full disk) is an error, never a silent success.
//
// IoFaults is a seam for tests: it makes chosen opens, creations and writes
// fail, so that every failure path of an edit can be exercised on real files.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tavox {

struct IoFaults {
    std::string failOpenForReading;  // InputStream::open of this path fails
    std::string failCreate;          // OutputFile::create/openForUpdate of this path fails
    std::string failWritePath;       // writes to this path fail once
    int64_t failWriteAfterBytes = -1;  // ... after this many bytes were written to it
    void clear() { *this = IoFaults{}; }
};
IoFaults& ioFaults();

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates or truncates the file for binary writing. Faults armed through
    // ioFaults() match `faultName` when given (the name the file will take
    // once it is complete), else the path.
    bool create(const std::string& path, const std::string& faultName = {});
    // Opens an existing file for reading and writing in place.
    bool openForUpdate(const std::string& path);

    bool isOpen() const { return file_ != nullptr; }
    bool ok() const { return file_ != nullptr && !error_; }
    // Closed, with everything written reaching the file.
    bool closedWell() const { return file_ == nullptr && !error_; }
    const std::string& path() const { return path_; }
    // Bytes written since the file was created or opened.
    int64_t written() const { return written_; }

    // Writes all n bytes or fails; after a failure every later write fails too.
    bool write(const void* data, size_t n);
    bool write(const std::string& s) { return write(s.data(), s.size()); }
    bool seek(int64_t position);
    // Copies `size` bytes at `offset` of the file open as `fd` to the end of
    // what was written, inside the system where it can (no round trip
    // through our memory). Unsupported: nothing was copied, use write().
    enum class CopyResult { Done, Unsupported, Failed };
    CopyResult copyFrom(int fd, int64_t offset, int64_t size, int64_t& copied);
    // Reads in place (files opened for update).
    size_t read(void* data, size_t n);
    // Flushes and closes; false when anything written did not reach the file.
    bool close();
    std::FILE* handle() const { return file_; }

private:
    std::FILE* file_ = nullptr;
    // The name armed faults match.
    const std::string& faultName() const { return faultName_.empty() ? path_ : faultName_; }

    std::string path_;
    std::string faultName_;
    bool error_ = false;
    int64_t written_ = 0;
};

}  // namespace tavox
