#include "assets/files.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "assets/inflate.h"
#include "assets/input_stream.h"
#include "assets/output_file.h"

namespace tavox {

namespace {

// Inflated bytes into a file, created again when an attempt is retried.
class FileSink : public InflateSink {
public:
    explicit FileSink(std::string path) : path_(std::move(path)) {}
    bool create() { return out_.create(path_); }
    bool write(const uint8_t* data, size_t n) override { return out_.write(data, n); }
    bool restart() override { return out_.create(path_); }
    bool close() { return out_.close(); }

private:
    std::string path_;
    OutputFile out_;
};

class MemorySink : public InflateSink {
public:
    explicit MemorySink(std::vector<uint8_t>& out) : out_(out) {}
    bool write(const uint8_t* data, size_t n) override {
        try {
            out_.insert(out_.end(), data, data + n);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    bool restart() override {
        out_.clear();
        return true;
    }

private:
    std::vector<uint8_t>& out_;
};

// Inflates `source` into a file at `target`, written under `work` first and
// renamed into place: nothing is left at either name when it fails.
bool inflateToFile(const std::string& source, const std::string& work, const ProgressFn& progress) {
    FileSink sink(work);
    if (!sink.create()) {
        removeFile(work);
        return false;
    }
    const InflateOutcome outcome = inflateEmzStream(EmzSource{source}, sink, progress);
    const bool closed = sink.close();
    if (outcome != InflateOutcome::Done || !closed) {
        removeFile(work);
        return false;
    }
    return true;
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

bool removeFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::remove(std::filesystem::u8path(path), ec);
}

bool linkFile(const std::string& from, const std::string& to) {
    std::error_code ec;
    std::filesystem::create_hard_link(std::filesystem::u8path(from), std::filesystem::u8path(to), ec);
    return !ec;
}

std::string freeBackupName(const std::string& path) {
    // A candidate is free only when nothing exists under its name, so that an
    // older backup that happens to be unreadable is never replaced.
    for (unsigned long n = 1;; n += 2) {
        std::string name = path + ".bak" + std::to_string(n);
        if (!fileExists(name)) return name;
    }
}

std::string makeBackup(const std::string& path) {
    std::string name = freeBackupName(path);
    renameFile(path, name);
    return name;
}

std::string inflationWorkPath(const std::string& path) { return path + ".inflating"; }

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
    // The file keeps its compressed bytes until the inflated ones are all
    // written: only then does it move to its ".compressed" name and the
    // inflated file take its place.
    const std::string work = inflationWorkPath(path);
    if (!inflateToFile(path, work, progress)) return false;
    if (!renameFile(path, compressed)) {
        removeFile(work);
        return false;
    }
    if (!renameFile(work, path)) {
        renameFile(compressed, path);
        removeFile(work);
        return false;
    }
    return true;
}

bool inflateEmzTo(const std::string& path, const std::string& outputPath, const ProgressFn& progress) {
    const std::string work = inflationWorkPath(outputPath);
    if (!inflateToFile(path, work, progress)) return false;
    if (!renameFile(work, outputPath)) {
        removeFile(work);
        return false;
    }
    return true;
}

bool inflateEmzTo(const std::string& path, std::vector<uint8_t>& output, const ProgressFn& progress) {
    output.clear();
    MemorySink sink(output);
    if (inflateEmzStream(EmzSource{path}, sink, progress) == InflateOutcome::Done) return true;
    output.clear();
    output.shrink_to_fit();
    return false;
}

}  // namespace tavox
