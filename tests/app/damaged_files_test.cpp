// The application under bad input: the sample files of every format (the
// fuzz seed corpus, made by our writers) damaged by deterministic mutations
// (byte changes, truncations, count and offset fields set huge) are opened
// in the real main window in both byte orders; every block of every file is
// selected, its view draws frames, gets input, runs its toolbar actions and
// is resized. Nothing may crash, and no set of files may hang: a watchdog
// ends the program when a set takes longer than any set could take.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <tuple>

#include <QtTest>

#include "app/block_tree.h"
#include "app/main_window.h"
#include "commands/commands.h"
#include "fuzz/corpus.h"
#include "render/toolbar.h"
#include "render/view_action.h"
#include "render/hex_view.h"
#include "render/viewer.h"
#include "support/qt_test_main.h"
#include "support/test_support.h"

using namespace tavox;
using writers::Bytes;
namespace fs = std::filesystem;

namespace {

// A set of files that takes longer than this is taken for a hang.
constexpr auto kSetTimeLimit = std::chrono::seconds(120);
// Mutations per sample file, beyond the file as written.
constexpr int kVariants = 15;

// Ends the program when the current set of files runs past its limit (a
// hang inside a reader or a view never returns to the test).
class Watchdog {
public:
    Watchdog() : thread_([this] { run(); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void arm(const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex_);
        what_ = what;
        deadline_ = std::chrono::steady_clock::now() + kSetTimeLimit;
        armed_ = true;
    }
    void disarm() {
        std::lock_guard<std::mutex> lock(mutex_);
        armed_ = false;
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            wake_.wait_for(lock, std::chrono::seconds(1));
            if (armed_ && std::chrono::steady_clock::now() > deadline_) {
                std::fprintf(stderr, "HANG: %s took longer than %lld s\n", what_.c_str(),
                             static_cast<long long>(kSetTimeLimit.count()));
                std::abort();
            }
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false, armed_ = false;
    std::string what_;
    std::chrono::steady_clock::time_point deadline_;
    std::thread thread_;
};

// The offsets of the blocks the tree lists in a file (its structure: where
// the headers whose counts and offsets are worth damaging lie).
std::vector<int64_t> blockOffsets(const fuzzing::SampleFile& file) {
    struct Quiet : UserInterface {
        std::string openDialog(const std::string&, const std::string&) override { return {}; }
        std::string saveDialog(const std::string&, const std::string&) override { return {}; }
        void messageBox(const std::string&, const std::string&, MessageIcon) override {}
    } ui;
    Session session(ui);
    InputStream in;
    in.openMemory(file.bytes.data(), file.bytes.size());
    std::set<int64_t> offsets;
    if (session.tree().openStreamIntoTree(file.mode, file.name, in)) {
        std::vector<const AssetBlock*> stack{session.tree().topLevelItems().back()->block().get()};
        while (!stack.empty()) {
            const AssetBlock* b = stack.back();
            stack.pop_back();
            if (b->offset >= 0 && b->offset < static_cast<int64_t>(file.bytes.size())) offsets.insert(b->offset);
            for (const auto& c : b->children) stack.push_back(c.get());
        }
    }
    return {offsets.begin(), offsets.end()};
}

void putValue(Bytes& b, size_t at, uint32_t v, int width, EndianMode mode) {
    for (int i = 0; i < width && at + i < b.size(); ++i) {
        const int shift = mode == EndianMode::Little ? 8 * i : 8 * (width - 1 - i);
        b[at + i] = static_cast<uint8_t>(v >> shift);
    }
}

// Variant v of a file: 0 the file as written; 1-3 cut short; 4-8 bytes
// changed, mostly in the headers of its blocks; 9-15 a count or offset
// field of a block header set huge (or to zero).
Bytes mutate(const fuzzing::SampleFile& file, const std::vector<int64_t>& blocks, int v) {
    Bytes b = file.bytes;
    if (v == 0 || b.size() < 8) return b;
    std::mt19937 rng(static_cast<uint32_t>(std::hash<std::string>{}(file.name)) * 31u + static_cast<uint32_t>(v) +
                     (file.mode == EndianMode::Big ? 1000u : 0u));
    auto headerByte = [&](size_t span) {
        const int64_t start = blocks.empty() ? 0 : blocks[rng() % blocks.size()];
        return std::min(b.size() - 1, static_cast<size_t>(start) + rng() % span);
    };
    if (v <= 3) {
        const size_t cut = v == 1 ? b.size() / 2 : v == 2 ? b.size() - 1 - rng() % std::min<size_t>(64, b.size() - 1)
                                                          : headerByte(64);
        b.resize(std::max<size_t>(cut, 4));
    } else if (v <= 8) {
        for (int k = 0; k < v - 3; ++k) {
            const size_t at = rng() % 4 == 0 ? rng() % b.size() : headerByte(96);
            b[at] = static_cast<uint8_t>(rng() % 3 == 0 ? b[at] ^ (1u << (rng() % 8)) : rng());
        }
    } else {
        static const uint32_t kHuge[] = {0xFFFF, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x00010000u, 0xFFFFFFF0u, 0};
        for (int k = 0; k < 1 + v % 3; ++k) {
            const int width = rng() % 2 ? 2 : 4;
            const size_t at = headerByte(64) & ~static_cast<size_t>(width - 1);
            putValue(b, at, kHuge[rng() % std::size(kHuge)], width, file.mode);
        }
    }
    return b;
}

void collect(TreeItem* item, std::vector<TreeItem*>& out) {
    out.push_back(item);
    for (const auto& child : item->children()) collect(child.get(), out);
}

}  // namespace

class DamagedFilesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void everyBlockOfEveryDamagedFileIsShown_data();
    void everyBlockOfEveryDamagedFileIsShown();
    void cleanupTestCase();

private:
    std::vector<fuzzing::SampleFile> samples_;
    std::map<const fuzzing::SampleFile*, std::vector<int64_t>> structure_;
    std::unique_ptr<test::TempDir> dir_;
    std::unique_ptr<test::ScriptedInterface> ui_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<Watchdog> watchdog_;
    size_t files_ = 0, shown_ = 0;
};

namespace {

// The type tags that have views of their own.
const std::set<std::string> kViewedTypes = {"DDS", "Shader", "#BCM", "#EMG", "#EMO", "#EMA"};

// Selects every distinct block of every open file (the same type, offset
// and size show the same view) and exercises its view.
size_t showEveryBlock(MainWindow& w) {
    std::vector<TreeItem*> items;
    for (const auto& top : w.session().tree().topLevelItems()) collect(top.get(), items);
    std::set<std::tuple<std::string, std::string, int64_t, int64_t>> seen;
    size_t shown = 0;
    for (TreeItem* item : items) {
        const auto block = item->block();
        if (!block || !seen.insert({block->path, block->typeTag, block->offset, block->size}).second) continue;
        w.tree().select(item);
        // Blocks of other types show their bytes: the rows on screen are painted.
        if (!kViewedTypes.count(block->typeTag)) {
            if (auto* hex = dynamic_cast<HexView*>(&w.viewer().currentView())) hex->panel()->grab();
            continue;
        }
        ++shown;
        Viewer& viewer = w.viewer();
        viewer.grabFrame();
        // Input the views answer to: a drag, a wheel-less move, a key.
        QTest::mousePress(&viewer, Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseMove(&viewer, QPoint(60, 45));
        QTest::mouseRelease(&viewer, Qt::LeftButton, {}, QPoint(60, 45));
        QTest::keyClick(&viewer, Qt::Key_Space);
        // Every toolbar action: each choice of a list, each button pressed
        // (twice for a toggle), each slider driven anywhere (off or on, in
        // range or not), each label read.
        for (ViewAction* action : viewer.getActions()) {
            if (action->isLabel()) {
                (void)action->getCaption();
                continue;
            }
            if (action->isSlider()) {
                const int top = action->getMaximum();
                for (int v : {INT_MIN, -1, 0, top / 2, top, top + 1, INT_MAX}) action->setValue(v);
                viewer.grabFrame();
                continue;
            }
            if (!action->isEnabled()) continue;
            if (action->isChoice()) {
                const std::vector<std::string> choices = action->getChoices();
                for (size_t c = 0; c < choices.size() && c < 8; ++c) {
                    action->select(choices[c]);
                    viewer.grabFrame();
                }
            } else {
                action->execute();
                viewer.grabFrame();
                if (action->isToggle()) action->execute();
            }
        }
        // The transport's keys, with whatever animation was chosen last.
        QTest::keyClick(&viewer, Qt::Key_Left);
        QTest::keyClick(&viewer, Qt::Key_Right);
        viewer.grabFrame();
        if (shown % 16 == 0) {  // a resize now and then: the view's resources are made again
            w.resize(w.width() == 640 ? 900 : 640, w.height() == 540 ? 700 : 540);
            QCoreApplication::processEvents();
            viewer.grabFrame();
        }
    }
    return shown;
}

}  // namespace

void DamagedFilesTest::initTestCase() {
    samples_ = fuzzing::sampleFiles();
    QVERIFY(!samples_.empty());
    for (const auto& s : samples_) structure_[&s] = blockOffsets(s);
    dir_ = std::make_unique<test::TempDir>();
    ui_ = std::make_unique<test::ScriptedInterface>();
    window_ = std::make_unique<MainWindow>(ui_.get());
    window_->placeInitially();
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    watchdog_ = std::make_unique<Watchdog>();
}

// One row per set: every sample file of one byte order, all damaged the
// same way (variant v), open at once so that models find their damaged
// companions; the set is read in both byte orders.
void DamagedFilesTest::everyBlockOfEveryDamagedFileIsShown_data() {
    QTest::addColumn<int>("written");
    QTest::addColumn<int>("variant");
    for (EndianMode written : test::kBothModes)
        for (int v = 0; v <= kVariants; ++v)
            QTest::newRow((test::modeName(written) + "-" + std::to_string(v)).c_str()) << static_cast<int>(written) << v;
}

void DamagedFilesTest::everyBlockOfEveryDamagedFileIsShown() {
    QFETCH(int, written);
    QFETCH(int, variant);
    const auto mode = static_cast<EndianMode>(written);
    MainWindow& w = *window_;
    const fs::path folder = dir_->path() / (test::modeName(mode) + "-" + std::to_string(variant));
    fs::create_directories(folder);
    std::vector<std::string> paths;
    for (const auto& s : samples_) {
        if (s.mode != mode) continue;
        const std::string path = (folder / s.name).string();
        QVERIFY(writers::writeFile(path, mutate(s, structure_[&s], variant)));
        paths.push_back(path);
    }
    size_t shown = 0;
    for (EndianMode read : test::kBothModes) {
        watchdog_->arm(folder.string() + " read " + test::modeName(read));
        w.menuAction(read == EndianMode::Little ? ids::kLittleEndian : ids::kBigEndian)->trigger();
        for (const std::string& p : paths) {
            // An EMZ opened once is plain afterwards: open its compressed form again.
            if (fs::exists(p + ".compressed")) fs::rename(p + ".compressed", p);
            w.loadFile(p);
            ++files_;
        }
        shown += showEveryBlock(w);
        w.menuAction(ids::kCloseAll)->trigger();
        watchdog_->disarm();
    }
    shown_ += shown;
    qInfo("%zu blocks shown", shown);
    QVERIFY(shown > 0);
    fs::remove_all(folder);
}

void DamagedFilesTest::cleanupTestCase() {
    qInfo("%zu files opened, %zu blocks shown", files_, shown_);
    watchdog_.reset();
    window_.reset();
}

TAVOX_QT_TEST_MAIN(DamagedFilesTest)
#include "damaged_files_test.moc"
