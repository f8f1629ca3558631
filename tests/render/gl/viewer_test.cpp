// The viewer and its views, drawn for real and read back: the background,
// the texture view's square and its toolbar (alpha shown three ways, its
// own proportions, the mip level, what the texture is), every texture
// format against our decoder, the
// lifecycle around a lost context, input routing, the shader view (its
// description and disassembly) and the BCM view.

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QOpenGLFunctions_3_3_Core>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest>

#include "formats/shader_disasm.h"
#include "render/bcm_view.h"
#include "render/dds_view.h"
#include "render/shader_view.h"
#include "render/toolbar.h"
#include "render/viewer.h"
#include "support/qt_test_main.h"
#include "support/shader_samples.h"
#include "support/test_support.h"
#include "writers/bcm_writer.h"
#include "writers/containers.h"
#include "writers/dds_writers.h"
#include "writers/shader_writer.h"

using namespace tavox;
using namespace tavox::writers;

namespace {

// Reference for pixels that nothing was drawn on: 51 is 0.2 of 255 and 25 is about 0.1 of it, so a
// clear colour that rounds to 26 in place of 25 still passes through near().
const QColor kBackground(51, 25, 25);

// Compares channel by channel and leaves alpha out. With the default tolerance (54, 22, 25) still
// counts as the background (51, 25, 25), while (55, 25, 25) does not.
bool near(QColor a, QColor b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QString describe(QColor c) { return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue()); }

// A macro, so that the return inside QVERIFY2 leaves the test itself and the failure is reported
// at the caller's line. The image argument is evaluated once, so a grabFrame() call passed in
// draws one frame. The other arguments can be evaluated twice, the second time for the message,
// and must have no side effects.
#define CHECK_PIXEL(image, x, y, expected)                                                                   \
    do {                                                                                                     \
        const QColor got_ = (image).pixelColor((x), (y));                                                    \
        QVERIFY2(near(got_, (expected)), qPrintable(QStringLiteral("pixel (%1, %2) is %3, expected %4")      \
                                                        .arg(x)                                              \
                                                        .arg(y)                                              \
                                                        .arg(describe(got_))                                 \
                                                        .arg(describe(expected))));                          \
    } while (0)

// Builds by hand the block that a test wants shown. The tag picks the view, and size and offset
// are taken as given without a look at the file, so a test can claim a length or a place that the
// file does not have.
AssetBlock blockOf(const std::string& path, const std::string& typeTag, int64_t size, int64_t offset = 0) {
    AssetBlock b;
    b.name = fileNameOf(path);
    b.typeTag = typeTag;
    b.offset = offset;
    b.size = size;
    b.path = path;
    return b;
}

// A viewer of a given size inside a shown window.
struct Harness {
    // Held by value, and the parent of the viewer: its destructor deletes the viewer. A test may
    // delete the viewer earlier, since a QObject takes itself off its parent's list of children.
    QWidget window;
    Viewer* viewer;
    // The viewer is created before the window is shown, so it becomes visible together with it; a
    // child added to a visible window would need a show() of its own. Its geometry is set by hand
    // because the window has no layout.
    explicit Harness(int w = 600, int h = 400) {
        window.resize(w, h);
        viewer = new Viewer(&window);
        viewer->setGeometry(0, 0, w, h);
        window.show();
        QVERIFY_THROW(QTest::qWaitForWindowExposed(&window));
        viewer->grabFrame();  // makes sure the context exists
    }
    // Makes the viewer replace its current view by one for this block. A pointer to a view or to
    // one of its actions, taken before this call, must be fetched again afterwards.
    void show(const AssetBlock& block, EndianMode mode = EndianMode::Little) {
        viewer->showBlock(mode, block.path, block, nullptr, {});
    }
    // QVERIFY cannot return from a constructor.
    static void QVERIFY_THROW(bool ok) {
        // Stops a test before it uses a viewer that has no exposed window. The member window is
        // already complete at this point, so unwinding destroys it, and the viewer with it.
        if (!ok) throw std::runtime_error("window not exposed");
    }
};

// A view that records what reaches it.
struct Calls {
    // Input and sizes in order of arrival, as text, so that a test compares a whole sequence at
    // once and notices an extra or a swapped call. Lifecycle calls are only counted below, which
    // keeps frames drawn in between out of the sequence.
    std::vector<std::string> log;
    // made counts the views built by the maker, creates the calls of create(). A context that is
    // lost and made again raises creates but leaves made as it was.
    int creates = 0, releases = 0, renders = 0, made = 0;
};

// One object takes both roles that a maker hands out, the view and the receiver of input, so a
// single record covers both. It holds a reference to the record, and destroying the viewer still
// calls release(); the tests therefore declare their Calls before the Harness, to be destroyed
// after it.
class RecordingView : public ViewAdapter, public ViewActionable {
public:
    explicit RecordingView(Calls& calls) : calls_(calls) {}
    void create() override { ++calls_.creates; }
    void release() override { ++calls_.releases; }
    void render() override { ++calls_.renders; }
    void resize(int w, int h) override { calls_.log.push_back("resize " + std::to_string(w) + " " + std::to_string(h)); }
    void keyDown(int k) override { calls_.log.push_back("keyDown " + std::to_string(k)); }
    void keyUp(int k) override { calls_.log.push_back("keyUp " + std::to_string(k)); }
    // b is a mask of the buttons held, with Qt's values: left 1 and right 2 together give 3, and
    // middle gives 4. Moves with no button held arrive in mouseMove with 0.
    void mouseDrag(int x, int y, int b) override {
        calls_.log.push_back("mouseDrag " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(b));
    }
    void mouseMove(int x, int y, int b) override {
        calls_.log.push_back("mouseMove " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(b));
    }
    void mouseUp() override { calls_.log.push_back("mouseUp"); }
    void mouseDown(int x, int y) override {
        calls_.log.push_back("mouseDown " + std::to_string(x) + " " + std::to_string(y));
    }
    void mouseWheel(int delta) override { calls_.log.push_back("mouseWheel " + std::to_string(delta)); }

private:
    Calls& calls_;
};

// Blocks of an unknown kind ("TEST") get the recording view.
void installRecorder(Viewer& viewer, Calls& calls) {
    // The maker captures calls by reference, so the record has to outlive the viewer's use of the
    // maker. It takes effect for blocks shown after this call; the view already there stays.
    viewer.setViewMaker([&calls](const ViewRequest& r) {
        // Known kinds still get their real view, so a test can switch from a recorder to, say, an
        // "#EMG" view and count the release of the recorder.
        if (r.block.kind() != BlockKind::Unknown) return makeStandardView(r);
        ++calls.made;
        auto view = std::make_unique<RecordingView>(calls);
        ViewChoice choice;
        // Taken before the move on the next line, after which view is null. Both members of the
        // choice refer to the same object, and only choice.view owns it.
        choice.actionable = view.get();
        choice.view = std::move(view);
        choice.drawsWithDevice = true;
        return choice;
    });
}

// 256 x 128, four quadrants of four colours.
const uint32_t kQuadrants[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
// The index adds 0 or 2 for the row half and 0 or 1 for the column half: red and green above, blue
// and yellow below. In a 256 x 128 texture the pixel (200, 100) has y past 64 and x past 128, so
// it takes index 3, yellow. Four different colours show up a flipped or mirrored picture as well
// as a shifted one.
Bytes quadrantTexture(uint32_t w, uint32_t h) {
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) pixels[y * w + x] = kQuadrants[(y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1)];
    return writeDdsArgb(w, h, pixels);
}
// Drops the top byte, so expected colours carry no alpha: 0xFFFF0000 becomes (255, 0, 0).
QColor argb(uint32_t c) { return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

// Gives null when the current view is of another kind, which lets a test check the kind with it.
// The view belongs to the viewer, so the tests call this anew after showing another block.
DDSView* ddsViewOf(Viewer& v) { return dynamic_cast<DDSView*>(&v.currentView()); }

}  // namespace

// The tests share no state: what a test needs, it builds locally. Qt Test finds the private slots
// through the meta-object and runs them as tests, and a slot with the suffix _data first fills the
// rows for the slot of the same name, which then runs once a row.
class ViewerTest : public QObject {
    Q_OBJECT
private slots:
    void emptyViewerShowsTheBackground() {
        Harness h;
        QVERIFY(h.viewer->hasDevice());
        QCOMPARE(h.viewer->windowTitle(), QStringLiteral("GLWidget"));
        QVERIFY(!h.viewer->glActive());
        QVERIFY(h.viewer->getActions().empty());
        // Compared by address: with nothing shown, currentActionable() refers to the one shared
        // placeholder, so callers have an object to talk to and need no null check.
        QCOMPARE(&h.viewer->currentActionable(), &emptyActionable());
        const QImage frame = h.viewer->grabFrame();
        // The frame has the size of the widget, pixel for pixel. The coordinates in the other
        // tests rely on this.
        QCOMPARE(frame.size(), QSize(600, 400));
        CHECK_PIXEL(frame, 0, 0, kBackground);
        CHECK_PIXEL(frame, 599, 399, kBackground);
    }

