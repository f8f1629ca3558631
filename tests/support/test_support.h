#pragma once
// Shared by the unit tests: a scripted stand-in for the user (dialog answers
// queued in advance, message boxes recorded) and temporary directories.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commands/session.h"
#include "writers/byte_writer.h"

namespace tavox::test {

struct ShownMessage {
    std::string text;
    std::string title;
    MessageIcon icon;
};

class ScriptedInterface : public UserInterface {
public:
    // Answers for the next dialogs, in order; an empty answer is a cancel.
    std::deque<std::string> openAnswers;
    std::deque<std::string> saveAnswers;
    // Answers for the next dialogs that choose several files; when none is
    // queued, such a dialog takes one answer of the one-file dialog.
    std::deque<std::vector<std::string>> openManyAnswers;
    // What the dialogs were asked with: (initialDir, defaultName).
    std::vector<std::pair<std::string, std::string>> openAsked;
    std::vector<std::pair<std::string, std::string>> saveAsked;
    // The patterns of the file types each save and open dialog offered (empty: none).
    std::vector<std::vector<std::string>> saveTypesAsked;
    std::vector<std::vector<std::string>> openTypesAsked;
    std::vector<ShownMessage> messages;
    // Answers for the next questions (an empty queue answers No), and what
    // was asked: (text, title).
    std::deque<bool> questionAnswers;
    std::vector<std::pair<std::string, std::string>> questionsAsked;

    std::string openDialog(const std::string& dir, const std::string& name) override;
    std::string saveDialog(const std::string& dir, const std::string& name) override;
    std::string saveDialogWithTypes(const std::string& dir, const std::string& name,
                                    const std::vector<FileType>& types) override {
        std::vector<std::string> patterns;
        for (const FileType& t : types) patterns.push_back(t.pattern);
        saveTypesAsked.push_back(std::move(patterns));
        return saveDialog(dir, name);
    }
    std::string openDialogWithTypes(const std::string& dir, const std::string& name,
                                    const std::vector<FileType>& types) override {
        std::vector<std::string> patterns;
        for (const FileType& t : types) patterns.push_back(t.pattern);
        openTypesAsked.push_back(std::move(patterns));
        return openDialog(dir, name);
    }
    std::vector<std::string> openFilesDialog(const std::string& dir) override {
        if (openManyAnswers.empty()) return UserInterface::openFilesDialog(dir);
        std::vector<std::string> chosen = std::move(openManyAnswers.front());
        openManyAnswers.pop_front();
        openAsked.push_back({dir, ""});
        return chosen;
    }
    void messageBox(const std::string& text, const std::string& title, MessageIcon icon) override {
        messages.push_back({text, title, icon});
    }
    bool question(const std::string& text, const std::string& title) override {
        questionsAsked.push_back({text, title});
        if (questionAnswers.empty()) return false;
        const bool yes = questionAnswers.front();
        questionAnswers.pop_front();
        return yes;
    }
};

// A fresh directory under the system's temporary directory, removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // The full path of a name inside the directory.
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    // Writes bytes to a name inside the directory and returns its path.
    std::string write(const std::string& name, const writers::Bytes& data) const;

private:
    std::filesystem::path path_;
};

// A small file system of its own (a tmpfs mounted over a fresh directory),
// for tests of a full disk. Mounting needs root: when it cannot be done,
// mounted() is false and the test skips. It is unmounted afterwards.
class SmallFileSystem {
public:
    explicit SmallFileSystem(size_t bytes);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool mounted() const { return mounted_; }
    std::string file(const std::string& name) const { return dir_.file(name); }
    // Fills the free space with a file named `name` until fewer than
    // `leave` bytes are free.
    void fill(const std::string& name, size_t leave);

private:
    TempDir dir_;
    bool mounted_ = false;
};

// One way the writing of an edit can fail: `arm` sets it up through
// ioFaults(); `message` is the box the edit then shows (empty: it succeeds).
struct Fault {
    std::string what;
    std::function<void()> arm;
    std::string message;
};

// The faults of a rewrite of `path` whose new content has `size` bytes:
// the file unreadable, the new file not created, and a write failing
// after each number of bytes from 0 to size - 1; a fault after `size`
// bytes never fires.
std::vector<Fault> rewriteFaults(const std::string& path, int64_t size);

// The names of the files in a directory, sorted.
std::vector<std::string> filesIn(const std::filesystem::path& dir);

// Both byte orders, for parameterised tests.
inline const EndianMode kBothModes[] = {EndianMode::Little, EndianMode::Big};
inline std::string modeName(EndianMode m) { return m == EndianMode::Little ? "Little" : "Big"; }

}  // namespace tavox::test
