// Blocks without a view of their own show their bytes: rows of offset, hex
// and text, the children's ranges tinted with their captions as tips, and
// only the rows on screen read.

#include <filesystem>
#include <fstream>

#include <QHelpEvent>
#include <QScrollBar>
#include <QToolTip>
#include <QtTest>

#include "render/hex_view.h"
#include "render/viewer.h"
#include "support/qt_test_main.h"
#include "support/test_support.h"
#include "writers/containers.h"

using namespace tavox;
using namespace tavox::writers;

namespace {

// The window is the viewer's parent and deletes it, so the raw pointer needs no cleanup. The
// constructor throws when the window never gets exposed, so no test goes on to grab pictures from
// a hidden window.
struct Harness {
    QWidget window;
    Viewer* viewer;
    Harness() {
        window.resize(600, 300);
        viewer = new Viewer(&window);
        viewer->setGeometry(0, 0, 600, 300);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) throw std::runtime_error("window not exposed");
        viewer->grabFrame();
    }
    // Returns null when the viewer picked another kind of view for the block, so callers check the
    // result before using it.
    HexPanel* show(const AssetBlock& block) {
        viewer->showBlock(EndianMode::Little, block.path, block, nullptr, {});
        auto* view = dynamic_cast<HexView*>(&viewer->currentView());
        return view ? view->panel() : nullptr;
    }
};

}  // namespace

// Each test declares its directory, then the tree, then the harness. Destruction runs the other
// way, so the view goes before the blocks it shows and the file is removed last.
class HexViewTest : public QObject {
    Q_OBJECT
private slots:
    void containerRowsTintsAndTips() {
        test::TempDir dir;
        // The second entry has no name, which is why its tip below is the bare type tag while the
        // first one's adds the name in brackets.
        const Bytes emb = writeEmb(EndianMode::Little, {{writeDdsSolid(4, 4, 0xFFFF0000), "red.dds"},
                                                        {Bytes{'#', 'E', 'M', 'A', 0, 0, 0, 0}, std::nullopt}});
        const std::string path = dir.write("two.emb", emb);
        ContainerViewer tree;
        QVERIFY(tree.openFileIntoTree(EndianMode::Little, path));
        const AssetBlock& container = *tree.topLevelItems()[0]->children()[0]->block();
        Harness h;
        HexPanel* panel = h.show(container);
        QVERIFY(panel);
        QVERIFY(!h.viewer->glActive());
        QCOMPARE(panel->geometry(), QRect(0, 0, 600, 300));
        // A partly filled last row counts as a row: 33 bytes would give (33 + 15) / 16 = 3.
        QCOMPARE(panel->rowCount(), static_cast<int64_t>((emb.size() + 15) / 16));
        QCOMPARE(panel->rowText(0), hexRowText(0, emb.data(), 16));

        const AssetBlock& red = *container.children[0];
        const AssetBlock& anim = *container.children[1];
        QCOMPARE(panel->tintAt(red.offset), HexPanel::tintOf(0));
        // The last byte still inside the child's range, to catch an end that is off by one.
        QCOMPARE(panel->tipAt(red.offset + red.size - 1), QStringLiteral("DDS (red.dds)"));
        QCOMPARE(panel->tipAt(anim.offset), QStringLiteral("#EMA"));
        QCOMPARE(panel->tintAt(anim.offset), HexPanel::tintOf(1));
        QVERIFY(!panel->tintAt(0).isValid());  // the header is no child's

        // The tint is painted behind the byte's hex pair.
        panel->verticalScrollBar()->setValue(static_cast<int>(red.offset / 16));
        const QImage picture = panel->viewport()->grab().toImage();
        int tinted = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (picture.pixelColor(x, y) == HexPanel::tintOf(0)) ++tinted;
        QVERIFY(tinted > 100);

        // The pointer over the texture's first hex pair.
        const int cw = panel->fontMetrics().horizontalAdvance(QLatin1Char('0'));
        const int lh = panel->fontMetrics().height();
        const int64_t column = red.offset % 16;
        // Counted from the row really at the top: the scroll bar limits its value to its maximum,
        // so a short file may not scroll as far as asked.
        const int row = static_cast<int>(red.offset / 16 - panel->firstRow());
        // A 4 pixel margin, 10 characters for the offset and its blanks, 3 per byte, and one more
        // blank from column 8 on. Column 8 thus starts 10 + 24 + 1 = 35 characters in; the halves
        // aim at the middle of the digit.
        const QPoint over(4 + (10 + 3 * static_cast<int>(column) + (column >= 8 ? 1 : 0)) * cw + cw / 2,
                          row * lh + lh / 2);
        QCOMPARE(panel->byteAt(over), red.offset);
        QHelpEvent help(QEvent::ToolTip, over, panel->viewport()->mapToGlobal(over));
        QApplication::sendEvent(panel->viewport(), &help);
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("DDS (red.dds)"));
    }

    // A block of 256 MiB shows and scrolls to its end reading a few pages.
    void largeBlocksAreReadAsTheyScroll() {
        test::TempDir dir;
        const std::string path = dir.file("large.bin");
        {
            // The inner scope closes the stream, so the tag is on disk before the file is resized.
            std::ofstream out(path, std::ios::binary);
            out << "#XYZ";
        }
        // Growing the file fills it with zero bytes, hence the 00 after the tag in the first row.
        std::filesystem::resize_file(path, int64_t{256} << 20);
        ContainerViewer tree;
        QVERIFY(tree.openFileIntoTree(EndianMode::Little, path));
        Harness h;
        HexPanel* panel = h.show(*tree.topLevelItems()[0]->children()[0]->block());
        QVERIFY(panel);
        panel->viewport()->grab();
        QVERIFY(panel->rowText(0).rfind("00000000  23 58 59 5A 00", 0) == 0);
        panel->verticalScrollBar()->setValue(panel->verticalScrollBar()->maximum());
        panel->viewport()->grab();
        QCOMPARE(panel->firstRow() + panel->visibleRows(), panel->rowCount());
        // The limit covers both ends of the block together and does not grow with its size.
        QVERIFY(panel->pages().bytesRead() <= 4 * static_cast<int64_t>(BlockPages::kPageSize));
    }
};

TAVOX_QT_TEST_MAIN(HexViewTest)
#include "hex_view_test.moc"