    // The same file bytes are shown under both modes with the same picture expected: the mode of
    // the asset must not swap the bytes of a DDS texture.
    void textureFillsTheCentredSquare_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("little") << 0;
        QTest::newRow("big") << 1;
    }
    void textureFillsTheCentredSquare() {
        QFETCH(int, mode);
        test::TempDir dir;
        const Bytes dds = quadrantTexture(256, 128);
        const std::string path = dir.write("quad.dds", dds);
        Harness h(600, 400);
        h.show(blockOf(path, "DDS", static_cast<int64_t>(dds.size())), mode ? EndianMode::Big : EndianMode::Little);
        QVERIFY(h.viewer->glActive());
        QVERIFY(ddsViewOf(*h.viewer));
        QVERIFY(ddsViewOf(*h.viewer)->texture().handle() != 0);
        const QImage frame = h.viewer->grabFrame();
        // The square spans x 100..499 and the whole height, stretched to square.
        CHECK_PIXEL(frame, 200, 100, argb(kQuadrants[0]));
        CHECK_PIXEL(frame, 400, 100, argb(kQuadrants[1]));
        CHECK_PIXEL(frame, 200, 300, argb(kQuadrants[2]));
        CHECK_PIXEL(frame, 400, 300, argb(kQuadrants[3]));
        // The side of the square is the shorter side of the view, 400, and its left edge lies at
        // (600 - 400) / 2 = 100. The probes stay two or three pixels away from the edge on either
        // side, so they do not depend on how the edge itself is rasterised.
        CHECK_PIXEL(frame, 102, 2, argb(kQuadrants[0]));
        CHECK_PIXEL(frame, 497, 397, argb(kQuadrants[3]));
        CHECK_PIXEL(frame, 97, 200, kBackground);
        CHECK_PIXEL(frame, 502, 200, kBackground);
        CHECK_PIXEL(frame, 10, 10, kBackground);
        CHECK_PIXEL(frame, 590, 390, kBackground);
    }

    // A texture's edges do not wrap round to the other side, and a texture
    // seen larger than it is shows its texels sharp: a 4 x 4 texture of
    // rows red, green, green, blue in a 300-pixel square, 75 pixels a texel.
    void textureEdgesClampAndMagnifiedTexelsAreSharp() {
        const uint32_t rows[4] = {0xFFFF0000, 0xFF00FF00, 0xFF00FF00, 0xFF0000FF};
        // The last argument asks for one mip level, so no smaller level can take part in the
        // sampling.
        const Bytes dds = writeDdsImage(dds::Format::A8R8G8B8, makeImage(4, 4, [&](uint32_t, uint32_t y) { return rows[y]; }), 1);
        test::TempDir dir;
        const std::string path = dir.write("rows.dds", dds);
        Harness h(300, 300);
        h.show(blockOf(path, "DDS", static_cast<int64_t>(dds.size())));
        const QImage frame = h.viewer->grabFrame();
        for (int x : {0, 150, 299}) {
            // The rows change between pixels 74 and 75 and between 224 and 225. Linear
            // magnification would mix red and green about half and half on both sides of 75, and
            // together with wrapping it would let the blue of the last row bleed into row 0.
            CHECK_PIXEL(frame, x, 0, argb(rows[0]));
            CHECK_PIXEL(frame, x, 74, argb(rows[0]));
            CHECK_PIXEL(frame, x, 75, argb(rows[1]));
            CHECK_PIXEL(frame, x, 224, argb(rows[2]));
            CHECK_PIXEL(frame, x, 225, argb(rows[3]));
            CHECK_PIXEL(frame, x, 299, argb(rows[3]));
        }
        // The texture as the view samples it: clamped to its edges.
        h.viewer->makeCurrent();
        // Raw GL calls need the viewer's context current, hence the makeCurrent() before this. The
        // binding is put back to 0 and the context let go afterwards, so the query leaves nothing
        // behind for the next frame.
        QOpenGLFunctions_3_3_Core* gl = h.viewer->device()->gl();
        gl->glBindTexture(GL_TEXTURE_2D, ddsViewOf(*h.viewer)->texture().handle());
        GLint wrap[2] = {0, 0}, filter[2] = {0, 0};
        gl->glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap[0]);
        gl->glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap[1]);
        gl->glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter[0]);
        gl->glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter[1]);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
        h.viewer->doneCurrent();
        QCOMPARE(wrap[0], GL_CLAMP_TO_EDGE);
        QCOMPARE(wrap[1], GL_CLAMP_TO_EDGE);
        QCOMPARE(filter[0], GL_NEAREST);  // magnified: sharp
        QCOMPARE(filter[1], GL_LINEAR);   // made smaller: smooth
    }

    // Here the width is the shorter side: the square is 400 pixels high and starts at (600 - 400)
    // / 2 = 100, so it covers y 100..499 and its quadrants meet at y 300.
    void tallViewShowsTheSquareAcrossTheWidth() {
        test::TempDir dir;
        const Bytes dds = quadrantTexture(256, 128);
        const std::string path = dir.write("quad.dds", dds);
        Harness h(400, 600);
        h.show(blockOf(path, "DDS", static_cast<int64_t>(dds.size())));
        const QImage frame = h.viewer->grabFrame();
        CHECK_PIXEL(frame, 100, 200, argb(kQuadrants[0]));
        CHECK_PIXEL(frame, 300, 400, argb(kQuadrants[3]));
        CHECK_PIXEL(frame, 200, 97, kBackground);
        CHECK_PIXEL(frame, 200, 502, kBackground);
        // Resizing re-projects without rebuilding anything.
        const GLhandle texture = ddsViewOf(*h.viewer)->texture().handle();
        // Both sizes are set by hand, since no layout passes the window's size on to the viewer.
        // At 600 x 400 the square moves to x 100..499, so x 50, inside it before, is now
        // background.
        h.window.resize(600, 400);
        h.viewer->resize(600, 400);
        const QImage wide = h.viewer->grabFrame();
        CHECK_PIXEL(wide, 50, 200, kBackground);
        CHECK_PIXEL(wide, 200, 100, argb(kQuadrants[0]));
        QCOMPARE(ddsViewOf(*h.viewer)->texture().handle(), texture);
    }

    // The two diagonal entries scale x and y by the shorter side over the own side: 600 x 400
    // gives 400 / 600 = 2/3 across and 1 down, 400 x 800 gives 1 across and 0.5 down. With a zero
    // side both stay 1, where the quotient would divide by zero. The view is built without a
    // device, so this is arithmetic alone.
    void projectionCopesWithZeroSides() {
        DDSView view(nullptr);
        view.resize(0, 300);
        QCOMPARE(view.projection().at(0, 0), 1.0f);
        QCOMPARE(view.projection().at(1, 1), 1.0f);
        view.resize(300, 0);
        QCOMPARE(view.projection().at(0, 0), 1.0f);
        QCOMPARE(view.projection().at(1, 1), 1.0f);
        view.resize(600, 400);
        QVERIFY(std::abs(view.projection().at(0, 0) - 2.0f / 3.0f) < 1e-6f);
        QCOMPARE(view.projection().at(1, 1), 1.0f);
        view.resize(400, 800);
        QCOMPARE(view.projection().at(0, 0), 1.0f);
        QCOMPARE(view.projection().at(1, 1), 0.5f);
        // Nothing to draw with: no crash, no handles.
        view.buildQuad();
        view.render();
        view.release();
    }

    // "Alpha": colours alone, over a grey checkerboard by their alpha, the
    // alpha alone; the tip names the state shown and the next.
    void alphaShowsThreeWays() {
        test::TempDir dir;
        // Left half clear red, right half opaque blue; a band of half alpha at the bottom.
        std::vector<uint32_t> pixels(64 * 64);
        // The band is tested first, so it runs under both halves. A texel takes 400 / 64 = 6.25
        // pixels in the square: texel column 32 falls at frame x 100 + 200 = 300, and texel row 48
        // at y 300.
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x) pixels[y * 64 + x] = y >= 48 ? 0x80FFFFFF : x < 32 ? 0x00FF0000 : 0xFF0000FF;
        const Bytes dds = writeDdsArgb(64, 64, pixels);
        const std::string path = dir.write("alpha.dds", dds);
        Harness h(600, 400);
        h.show(blockOf(path, "DDS", static_cast<int64_t>(dds.size())));
        // A texture view lists its actions in a fixed order: alpha, proportions, mip level, label.
        // The tests below pick them by these indices, 0 to 3.
        ViewAction* alpha = h.viewer->getActions().at(0);
        QCOMPARE(alpha->getCaption(), std::string("Alpha"));
        QVERIFY(alpha->isToggle() && !alpha->isChecked());
        QCOMPARE(alpha->getWidth(), 44);
        QCOMPARE(alpha->getToolTip(), std::string("Colours alone; click for colours over a checkerboard"));

        // The square spans x 100..499; the clear half is x 100..299, y 0..299.
        QImage frame = h.viewer->grabFrame();
        // These texels have alpha 0 and still show full red, so the first state ignores alpha and
        // does not blend with the background.
        CHECK_PIXEL(frame, 200, 150, QColor(255, 0, 0));
        CHECK_PIXEL(frame, 400, 150, QColor(0, 0, 255));

        // One toggle steps through three states. It reads as checked in both states after the
        // first, so the tip is what tells those two apart, and the third execute() leads back to
        // the start.
        alpha->execute();
        QVERIFY(alpha->isChecked());
        QCOMPARE(alpha->getToolTip(), std::string("Colours over a checkerboard; click for alpha alone"));
        frame = h.viewer->grabFrame();
        const QColor light(204, 204, 204), dark(153, 153, 153);
        int lights = 0, darks = 0, others = 0;
        for (int y = 20; y < 280; ++y)
            for (int x = 120; x < 280; ++x) {
                const QColor c = frame.pixelColor(x, y);
                // Sorts the pixel into one of three counts. The two greys lie 51 apart, far more
                // than the tolerance, so no pixel can be near both.
                near(c, light) ? ++lights : near(c, dark) ? ++darks : ++others;
                // 8-pixel squares: the grey changes every 8 pixels across and down.
                if (x % 8 == 0 && y % 8 == 0 && x + 8 < 280) {
                    // Taken at the top left corner of a square, which presumes a grid aligned to
                    // the frame's origin. The neighbours one square across and down must have the
                    // other grey, and the opposite corner, 7 pixels on both ways, the same one.
                    // The limit on x keeps the probe inside the sampled columns; y reaches 280 at
                    // most, still above the band.
                    const bool isLight = near(c, light);
                    QCOMPARE(near(frame.pixelColor(x + 8, y), light), !isLight);
                    QCOMPARE(near(frame.pixelColor(x, y + 8), light), !isLight);
                    QCOMPARE(near(frame.pixelColor(x + 7, y + 7), light), isLight);
                }
            }
        QCOMPARE(others, 0);
        // The region is 160 x 260 = 41600 pixels. Its width is ten pairs of squares, so either
        // grey gets about 20800, and the limit of 15000 leaves ample slack.
        QVERIFY(lights > 15000 && darks > 15000);
        CHECK_PIXEL(frame, 400, 150, QColor(0, 0, 255));  // opaque: the colour alone
        // Half alpha: white over the grey, half way.
        const QColor band = frame.pixelColor(200, 350);
        // Alpha 0x80 is 128 / 255, about 0.502. White over the light grey gives 128 + 0.498 x 204,
        // about 230, and over the dark grey 128 + 0.498 x 153, about 204. The range 201..234 takes
        // both, so the test need not know which square lies under the pixel; equal red and blue
        // rule out a tint.
        QVERIFY2(band.red() > 200 && band.red() < 235 && band.red() == band.blue(), qPrintable(describe(band)));

        alpha->execute();
        QCOMPARE(alpha->getToolTip(), std::string("Alpha alone; click for colours alone"));
        frame = h.viewer->grabFrame();
        // Alpha turns into a grey of the same value: 0 black, 255 white, 0x80 the middle grey 128.
        // The colours of the texels play no part, and the frame outside the square keeps its
        // background.
        CHECK_PIXEL(frame, 200, 150, QColor(0, 0, 0));
        CHECK_PIXEL(frame, 400, 150, QColor(255, 255, 255));
        CHECK_PIXEL(frame, 200, 350, QColor(128, 128, 128));
        CHECK_PIXEL(frame, 50, 200, kBackground);

        alpha->execute();  // round to the colours alone
        QVERIFY(!alpha->isChecked());
        CHECK_PIXEL(h.viewer->grabFrame(), 200, 150, QColor(255, 0, 0));
    }

    // "1:1": the texture keeps its proportions inside the square; bars of
    // background take the rest.
    void ownProportionsLeaveBars() {
        test::TempDir dir;
        Harness h(600, 400);
        const Bytes wide = quadrantTexture(256, 128), tall = quadrantTexture(128, 256);
        const std::string widePath = dir.write("wide.dds", wide), tallPath = dir.write("tall.dds", tall);

        h.show(blockOf(widePath, "DDS", static_cast<int64_t>(wide.size())));
        ViewAction* aspect = h.viewer->getActions().at(1);
        QCOMPARE(aspect->getCaption(), std::string("1:1"));
        QVERIFY(aspect->isToggle() && !aspect->isChecked());
        // This point is checked before and after the switch: in the stretched square it is red,
        // with the texture's own proportions it falls into the upper bar. So the change seen comes
        // from the action and not from the layout.
        CHECK_PIXEL(h.viewer->grabFrame(), 200, 50, argb(kQuadrants[0]));
        aspect->execute();
        QVERIFY(aspect->isChecked());
        // 400 x 200 in the middle of the 400 x 400 square: y 100..299.
        QImage frame = h.viewer->grabFrame();
        CHECK_PIXEL(frame, 200, 50, kBackground);
        CHECK_PIXEL(frame, 400, 350, kBackground);
        CHECK_PIXEL(frame, 200, 150, argb(kQuadrants[0]));
        CHECK_PIXEL(frame, 400, 250, argb(kQuadrants[3]));
        CHECK_PIXEL(frame, 102, 102, argb(kQuadrants[0]));
        CHECK_PIXEL(frame, 300, 97, kBackground);
        CHECK_PIXEL(frame, 300, 302, kBackground);

        // Taller than wide: bars left and right (a new view starts stretched).
        h.show(blockOf(tallPath, "DDS", static_cast<int64_t>(tall.size())));
        CHECK_PIXEL(h.viewer->grabFrame(), 150, 100, argb(kQuadrants[0]));
        // Fetched anew, because the actions belong to the view and the one held in aspect came
        // from the view before.
        h.viewer->getActions().at(1)->execute();
        frame = h.viewer->grabFrame();
        // A 128 x 256 texture is 200 pixels wide in the 400-pixel square and covers x 200..399.
        // The points at x 150 and 450 lie inside the square but beside the picture, so they tell
        // the bars from the background around the square.
        CHECK_PIXEL(frame, 150, 200, kBackground);
        CHECK_PIXEL(frame, 450, 200, kBackground);
        CHECK_PIXEL(frame, 250, 100, argb(kQuadrants[0]));
        CHECK_PIXEL(frame, 350, 300, argb(kQuadrants[3]));
    }

    // The mip level list names each level with its size and shows the one chosen.
    void mipLevelChoiceShowsThatLevel() {
        test::TempDir dir;
        DdsHeaderOptions o;
        o.format = dds::Format::A8R8G8B8;
        o.width = 64;
        o.height = 32;
        o.mipCount = 3;
        // One solid colour a level, so that a single pixel in the middle of the frame tells which
        // level was drawn, whatever its size: 64 x 32, 32 x 16 or 16 x 8.
        const uint32_t colours[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
        std::vector<Bytes> levels;
        for (uint32_t i = 0; i < 3; ++i)
            levels.push_back(encodeLevel(o.format, makeImage(64 >> i, 32 >> i, [&](uint32_t, uint32_t) { return colours[i]; })));
        const Bytes dds = writeDds(o, levels);
        const Bytes single = writeDdsSolid(8, 8, 0xFFFFFFFF);
        const std::string path = dir.write("levels.dds", dds), singlePath = dir.write("single.dds", single);
        Harness h(300, 300);
        h.show(blockOf(path, "DDS", static_cast<int64_t>(dds.size())));
        ViewAction* mip = h.viewer->getActions().at(2);
        QCOMPARE(mip->getCaption(), std::string("Mip level"));
        QVERIFY(mip->isChoice() && mip->isEnabled());
        // The literals are split after the two UTF-8 bytes of the multiplication sign. A hex
        // escape takes in as many hex digits as follow it, so the digits of the height written
        // straight after it would become part of the escape.
        const std::vector<std::string> names{"Mip 0 (64\xC3\x97" "32)", "Mip 1 (32\xC3\x97" "16)",
                                             "Mip 2 (16\xC3\x97" "8)"};
        QCOMPARE(mip->getChoices(), names);
        QCOMPARE(mip->getCurrentChoice(), names[0]);
        CHECK_PIXEL(h.viewer->grabFrame(), 150, 150, argb(colours[0]));
        // Runs downwards because level 0 is already shown: starting with 2 makes each select() a
        // real change. It also ends on level 0, which the check of an unknown name below counts
        // on.
        for (size_t i : {2, 1, 0}) {
            mip->select(names[i]);
            QCOMPARE(mip->getCurrentChoice(), names[i]);
            CHECK_PIXEL(h.viewer->grabFrame(), 150, 150, argb(colours[i]));
        }
        mip->select("Mip 7 (1\xC3\x97" "1)");  // no such level: nothing changes
        QCOMPARE(mip->getCurrentChoice(), names[0]);
        // A level other than the default, so that a view which fell back to level 0 after the
        // context was remade would be noticed.
        mip->select(names[2]);
        // The level survives a lost context.
        h.viewer->releaseResources();
        h.viewer->createResources();
        CHECK_PIXEL(h.viewer->grabFrame(), 150, 150, argb(colours[2]));

        h.show(blockOf(singlePath, "DDS", static_cast<int64_t>(single.size())));
        mip = h.viewer->getActions().at(2);
        // With a single level there is nothing to choose, so the control is off, yet it still
        // names the level it shows.
        QVERIFY(!mip->isEnabled());
        QCOMPARE(mip->getChoices(), std::vector<std::string>{"Mip 0 (8\xC3\x97" "8)"});
    }

    // The toolbar of a texture: four controls, the label last; an unreadable
    // texture says so, and its other controls are off but harmless.
    void textureToolbarAndItsLabel() {
        test::TempDir dir;
        // A mip count of 0 asks the writer for the full chain: 256 halves eight times down to 1,
        // which makes the 9 mips of the label.
        const Bytes dds = writeDdsImage(dds::Format::BC3, makeImage(256, 128, [](uint32_t, uint32_t) { return 0x80808080u; }), 0);
        const Bytes junk(300, 0x44);
        const std::string path = dir.write("t.dds", dds), bad = dir.write("bad.dds", junk);
        Harness h(600, 400);
        Toolbar bar(&h.window);
        h.show(blockOf(path, "DDS", static_cast<int64_t>(dds.size())));
        bar.setActions(h.viewer->getActions());
        QCOMPARE(bar.controlCount(), size_t{4});
        // The controls stand in a row 5 pixels apart, so each x follows from the one before: 5 +
        // 44 + 5 = 54, 54 + 32 + 5 = 91, 91 + 132 + 5 = 228. A changed width moves the controls to
        // its right.
        const QRect expected[] = {{5, 0, 44, 24}, {54, 0, 32, 24}, {91, 0, 132, 24}, {228, 0, 170, 24}};
        // Control ids count up from 1001 in the order of the actions, so the label, the fourth
        // action, is 1004.
        for (int i = 0; i < 4; ++i) QCOMPARE(bar.control(1001 + i)->geometry(), expected[i]);
        auto* label = qobject_cast<QLabel*>(bar.control(1004));
        QVERIFY(label);
        QCOMPARE(label->text(), QString::fromUtf8("256\xC3\x97" "128 DXT5, 9 mips"));
        QCOMPARE(label->toolTip(), label->text());

        // A longer text gets the room it needs, and its tip.
        bar.clear();
        std::vector<RgbaImage> faces(6, makeImage(1024, 1024, [](uint32_t, uint32_t) { return 0xFF808080u; }));
        const Bytes cube = writeDdsCube(dds::Format::A8R8G8B8, faces, 0);
        const std::string cubePath = dir.write("cube.dds", cube);
        h.show(blockOf(cubePath, "DDS", static_cast<int64_t>(cube.size())));
        bar.setActions(h.viewer->getActions());
        label = qobject_cast<QLabel*>(bar.control(1004));
        QCOMPARE(label->text(), QString::fromUtf8("1024\xC3\x97" "1024 A8R8G8B8, 11 mips, cube map"));
        // The width of 170 that the short text got is not a limit: the label has to be at least as
        // wide as its text asks for, or the end would be cut off.
        QVERIFY2(label->width() >= label->sizeHint().width(),
                 qPrintable(QStringLiteral("%1 for %2").arg(label->width()).arg(label->sizeHint().width())));
        QCOMPARE(label->toolTip(), label->text());

        // The controls were built from the actions of the current view. They are dropped before
        // the next block replaces that view, and built again from the new view's actions
        // afterwards.
        bar.clear();
        h.show(blockOf(bad, "DDS", static_cast<int64_t>(junk.size())));
        bar.setActions(h.viewer->getActions());
        QCOMPARE(qobject_cast<QLabel*>(bar.control(1004))->text(), QStringLiteral("Unreadable texture"));
        for (int id = 1001; id <= 1003; ++id) QVERIFY(!bar.control(id)->isEnabled());
        // Calls the actions directly, past the disabled controls, and draws a frame after each:
        // with no texture behind them they have to cope with toggling and with a level name that
        // does not exist.
        for (ViewAction* a : h.viewer->getActions()) {
            a->execute();
            a->select("Mip 0 (256\xC3\x97" "128)");
            h.viewer->grabFrame();
        }
        QCOMPARE(h.viewer->getActions().at(2)->getCurrentChoice(), std::string());
        CHECK_PIXEL(h.viewer->grabFrame(), 10, 10, kBackground);
    }

    void everyFormatShowsWhatTheDecoderReads_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("compressedUploads");
        using dds::Format;
        // Two runs of 14 formats, 28 rows. The second run switches compressed uploads off, so that
        // block-compressed textures reach the GPU in decoded form and must look the same.
        for (bool compressed : {true, false})
            for (Format f : {Format::BC1, Format::BC2, Format::BC3, Format::BC4, Format::BC5, Format::A8R8G8B8,
                             Format::X8R8G8B8, Format::A8B8G8R8, Format::R5G6B5, Format::A1R5G5B5,
                             Format::A4R4G4B4, Format::L8, Format::A8L8, Format::A8})
                QTest::addRow("%s%s", dds::formatName(f), compressed ? "" : " decoded")
                    << static_cast<int>(f) << compressed;
    }
    void everyFormatShowsWhatTheDecoderReads() {
        QFETCH(int, format);
        QFETCH(bool, compressedUploads);
        const auto f = static_cast<dds::Format>(format);
        // 16 x 16 texels in 4 x 4 blocks of one colour each, so that every
        // format stores them exactly (or as exactly as its bits allow).
        const uint32_t palette[] = {0xFFE03020, 0x8020C040, 0xFF3040E0, 0x40F0F0F0, 0xFF101010, 0xC0A0A000};
        // The palette index grows by 1 from block to block across and by 3 down, modulo 6, so
        // neighbouring blocks differ. Texel (6, 9) lies in block (1, 2): 1 + 3 x 2 = 7, modulo 6
        // is 1, the second colour.
        RgbaImage image = makeImage(16, 16, [&](uint32_t x, uint32_t y) { return palette[(x / 4 + 3 * (y / 4)) % 6]; });
        test::TempDir dir;
        const Bytes bytes = writeDdsImage(f, image, 0);
        const std::string path = dir.write("format.dds", bytes);
        dds::DdsInfo info;
        QVERIFY(dds::parseDds(bytes.data(), bytes.size(), info));
        QVERIFY(info.levels.size() > 1);
        std::vector<uint8_t> rgba;
        // The reference is what the decoder makes of the written file and not the palette, because
        // formats with few bits, or without some channels, cannot give the palette colours back.
        QVERIFY(dds::decodeLevel(bytes.data(), bytes.size(), info, 0, rgba));

        Harness h(64, 64);
        // Set before the block is shown, since showing it is what uploads the texture; a later
        // change would not reach the upload under test.
        h.viewer->device()->setS3tcUploads(compressedUploads);
        if (compressedUploads) QVERIFY(h.viewer->device()->hasS3tc());
        h.show(blockOf(path, "DDS", static_cast<int64_t>(bytes.size())));
        QVERIFY(ddsViewOf(*h.viewer)->texture().handle() != 0);
        const QImage frame = h.viewer->grabFrame();
        for (int by = 0; by < 4; ++by)
            for (int bx = 0; bx < 4; ++bx) {
                // Compares the middle of each block in both pictures. The frame shows a texel as 4
                // x 4 pixels, so block (1, 2) is read at texel (6, 10), byte (10 x 16 + 6) x 4 =
                // 664 of the decoded level, and at frame pixel (24, 40).
                const uint8_t* p = rgba.data() + ((by * 4 + 2) * 16 + bx * 4 + 2) * 4;
                const QColor got = frame.pixelColor(bx * 16 + 8, by * 16 + 8);
                // One step wider than the default tolerance, as a GPU may round interpolated block
                // colours and few-bit channels a little differently from the decoder.
                QVERIFY2(near(got, QColor(p[0], p[1], p[2]), 4),
                         qPrintable(QStringLiteral("block (%1, %2): frame %3, decoder %4")
                                        .arg(bx)
                                        .arg(by)
                                        .arg(describe(got))
                                        .arg(describe(QColor(p[0], p[1], p[2])))));
            }
    }

    // Six different tints, so the colour in the middle names the face that was drawn. The faces
    // are written in order, and the first one in the file stands for the whole cube.
    void cubeMapShowsItsFirstFace() {
        std::vector<RgbaImage> faces;
        const uint32_t tints[6] = {0xFFE04040, 0xFF40E040, 0xFF4040E0, 0xFFE0E040, 0xFF40E0E0, 0xFFE040E0};
        for (uint32_t t : tints) faces.push_back(makeImage(8, 8, [t](uint32_t, uint32_t) { return t; }));
        const Bytes bytes = writeDdsCube(dds::Format::A8R8G8B8, faces, 1);
        test::TempDir dir;
        const std::string path = dir.write("cube.dds", bytes);
        Harness h(64, 64);
        h.show(blockOf(path, "DDS", static_cast<int64_t>(bytes.size())));
        CHECK_PIXEL(h.viewer->grabFrame(), 32, 32, argb(tints[0]));
    }

    void rejectedOrShortTexturesGiveNoTexture() {
        test::TempDir dir;
        // The file starts with the right four characters and is filled with 0x7F from there on, so
        // it is the header's fields that get it rejected and not a missing signature.
        Bytes junk{'D', 'D', 'S', ' '};
        junk.resize(300, 0x7F);
        const std::string bad = dir.write("bad.dds", junk);
        Harness h(100, 100);
        h.show(blockOf(bad, "DDS", static_cast<int64_t>(junk.size())));
        // The view itself is there and draws; what is missing is its texture. That sets this case
        // apart from a block of a kind that has no view.
        QVERIFY(h.viewer->glActive());
        QCOMPARE(ddsViewOf(*h.viewer)->texture().handle(), GLhandle{0});
        QVERIFY(!ddsViewOf(*h.viewer)->texture().parsed());
        // The quad is drawn with no texture: black, on the background.
        CHECK_PIXEL(h.viewer->grabFrame(), 50, 50, QColor(0, 0, 0));

        // A block that says it is longer than what the file holds.
        const Bytes dds = quadrantTexture(8, 8);
        const std::string good = dir.write("good.dds", dds);
        // A single byte too many is enough: a short read keeps no bytes at all, so no part of a
        // texture is shown as if it were whole.
        h.show(blockOf(good, "DDS", static_cast<int64_t>(dds.size()) + 1));
        QVERIFY(ddsViewOf(*h.viewer)->texture().bytes().empty());
        QCOMPARE(ddsViewOf(*h.viewer)->texture().handle(), GLhandle{0});
        // Claims 2 to the power of 40 bytes, far beyond the file. A reader that reserved the
        // claimed size before looking at the file would stumble here.
        h.show(blockOf(good, "DDS", int64_t{1} << 40));
        QVERIFY(ddsViewOf(*h.viewer)->texture().bytes().empty());
        // A block past the end of its file, and a file that is gone.
        h.show(blockOf(good, "DDS", 16, static_cast<int64_t>(dds.size())));
        QVERIFY(ddsViewOf(*h.viewer)->texture().bytes().empty());
        h.show(blockOf(dir.file("missing.dds"), "DDS", 128));
        QCOMPARE(ddsViewOf(*h.viewer)->texture().handle(), GLhandle{0});

        DDSTexture texture(h.viewer->device());
        // File, offset and size are good; the tag alone makes load() refuse, and it then leaves no
        // bytes behind.
        QVERIFY(!texture.load(EndianMode::Little, good, "#EMB", 0, static_cast<int64_t>(dds.size())));
        QVERIFY(texture.bytes().empty());
    }

    // No block is shown again between release and create, so the view has to rebuild its texture
    // by itself. The second release meets a handle that is already 0 and must leave it so.
    void releaseTwiceThenCreateGivesTheSameFrame() {
        test::TempDir dir;
        const Bytes dds = quadrantTexture(256, 128);
        const std::string path = dir.write("quad.dds", dds);
        Harness h(600, 400);
        h.show(blockOf(path, "DDS", static_cast<int64_t>(dds.size())));
        const QImage before = h.viewer->grabFrame();
        h.viewer->releaseResources();
        QCOMPARE(ddsViewOf(*h.viewer)->texture().handle(), GLhandle{0});
        h.viewer->releaseResources();
        QCOMPARE(ddsViewOf(*h.viewer)->texture().handle(), GLhandle{0});
        h.viewer->createResources();
        QVERIFY(ddsViewOf(*h.viewer)->texture().handle() != 0);
        const QImage after = h.viewer->grabFrame();
        // An exact comparison of whole images, without the tolerance of CHECK_PIXEL: the rebuilt
        // resources have to give the same frame to the last bit.
        QCOMPARE(after, before);
    }

    void contextLostAndMadeAgainWhenReparented() {
        Calls calls;
        test::TempDir dir;
        const Bytes dds = quadrantTexture(64, 64);
        const std::string path = dir.write("quad.dds", dds);
        Harness h(200, 200);
        h.show(blockOf(path, "DDS", static_cast<int64_t>(dds.size())));
        const QImage before = h.viewer->grabFrame();
        QWidget other;
        other.resize(200, 200);
        // Moving a Qt OpenGL widget into another top-level window costs it its context, and the
        // new window brings a new one. setParent() also hides the widget, hence the show() calls
        // below.
        h.viewer->setParent(&other);
        h.viewer->setGeometry(0, 0, 200, 200);
        h.viewer->show();
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        const QImage after = h.viewer->grabFrame();
        QCOMPARE(after, before);
        QVERIFY(ddsViewOf(*h.viewer)->texture().handle() != 0);

        // The lifecycle as a view sees it: released as the context goes, created with the new one.
        installRecorder(*h.viewer, calls);
        h.show(blockOf(path, "TEST", 0));
        // Only the differences from here on count, so the checks do not depend on how often the
        // view was created and released while it was being shown.
        const int creates = calls.creates, releases = calls.releases;
        // Moves the viewer back, which loses the context a second time, now under the recorder. It
        // also takes the viewer out of other, a local that is destroyed before the harness and
        // would otherwise delete the viewer as its child.
        h.viewer->setParent(&h.window);
        h.viewer->show();
        QVERIFY(QTest::qWaitForWindowExposed(&h.window));
        // Drawing a frame forces the new context into being, so the counts below are read after
        // create() has run.
        h.viewer->grabFrame();
        QCOMPARE(calls.releases, releases + 1);
        QCOMPARE(calls.creates, creates + 1);
        // Destroying the viewer releases the view once, before the context goes.
        delete h.viewer;
        QCOMPARE(calls.releases, releases + 2);
    }

    void inputReachesTheView() {
        Calls calls;
        Harness h(300, 200);
        installRecorder(*h.viewer, calls);
        h.show(blockOf("none", "TEST", 0));
        // The first thing a new view hears is its size, before any input, so it can set up its
        // projection without waiting for a resize of the window.
        QCOMPARE(calls.log, std::vector<std::string>{"resize 300 200"});
        calls.log.clear();

        // A click into the viewer takes the keyboard focus (for the views' keys).
        auto* other = new QLineEdit(&h.window);
        other->setGeometry(0, 0, 10, 10);
        other->show();
        other->setFocus();
        QCOMPARE(h.window.focusWidget(), other);
        // Sent straight to the viewer, at a point beside the small line edit. The focus has to
        // move because of the click, as the line edit held it up to here.
        QTest::mousePress(h.viewer, Qt::LeftButton, {}, QPoint(10, 20));
        QCOMPARE(h.window.focusWidget(), h.viewer);
        // Built by hand to set the held buttons freely. A move has no button of its own, hence
        // NoButton, and the mask after it decides between a drag and a plain move.
        QMouseEvent drag(QEvent::MouseMove, QPointF(30, 40), h.viewer->mapToGlobal(QPointF(30, 40)), Qt::NoButton,
                         Qt::LeftButton | Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(h.viewer, &drag);
        QMouseEvent middle(QEvent::MouseMove, QPointF(31, 41), h.viewer->mapToGlobal(QPointF(31, 41)), Qt::NoButton,
                           Qt::MiddleButton, Qt::NoModifier);
        QApplication::sendEvent(h.viewer, &middle);
        QTest::mouseRelease(h.viewer, Qt::LeftButton, {}, QPoint(30, 40));
        QMouseEvent hover(QEvent::MouseMove, QPointF(5, 6), h.viewer->mapToGlobal(QPointF(5, 6)), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(h.viewer, &hover);
        // A key reaches the view alone, without the character it types:
        // "a" would be 97, and a typed "%" would read as Left (37).
        QTest::keyPress(h.viewer, Qt::Key_A, Qt::NoModifier);
        QTest::keyRelease(h.viewer, Qt::Key_A, Qt::NoModifier);
        // Left arrives as 37, its Windows virtual key code, and not as Qt's much larger value. The
        // percent sign has 37 as its Qt key code, so passing that on unchanged would look like
        // Left; it arrives as 0. Left is pressed and not released here, so the log has no keyUp
        // for it.
        QTest::keyPress(h.viewer, Qt::Key_Left);
        QTest::keyClick(h.viewer, '%');
        // The wheel's vertical turn, in eighths of a degree (120 a notch);
        // a sideways turn alone is not passed on.
        for (const QPoint delta : {QPoint(0, 120), QPoint(40, 0), QPoint(0, -15)}) {
            // The turn goes in as the angle delta and the pixel delta stays empty. Three events
            // are sent and two log entries expected: the one with x 40 and y 0 leaves no trace,
            // and the small turn of -15 is passed on unrounded.
            QWheelEvent wheel(QPointF(50, 50), h.viewer->mapToGlobal(QPointF(50, 50)), QPoint(), delta, Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(h.viewer, &wheel);
        }
        const std::vector<std::string> expected{"mouseDown 10 20", "mouseDrag 30 40 3", "mouseDrag 31 41 4",
                                                "mouseUp",         "mouseMove 5 6 0",   "keyDown 65",
                                                "keyUp 65",        "keyDown 37",        "keyDown 0",
                                                "keyUp 0",         "mouseWheel 120",    "mouseWheel -15"};
        QCOMPARE(calls.log, expected);

        calls.log.clear();
        h.viewer->resize(250, 150);
        QCOMPARE(calls.log, std::vector<std::string>{"resize 250 150"});
        // A zero side still reaches the view, and a frame is drawn.
        calls.log.clear();
        h.viewer->resize(0, 150);
        QCOMPARE(calls.log, std::vector<std::string>{"resize 0 150"});
    }

    void blocksWithoutViewGetTheEmptyView() {
        Harness h(100, 100);
        // Tags have to match exactly: "DDS " with a space at its end and "#EMGX" with a letter too
        // many get no view, although both begin like a known tag.
        for (const char* tag : {"#EMB", "File", "Material", "MaterialValue", "", "DDS ", "#EMGX"}) {
            h.show(blockOf("x", tag, 0));
            QVERIFY2(!h.viewer->glActive(), tag);
            QCOMPARE(&h.viewer->currentActionable(), &emptyActionable());
            QVERIFY(h.viewer->getActions().empty());
            // Even with nothing to show there is a view object behind the reference, so the viewer
            // can draw and resize without asking first.
            QVERIFY(dynamic_cast<ViewAdapter*>(&h.viewer->currentView()));
            CHECK_PIXEL(h.viewer->grabFrame(), 50, 50, kBackground);
        }
    }

    void meshModelAndAnimationViewsOfMissingFilesDrawNothing() {
        Harness h(100, 100);
        for (const char* tag : {"#EMG", "#EMO", "#EMA"}) {
            // The file cannot be read, yet the view is built, counts as active and offers its
            // actions. The frame shows the background alone, so an empty model is not treated as a
            // failure.
            h.show(blockOf("no such file", tag, 0));
            QVERIFY2(h.viewer->glActive(), tag);
            QVERIFY(!h.viewer->getActions().empty());
            CHECK_PIXEL(h.viewer->grabFrame(), 50, 50, kBackground);
        }
    }

    void selectingTwiceBuildsAFreshView() {
        Calls calls;
        Harness h(100, 100);
        installRecorder(*h.viewer, calls);
        const AssetBlock b = blockOf("x", "TEST", 0);
        h.show(b);
        h.show(b);
        // The same block shown twice is not recognised as such: a second view is built and the
        // first released once. Showing "#EMG" next goes past the recorder's maker, so made would
        // stay at 2 while the second recorder is released too.
        QCOMPARE(calls.made, 2);
        QCOMPARE(calls.releases, 1);
        h.show(blockOf("x", "#EMG", 0));
        QCOMPARE(calls.releases, 2);
    }

    void multipleViewsForwardEverythingInOrder() {
        Calls shared;
        // Both element views write into one log, each with its own tag.
        struct Tagged : RecordingView {
            // Keeps its own reference to the record, because calls_ is private to RecordingView.
            // Both refer to the same object, which is what lets the overrides below touch up the
            // entry that the base has just written.
            Tagged(Calls& c, std::string tag) : RecordingView(c), calls(c), tag(std::move(tag)) {}
            void mouseDown(int x, int y) override {
                RecordingView::mouseDown(x, y);
                // Works on the last entry, so the base call has to come first; otherwise the tag
                // would land on the entry of an earlier call, or on an empty log.
                calls.log.back() += " " + tag;
            }
            void resize(int w, int h) override {
                RecordingView::resize(w, h);
                calls.log.back() += " " + tag;
            }
            Calls& calls;
            std::string tag;
        };
        MultipleViews<RecordingView> views;
        // The container takes ownership of the views and forwards in the order they were added:
        // "first" is heard before "second". Keys and the wheel carry no tag, so they appear as two
        // equal entries in a row.
        views.add(std::make_unique<Tagged>(shared, "first"));
        views.add(std::make_unique<Tagged>(shared, "second"));
        views.resize(10, 20);
        views.mouseDown(1, 2);
        views.create();
        views.release();
        views.render();
        views.keyDown(65);
        views.mouseWheel(-120);
        QCOMPARE(shared.log, (std::vector<std::string>{"resize 10 20 first", "resize 10 20 second", "mouseDown 1 2 first",
                                                       "mouseDown 1 2 second", "keyDown 65", "keyDown 65",
                                                       "mouseWheel -120", "mouseWheel -120"}));
        QCOMPARE(shared.creates, 2);
        QCOMPARE(shared.releases, 2);
        QCOMPARE(shared.renders, 2);
    }

    void shaderViewDescribesTheStream() {
        test::TempDir dir;
        const Bytes good = writePixelShader();
        PixelShaderOptions broken;
        // A stream that is sound up to a missing end token, so its failure comes from the check of
        // the stream and not from unreadable bytes.
        broken.flaw = ShaderFlaw::NoEndToken;
        const Bytes bad = writePixelShader(broken);
        const std::string goodPath = dir.write("good.pso", good);
        const std::string badPath = dir.write("bad.pso", bad);
        Harness h(300, 200);

        h.show(blockOf(goodPath, "Shader", static_cast<int64_t>(good.size())));
        QVERIFY(h.viewer->glActive());
        auto* view = dynamic_cast<ShaderView*>(&h.viewer->currentView());
        QVERIFY(view);
        QVERIFY(view->info().wellFormed);
        QVERIFY(view->created());
        // The expected text is worked out here from the bytes in memory, apart from the view,
        // which read them from the file; a wrong offset or length in the view's reading would make
        // the two differ.
        QCOMPARE(view->text(), describeShader(checkPixelShader(good.data(), good.size()), good.size()));
        auto labels = h.viewer->findChildren<QLabel*>();
        QCOMPARE(labels.size(), qsizetype{1});
        QCOMPARE(labels[0]->text().toStdString(), view->text());
        QVERIFY(labels[0]->text().contains(QStringLiteral("Well formed")));
        QCOMPARE(labels[0]->geometry(), QRect(0, 0, 300, 200));
        CHECK_PIXEL(h.viewer->grabFrame(), 290, 190, kBackground);
        // Called on the view directly, twice in a row, so the second release meets a shader that
        // is already gone. The create() after it must bring the shader back without the block
        // being shown again.
        view->release();
        QVERIFY(!view->created());
        view->release();
        view->create();
        QVERIFY(view->created());

        h.show(blockOf(badPath, "Shader", static_cast<int64_t>(bad.size())));
        view = dynamic_cast<ShaderView*>(&h.viewer->currentView());
        QVERIFY(!view->info().wellFormed);
        // A stream that fails the check is described but not turned into a shader, so release()
        // later has nothing to free.
        QVERIFY(!view->created());
        labels = h.viewer->findChildren<QLabel*>();
        // Still one label: the one of the view before has gone with that view and does not pile up
        // under the new one.
        QCOMPARE(labels.size(), qsizetype{1});
        QVERIFY(labels[0]->text().contains(QStringLiteral("Not well formed")));

        // An empty block and a block longer than its file keep no bytes.
        h.show(blockOf(goodPath, "Shader", 0));
        view = dynamic_cast<ShaderView*>(&h.viewer->currentView());
        QVERIFY(view->bytes().empty());
        // Four bytes more than the file holds, the length of one shader token, so the claimed size
        // stays a multiple of the token size and only the end of the file speaks against it.
        h.show(blockOf(goodPath, "Shader", static_cast<int64_t>(good.size()) + 4));
        view = dynamic_cast<ShaderView*>(&h.viewer->currentView());
        QVERIFY(view->bytes().empty());
        QVERIFY(!view->created());

        h.show(blockOf(goodPath, "#EMG", 0));
        QVERIFY(h.viewer->findChildren<QLabel*>().isEmpty());
    }

    void shaderViewShowsTheDisassembly() {
        test::TempDir dir;
        const Bytes sample = writeShaderTokens(shaderSampleTokens(ShaderSample::Pixel30));
        PixelShaderOptions open;
        open.flaw = ShaderFlaw::NoEndToken;
        const Bytes unended = writePixelShader(open);
        const std::string path = dir.write("sample.pso", sample);
        const std::string openPath = dir.write("open.pso", unended);
        Harness h(400, 300);

        h.show(blockOf(path, "Shader", static_cast<int64_t>(sample.size())));
        auto* view = dynamic_cast<ShaderView*>(&h.viewer->currentView());
        QVERIFY(view);
        QCOMPARE(h.viewer->findChildren<QPlainTextEdit*>().size(), qsizetype{1});
        QPlainTextEdit* panel = view->panel();
        // The cast is needed because QCOMPARE wants both sides of the same type, and
        // parentWidget() returns a QWidget pointer.
        QCOMPARE(panel->parentWidget(), static_cast<QWidget*>(h.viewer));
        QVERIFY(panel->isVisible());
        QVERIFY(panel->isReadOnly());
        // One instruction a line, as disassembleShader gives them.
        QCOMPARE(view->disassembly(), disassembleShader(sample.data(), sample.size()));
        QCOMPARE(panel->toPlainText().toStdString(), view->disassembly());
        const QStringList lines = panel->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(lines[0], QStringLiteral("ps_3_0"));
        QVERIFY(lines.contains(QStringLiteral("//   float4 tint;                     c0     1")));
        QVERIFY(lines.contains(QStringLiteral("texldp r1, v1, s1")));
        QVERIFY(lines.contains(QStringLiteral("(!p0.x) add r2.xy, r1, r0")));
        QVERIFY(lines.contains(QStringLiteral("  add r0, r0, c4[aL]")));
        // A plain text document has one block a line, and the split counts the same way, including
        // the empty piece after a final newline. Equal numbers mean that no instruction runs over
        // into a second block.
        QCOMPARE(panel->document()->blockCount(), lines.size());
        // Under the description's three lines, to the viewer's bottom; the
        // listing is longer than the panel, so it scrolls.
        auto* label = h.viewer->findChild<QLabel*>();
        QCOMPARE(label->text().toStdString(), view->text());
        // The panel starts below the label's text, at least three line heights down, and still in
        // the upper half of the 300 pixels, so the listing keeps the larger share.
        QVERIFY(panel->geometry().top() >= 3 * label->fontMetrics().height());
        QVERIFY(panel->geometry().top() < 150);
        QCOMPARE(panel->geometry().left(), 0);
        // QRect counts its right and bottom edge inclusively: a panel reaching the edges of a 400
        // x 300 viewer ends at 399 and 299, and after the resize to 500 x 350 at 499 and 349.
        QCOMPARE(panel->geometry().right(), 399);
        QCOMPARE(panel->geometry().bottom(), 299);
        QVERIFY(panel->verticalScrollBar()->maximum() > 0);
        h.viewer->resize(500, 350);
        QCOMPARE(panel->geometry().right(), 499);
        QCOMPARE(panel->geometry().bottom(), 349);

        // A stream without its end: what was read, then where it stops.
        h.show(blockOf(openPath, "Shader", static_cast<int64_t>(unended.size())));
        view = dynamic_cast<ShaderView*>(&h.viewer->currentView());
        QVERIFY(view->panel()->toPlainText().endsWith(
            QStringLiteral("mov oC0, r0\n// Stopped: no end token (0x0000FFFF) inside the block\n")));
        QVERIFY(h.viewer->findChild<QLabel*>()->text().contains(QStringLiteral("Not well formed")));
        QCOMPARE(h.viewer->findChildren<QPlainTextEdit*>().size(), qsizetype{1});

        // Other views take the panel away.
        h.show(blockOf(path, "#EMG", 0));
        QVERIFY(h.viewer->findChildren<QPlainTextEdit*>().isEmpty());
    }

    void bcmViewListsTheTablesInThirds_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("little") << 0;
        QTest::newRow("big") << 1;
    }
    void bcmViewListsTheTablesInThirds() {
        QFETCH(int, mode);
        const EndianMode m = mode ? EndianMode::Big : EndianMode::Little;
        test::TempDir dir;
        // The table file is written in the byte order under test and shown with the same mode,
        // unlike the textures, whose bytes do not depend on the mode.
        const Bytes bcm = writeBcm(m, sampleBcm());
        const std::string path = dir.write("moves.bcm", bcm);
        Harness h(600, 400);
        h.show(blockOf(path, "#BCM", static_cast<int64_t>(bcm.size())), m);
        // The view exists but shows its tables in child widgets, so the viewer does not count it
        // as one that draws with GL.
        QVERIFY(!h.viewer->glActive());
        auto* view = dynamic_cast<BCMView*>(&h.viewer->currentView());
        QVERIFY(view);
        // The tables are read a second time straight from the file and turned into listings, which
        // the panels must match. The titles are checked on their own, as an error inside
        // bcmListing() would show on both sides of the comparison above.
        BCMTables expected;
        QVERIFY(readBcmTables(m, path, 0, expected));
        const char* titles[] = {" * SPECIAL MOVES:\n\n", " * NORMAL MOVES:\n\n", " * SUPER MOVES:\n\n"};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(view->panelText(i).toStdString(), bcmListing(expected, i));
            QVERIFY(view->panelText(i).startsWith(QString::fromLatin1(titles[i])));
            QCOMPARE(view->panel(i)->geometry(), QRect(i * 200, 0, 200, 400));
            QVERIFY(view->panel(i)->isVisible());
        }
        // Makes sure that the sample has moves with inputs in its first table; with empty tables
        // the comparisons above would prove little.
        QVERIFY(!expected.tables[0].empty());
        QVERIFY(!expected.tables[0][0].inputs.empty());

        // Thirds of an odd width are truncated.
        h.viewer->resize(601, 300);
        // 601 / 3 is 200 in whole numbers, so the panels start at 0, 200 and 400 as before, and
        // the last pixel column stays uncovered.
        QCOMPARE(view->panel(1)->geometry(), QRect(200, 0, 200, 300));
        QCOMPARE(view->panel(2)->geometry(), QRect(400, 0, 200, 300));

        // The next selection takes the panels away.
        h.show(blockOf(path, "#EMA", 0));
        QVERIFY(h.viewer->findChildren<QScrollArea*>().isEmpty());
    }

    void bcmPanelsKeepTheirTextWhenTheBlockIsNotATable() {
        test::TempDir dir;
        // Six bytes: the tag and two zeros, too short for a table. The block's size agrees with
        // the file, so it is the content that fails and not the length.
        const std::string path = dir.write("cut.bcm", Bytes{'#', 'B', 'C', 'M', 0, 0});
        Harness h(300, 100);
        h.show(blockOf(path, "#BCM", 6));
        auto* view = dynamic_cast<BCMView*>(&h.viewer->currentView());
        QVERIFY(view);
        // The text the panels start out with stays in all three when nothing can be read, so no
        // panel is left half filled.
        for (int i = 0; i < 3; ++i) QCOMPARE(view->panelText(i), QStringLiteral("BCM\nBCM"));
        QVERIFY(!view->load(EndianMode::Little, path, "#EMB", 0, 6));
    }

    void longListingsScroll() {
        BcmDesc desc;
        // Table 1 feeds the middle panel. With 120 moves in 300 pixels a line would have 2.5
        // pixels, so the list cannot fit whatever the font, while the single move in table 0
        // leaves the first panel without a scroll range.
        for (int i = 0; i < 120; ++i) desc.tables[1].push_back({"Normal move " + std::to_string(i), {}, {}});
        desc.tables[0].push_back({"Only", {}, {}});
        test::TempDir dir;
        const Bytes bcm = writeBcm(EndianMode::Little, desc);
        const std::string path = dir.write("long.bcm", bcm);
        Harness h(600, 300);
        h.show(blockOf(path, "#BCM", static_cast<int64_t>(bcm.size())));
        auto* view = dynamic_cast<BCMView*>(&h.viewer->currentView());
        QVERIFY(view);
        // Scroll areas work out their ranges while handling posted layout and resize events, so
        // these are handled before the ranges are read.
        QApplication::processEvents();
        QVERIFY(view->panel(1)->verticalScrollBar()->maximum() > 0);
        QCOMPARE(view->panel(0)->verticalScrollBar()->maximum(), 0);
    }
};

// The generated meta-object code is included after this, below the class, because ViewerTest is
// defined in this source file and not in a header, and the generated code needs the full
// definition.
TAVOX_QT_TEST_MAIN(ViewerTest)
#include "viewer_test.moc"
