// The mesh, model and animation views drawn for real and read back: what
// shows where (the model against the background, textures, wireframe,
// shadows, skeleton lines), the camera's wheel and framing keys, the program
// pairs and their constants, the lifecycle around a lost context, and
// damaged meshes drawing nothing wrong.

#include <cstring>

#include <QKeyEvent>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_3_3_Core>
#include <QWheelEvent>
#include <QtTest>

#include "anim/pose.h"
#include "cli/demo_character.h"
#include "cli/demo_model.h"
#include "commands/commands.h"
#include "render/ema_view.h"
#include "render/emg_view.h"
#include "render/emo_view.h"
#include "render/render_messages.h"
#include "render/shader_manager.h"
#include "scene/shader_programs.h"
#include "render/viewer.h"
#include "support/qt_test_main.h"
#include "support/test_support.h"
#include "support/writer_helpers.h"
#include "writers/anim_samples.h"
#include "writers/containers.h"
#include "writers/model_writers.h"

using namespace tavox;
using namespace tavox::writers;

namespace {

const QColor kBackground(51, 25, 25);

bool isBackground(QColor c) {
    return std::abs(c.red() - 51) <= 3 && std::abs(c.green() - 25) <= 3 && std::abs(c.blue() - 25) <= 3;
}
int brightness(QColor c) { return c.red() + c.green() + c.blue(); }
QString describe(QColor c) { return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue()); }

int countIf(const QImage& image, const std::function<bool(QColor)>& test) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += test(image.pixelColor(x, y)) ? 1 : 0;
    return n;
}
int modelPixels(const QImage& image) { return countIf(image, [](QColor c) { return !isBackground(c); }); }
bool isRed(QColor c) { return c.red() > 200 && c.green() < 40 && c.blue() < 40; }
// The mean red of the 5 x 5 pixels in the middle of a frame.
int middleRed(const QImage& image) {
    int sum = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) sum += image.pixelColor(image.width() / 2 + dx, image.height() / 2 + dy).red();
    return (sum + 12) / 25;
}

// Whether a pixel of a 300 x 300 mask (row by row) is set at (x, y) or next to it.
bool anyNear(const std::vector<bool>& on, int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int xx = x + dx, yy = y + dy;
            if (xx >= 0 && yy >= 0 && xx < 300 && yy < 300 && on[static_cast<size_t>(yy * 300 + xx)]) return true;
        }
    return false;
}

// The smallest rectangle holding every pixel that passes the test (empty for none).
QRect extent(const QImage& image, const std::function<bool(QColor)>& test) {
    QRect r;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (test(image.pixelColor(x, y))) r |= QRect(x, y, 1, 1);
    return r;
}
QString describe(QRect r) {
    return QStringLiteral("%1 x %2 at (%3, %4)").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

// The wheel turned over the viewer by `delta` (120 a notch), as the window system sends it.
void turnWheel(QWidget* viewer, int delta) {
    const QPointF at(viewer->width() / 2.0, viewer->height() / 2.0);
    QWheelEvent e(at, viewer->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewer, &e);
}

// --- Fixtures -------------------------------------------------------------------

EmgVertexDesc vertex(float x, float y, float z, float u, float v) {
    EmgVertexDesc s;
    s.position = {x, y, z};
    s.normal = {0, 0, -1};  // toward the viewer
    s.texCoord = {u, v};
    s.tangent = {1, 0, 0};
    s.colour = 0xFFFFFFFF;
    s.blendIndices = {0, 0, 0, 0};
    s.blendWeights = {1, 0, 0};
    return s;
}

// A rectangle facing the viewer at depth z, wound clockwise as seen from the
// camera (the front faces of the game's meshes).
EmgDesc rect(float x0, float y0, float x1, float y1, float z, uint16_t vertexSize = 64) {
    EmgDesc desc;
    desc.vertexSize = vertexSize;
    desc.vertices = {vertex(x0, y0, z, 0, 1), vertex(x0, y1, z, 0, 0), vertex(x1, y1, z, 1, 0),
                     vertex(x1, y0, z, 1, 1)};
    desc.textureSets = {{0, 1}};
    desc.submeshes.push_back({"face", 0, {0, 1, 2, 0, 2, 3}, {0}, {}});
    return desc;
}

// The vertex bytes of a desc whose size is not one of the known formats:
// position, three floats (by default the normal), then zeros.
EmgDesc opaqueRect(uint16_t vertexSize, const std::array<float, 3>& afterPosition = {0, 0, -1}) {
    EmgDesc desc = rect(-0.3f, -0.3f, 0.3f, 0.3f, 0, 64);
    desc.vertexSize = vertexSize;
    desc.opaqueCount = 4;
    for (const EmgVertexDesc& v : desc.vertices) {
        ByteWriter w(EndianMode::Little);
        for (float f : v.position) w.f32(f);
        for (float f : afterPosition) w.f32(f);
        Bytes bytes = w.take();
        bytes.resize(vertexSize, 0);
        desc.opaqueVertices.insert(desc.opaqueVertices.end(), bytes.begin(), bytes.end());
    }
    desc.vertices.clear();
    return desc;
}

Bytes model(EndianMode mode, const std::vector<EmgDesc>& parts) {
    std::vector<Bytes> blocks;
    for (const EmgDesc& p : parts) blocks.push_back(writeEmg(mode, p));
    return writeEmo(mode, blocks);
}

// A viewer inside a shown window, with a session that lists files as the
// application does.
struct Harness {
    QWidget window;
    Viewer* viewer;
    test::ScriptedInterface ui;
    Session session{ui};
    EndianMode mode;

    explicit Harness(int w = 300, int h = 300, EndianMode m = EndianMode::Little) : mode(m) {
        session.setEndianMode(m);
        window.resize(w, h);
        viewer = new Viewer(&window);
        viewer->setGeometry(0, 0, w, h);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) throw std::runtime_error("window not exposed");
        viewer->grabFrame();
    }
    void open(const std::string& path) {
        if (!session.loadFile(path)) throw std::runtime_error("cannot open " + path);
    }
    // Writes the demo character (model, animations, textures) into `dir`
    // and opens it; its files, the model first, then the animations.
    std::vector<std::string> openCharacter(const test::TempDir& dir) {
        std::vector<std::string> files;
        writeDemoCharacter(dir.path(), mode, files);
        for (const std::string& f : files) open(f);
        return files;
    }
    // The n-th block with this type tag in the file (depth-first), with its parent.
    std::pair<std::shared_ptr<AssetBlock>, std::shared_ptr<AssetBlock>> find(const std::string& path,
                                                                             const std::string& tag, int n = 0) {
        const auto files = session.tree().openFilesMap();
        auto file = files.find(path);
        if (file == files.end()) return {};
        std::pair<std::shared_ptr<AssetBlock>, std::shared_ptr<AssetBlock>> found;
        std::function<void(const std::shared_ptr<AssetBlock>&)> walk = [&](const std::shared_ptr<AssetBlock>& b) {
            for (const auto& c : b->children) {
                if (!c || found.first) continue;
                if (c->typeTag == tag && n-- == 0) {
                    found = {c, b};
                    return;
                }
                walk(c);
            }
        };
        walk(file->second);
        return found;
    }
    bool select(const std::string& path, const std::string& tag, int n = 0) {
        auto [block, parent] = find(path, tag, n);
        if (!block) return false;
        viewer->showBlock(mode, block->path, *block, parent.get(), session.tree().openFilesMap());
        return true;
    }
    QImage frame() { return viewer->grabFrame(); }
    template <typename T>
    T* view() {
        return dynamic_cast<T*>(&viewer->currentView());
    }
    ViewAction* action(size_t i) {
        auto actions = viewer->getActions();
        return i < actions.size() ? actions[i] : nullptr;
    }
};

// A clock the test moves by hand (milliseconds).
struct ManualClock {
    int64_t now = 0;
    PlaybackTimer timer() {
        return PlaybackTimer([this] { return now; }, 1000);
    }
};

// Opens the demo character in `h` and shows its model, with animations
// played by `clock`; null when it does not show so.
EMOView* showCharacter(Harness& h, const test::TempDir& dir, ManualClock& clock) {
    const std::vector<std::string> files = h.openCharacter(dir);
    if (!h.select(files[0], "#EMO")) return nullptr;
    auto* view = h.view<EMOView>();
    if (!view || !view->hasAnimation) return nullptr;
    view->player.timer = clock.timer();
    return view;
}

struct RecordedMessages {
    std::vector<std::pair<std::string, std::string>> shown;  // caption, text
    RecordedMessages() {
        setRenderMessageHandler([this](const std::string& text, const std::string& caption, MessageIcon) {
            shown.emplace_back(caption, text);
        });
    }
    ~RecordedMessages() { setRenderMessageHandler({}); }
};

}  // namespace

class MeshViewsTest : public QObject {
    Q_OBJECT
private slots:
    void meshShowsLitFromTheViewerInTheMiddle_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("little") << 0;
        QTest::newRow("big") << 1;
    }
    void meshShowsLitFromTheViewerInTheMiddle() {
        QFETCH(int, mode);
        const EndianMode m = mode ? EndianMode::Big : EndianMode::Little;
        test::TempDir dir;
        const std::string path = dir.write("wall_01.obj.emo", model(m, {rect(-0.3f, -0.3f, 0.3f, 0.3f, 0)}));
        Harness h(300, 300, m);
        h.open(path);
        QVERIFY(h.select(path, "#EMG"));
        auto* view = h.view<EMGView>();
        QVERIFY(view);
        QVERIFY(h.viewer->glActive());
        // No colour textures: mode 1, "Shd" pressed.
        QCOMPARE(view->shaderManager->mode, RenderMode::AmbientOcclusion);
        QCOMPARE(h.viewer->getActions().size(), size_t{3});
        QCOMPARE(h.action(0)->getCaption(), std::string("W/F"));
        QVERIFY(!h.action(0)->isChecked());
        QVERIFY(h.action(1)->isChecked());
        const QImage f = h.frame();
        // The rectangle (0.6 wide at distance 2, fov 45 degrees) covers the
        // middle 36 % of the view: lit white facing the viewer, the corners
        // the background.
        const QColor middle = f.pixelColor(150, 150);
        QVERIFY2(middle.red() > 180 && std::abs(middle.red() - middle.blue()) < 4, qPrintable(describe(middle)));
        QVERIFY(isBackground(f.pixelColor(5, 5)));
        QVERIFY(isBackground(f.pixelColor(150, 60)));
        QVERIFY(!isBackground(f.pixelColor(150, 100)));
        QVERIFY(!isBackground(f.pixelColor(100, 150)));
        QVERIFY(isBackground(f.pixelColor(60, 150)));
        // The frame stays opaque.
        QCOMPARE(f.pixelColor(150, 150).alpha(), 255);
    }

    // The light depends on which way a face turns, not on how far the
    // camera is: the middle of a square seen straight on and turned by 60
    // degrees reads at three distances (three notches closer, the first
    // frame's 2 units, three notches farther) what it reads in the first
    // frame, 0.79 and 0.56 of white.
    void brightnessHoldsAtEveryDistance_data() {
        QTest::addColumn<int>("yaw");
        QTest::addColumn<int>("expected");
        QTest::newRow("straight on") << 0 << 202;
        QTest::newRow("turned 60 degrees") << 60 << 143;
    }
    void brightnessHoldsAtEveryDistance() {
        QFETCH(int, yaw);
        QFETCH(int, expected);
        test::TempDir dir;
        const std::string path = dir.write("wall_01.obj.emo", model(EndianMode::Little, {rect(-0.3f, -0.3f, 0.3f, 0.3f, 0)}));
        Harness h;
        h.open(path);
        QVERIFY(h.select(path, "#EMG"));
        h.viewer->currentView().mouseDown(0, 0);
        h.viewer->currentView().mouseDrag(yaw, 0, kLeftButton);
        QStringList read;
        for (int notches : {3, -3, -3}) {
            const int red = middleRed(h.frame());
            read << QString::number(red);
            QVERIFY2(std::abs(red - expected) <= 3, qPrintable(read.join(", ")));
            turnWheel(h.viewer, 120 * notches);
        }
    }

    // Every vertex format is lit by how its faces turn toward the viewer, as
    // the 64-byte meshes are, in the mesh view's lit and textured modes: the
    // 40- and 32-byte meshes by their normals, the formats without normals
    // (20 and 48 bytes) by their faces' own. The model view's lit modes
    // light them all.
    void everyVertexFormatIsLitByItsFacing_data() {
        QTest::addColumn<int>("vertexSize");
        QTest::addColumn<int>("yaw");
        QTest::addColumn<int>("expected");
        for (int size : {64, 40, 32, 20, 48}) {
            QTest::addRow("%d bytes, straight on", size) << size << 0 << 202;
            QTest::addRow("%d bytes, turned 60 degrees", size) << size << 60 << 143;
        }
    }
    void everyVertexFormatIsLitByItsFacing() {
        QFETCH(int, vertexSize);
        QFETCH(int, yaw);
        QFETCH(int, expected);
        const auto size = static_cast<uint16_t>(vertexSize);
        // The formats without normals hold other data after the position:
        // here what would be a normal facing away.
        const EmgDesc desc = size == 20 || size == 48 ? opaqueRect(size, {0, 0, 1}) : rect(-0.3f, -0.3f, 0.3f, 0.3f, 0, size);
        test::TempDir dir;
        const std::string path = dir.write("abcd_1.obj.emo", model(EndianMode::Little, {desc}));
        const std::string colours =
            dir.write("abcd_1.col.emz", writeEmz(writeEmb(EndianMode::Little, {{writeDdsSolid(8, 8, 0xFFFFFFFF), "c.dds"}})));
        Harness h;
        h.open(path);
        h.open(colours);
        QVERIFY(h.select(path, "#EMG"));
        h.viewer->currentView().mouseDown(0, 0);
        h.viewer->currentView().mouseDrag(yaw, 0, kLeftButton);
        for (int button : {1, 2}) {  // "Shd", "Tex" (a white texture)
            h.action(static_cast<size_t>(button))->execute();
            const int red = middleRed(h.frame());
            QVERIFY2(std::abs(red - expected) <= 3, qPrintable(QStringLiteral("%1: %2").arg(h.action(static_cast<size_t>(button))->getCaption().c_str()).arg(red)));
        }
        QVERIFY(h.select(path, "#EMO"));
        for (const ListedRenderMode& listed : listedRenderModes()) {
            if (listed.mode == RenderMode::Wireframe) continue;
            h.action(1)->select(listed.name);
            const int red = middleRed(h.frame());
            QVERIFY2(red > 150, qPrintable(QStringLiteral("%1: %2").arg(listed.name).arg(red)));
        }
    }

    void backFacesAreCulledAndWireframeDrawsEdges() {
        test::TempDir dir;
        EmgDesc back = rect(-0.3f, -0.3f, 0.3f, 0.3f, 0);
        back.submeshes[0].indices = {0, 2, 1, 0, 3, 2};  // wound the other way: its back faces the viewer
        const std::string path =
            dir.write("wall_01.obj.emo", model(EndianMode::Little, {rect(-0.3f, -0.3f, 0.3f, 0.3f, 0), back}));
        Harness h;
        h.open(path);
        QVERIFY(h.select(path, "#EMG", 1));
        QCOMPARE(modelPixels(h.frame()), 0);
        QVERIFY(h.select(path, "#EMG", 0));
        const int solid = modelPixels(h.frame());
        QVERIFY(solid > 90 * 90);
        h.action(0)->execute();  // "W/F"
        QVERIFY(h.action(0)->isChecked() && !h.action(1)->isChecked());
        const int wire = modelPixels(h.frame());
        QVERIFY2(wire > 0 && wire * 10 < solid, qPrintable(QStringLiteral("%1 of %2").arg(wire).arg(solid)));
    }

    // The wireframe draws every edge of the triangles that face the viewer
    // as a one-pixel line, whole: an outline too, whose other side faces
    // away (or is missing) and draws nothing. The card: a grid of 2 x 4
    // squares left of x = 0.05 and 2 x 4 more right of it, folded back by 30
    // degrees along it (one mesh, vertices shared).
    void wireframeLinesAreWholeAndOnePixelWide_data() {
        QTest::addColumn<int>("yaw");
        QTest::newRow("seen squarely: the open left border") << 0;
        QTest::newRow("turned 70 degrees: the fold, an outline") << 70;
    }
    void wireframeLinesAreWholeAndOnePixelWide() {
        QFETCH(int, yaw);
        const float xs[5] = {-0.3f, -0.125f, 0.05f, 0.15f, 0.3f};  // the last two along the fold
        const float ys[5] = {0.3f, 0.15f, 0, -0.15f, -0.3f};
        const auto place = [&](int i, int j) {
            if (i <= 2) return Vec3{xs[i], ys[j], 0};
            const float along = xs[i];
            return Vec3{0.05f + along * std::cos(0.5235988f), ys[j], along * std::sin(0.5235988f)};
        };
        EmgDesc desc = rect(0, 0, 1, 1, 0);
        desc.vertices.clear();
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j) {
                const Vec3 p = place(i, j);
                desc.vertices.push_back(vertex(p.x, p.y, p.z, 0, 0));
            }
        auto& indices = desc.submeshes[0].indices;
        indices.clear();
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                // Wound as rect() winds its squares: bottom-left, top-left, top-right, bottom-right.
                const auto v = [](int ii, int jj) { return static_cast<uint16_t>(ii * 5 + jj); };
                indices.insert(indices.end(), {v(i, j + 1), v(i, j), v(i + 1, j), v(i, j + 1), v(i + 1, j), v(i + 1, j + 1)});
            }
        test::TempDir dir;
        const std::string path = dir.write("card_01.obj.emo", model(EndianMode::Little, {desc}));
        Harness h;
        h.open(path);
        QVERIFY(h.select(path, "#EMG"));
        h.action(0)->execute();  // "W/F"
        h.viewer->currentView().mouseDown(0, 0);
        h.viewer->currentView().mouseDrag(yaw, 0, kLeftButton);
        const QImage f = h.frame();
        const auto lit = [&](int x, int y) { return x >= 0 && x < 300 && !isBackground(f.pixelColor(x, y)); };
        const OrbitCamera& camera = h.view<EMGView>()->camera;
        const Matrix4 toClip = camera.viewMatrix() * camera.projectionMatrix();
        const auto screen = [&](const Vec3& p) {
            const Vec3 c = transformPoint(p, toClip);
            return std::pair<float, float>{(c.x + 1) * 150, (1 - c.y) * 150};
        };
        // The line through the vertices at column i: in the middle of each
        // of its four pieces (clear of the diagonals that meet it at the
        // vertices), one pixel per row within two of where it runs, and
        // nothing right of it once the folded squares face away.
        const int column = yaw == 0 ? 0 : 2;
        for (int j = 0; j < 4; ++j) {
            const auto [x0, y0] = screen(place(column, j));
            const auto [x1, y1] = screen(place(column, j + 1));
            for (int y = static_cast<int>(y0 + 0.3f * (y1 - y0)); y <= static_cast<int>(y0 + 0.7f * (y1 - y0)); ++y) {
                const int x = static_cast<int>(std::lround(x0 + (x1 - x0) * (y + 0.5f - y0) / (y1 - y0)));
                int n = 0;
                for (int dx = -2; dx <= 2; ++dx) n += lit(x + dx, y) ? 1 : 0;
                QVERIFY2(n == 1, qPrintable(QStringLiteral("row %1: %2 pixels near column %3").arg(y).arg(n).arg(x)));
                if (yaw != 0)
                    for (int xx = x + 3; xx < 300; ++xx) QVERIFY2(!lit(xx, y), qPrintable(QStringLiteral("%1, %2").arg(xx).arg(y)));
            }
        }
    }

    void cameraDragsTurnAndMoveTheMesh() {
        test::TempDir dir;
        const std::string path = dir.write("wall_01.obj.emo", model(EndianMode::Little, {rect(-0.3f, -0.3f, 0.3f, 0.3f, 0)}));
        Harness h;
        h.open(path);
        QVERIFY(h.select(path, "#EMG"));
        const int before = modelPixels(h.frame());
        // Right button, pointer down 1000 pixels: one unit farther away.
        h.viewer->currentView().mouseDown(10, 10);
        h.viewer->currentView().mouseDrag(10, 1010, kRightButton);
        const int farther = modelPixels(h.frame());
        QVERIFY2(farther * 2 < before, qPrintable(QStringLiteral("%1 then %2").arg(before).arg(farther)));
        QCOMPARE(h.view<EMGView>()->camera.distance, 3.0f);
        // Left button, 90 pixels across: the rectangle turns edge-on.
        h.viewer->currentView().mouseDown(0, 0);
        h.viewer->currentView().mouseDrag(90, 0, kLeftButton);
        QCOMPARE(h.view<EMGView>()->camera.yaw, -90.0f);
        QVERIFY(modelPixels(h.frame()) < farther / 10);
    }

    // The wheel zooms; F frames the mesh (a small square far off the
    // origin) so that it fills the middle of the view whatever the view's
    // shape, keeping the turn; Home frames it seen from the front.
    void wheelAndFramingKeysMoveTheCamera_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("square") << 300 << 300;
        QTest::newRow("wide") << 400 << 200;
        QTest::newRow("tall") << 200 << 400;
    }
    void wheelAndFramingKeysMoveTheCamera() {
        QFETCH(int, width);
        QFETCH(int, height);
        test::TempDir dir;
        const std::string path = dir.write("chip_01.obj.emo", model(EndianMode::Little, {rect(0.15f, 0.1f, 0.35f, 0.3f, 0.3f)}));
        Harness h(width, height);
        h.open(path);
        QVERIFY(h.select(path, "#EMG"));
        const OrbitCamera& camera = h.view<EMGView>()->camera;
        const int first = modelPixels(h.frame());
        QVERIFY(first > 0);

        turnWheel(h.viewer, 120);  // a notch forward: 1.2 times closer
        QCOMPARE(camera.distance, 2 / 1.2f);
        const int closer = modelPixels(h.frame());
        turnWheel(h.viewer, -60);  // half a notch back (a high-resolution wheel)
        turnWheel(h.viewer, -300);
        QVERIFY(std::abs(camera.distance - 2 * 1.2f * 1.2f) < 1e-5f);
        const int farther = modelPixels(h.frame());
        // Seen 2.3, 1.97 and 3.18 units away.
        QVERIFY2(closer > first * 5 / 4 && farther * 3 < first * 2,
                 qPrintable(QStringLiteral("%1, closer %2, farther %3").arg(first).arg(closer).arg(farther)));

        // Turned a little, then framed: the square, seen obliquely, fills
        // the middle of the narrower side and stays clear of the edges.
        h.viewer->currentView().mouseDown(0, 0);
        h.viewer->currentView().mouseDrag(20, 0, kLeftButton);
        QTest::keyClick(h.viewer, Qt::Key_F);
        QCOMPARE(camera.yaw, -20.0f);
        const QRect framed = extent(h.frame(), [](QColor c) { return !isBackground(c); });
        const int side = std::min(width, height);
        QVERIFY2(framed.height() > side / 2 && framed.width() > side * 4 / 10 && framed.left() > 2 &&
                     framed.top() > 2 && framed.right() < width - 3 && framed.bottom() < height - 3 &&
                     std::abs(framed.center().x() - width / 2) < side / 20 &&
                     std::abs(framed.center().y() - height / 2) < side / 20,
                 qPrintable(describe(framed)));

        // Home: from the front, the square inscribed in the circle that
        // the sphere grazes (half-angle a across the narrower side): cos(a)
        // / sqrt(2) of that side, 65 % for the vertical pi / 8 and 69 % in
        // the tall view.
        QTest::keyClick(h.viewer, Qt::Key_Home);
        QCOMPARE(camera.yaw, 0.0f);
        QCOMPARE(camera.pitch, 0.0f);
        const QImage front = h.frame();
        const QRect square = extent(front, [](QColor c) { return !isBackground(c); });
        const double half = width < height ? std::atan(std::tan(M_PI / 8) * width / height) : M_PI / 8;
        const int expected = static_cast<int>(std::lround(side * std::cos(half) / std::sqrt(2.0)));
        QVERIFY2(std::abs(square.width() - expected) <= 3 && std::abs(square.height() - expected) <= 3 &&
                     std::abs(square.center().x() - width / 2) <= 2 && std::abs(square.center().y() - height / 2) <= 2,
                 qPrintable(describe(square) + QStringLiteral(", expected %1 square").arg(expected)));
        // Framing again changes nothing.
        QTest::keyClick(h.viewer, Qt::Key_F);
        QCOMPARE(h.frame(), front);
    }

    // F frames the model in its bind pose and the animation's skeleton: the
    // demo character, too large for the first frame, then shows whole.
    void framingKeyFramesTheModelAndTheSkeleton_data() {
        QTest::addColumn<QString>("tag");
        QTest::newRow("model") << "#EMO";
        QTest::newRow("animation") << "#EMA";
    }
    void framingKeyFramesTheModelAndTheSkeleton() {
        QFETCH(QString, tag);
        test::TempDir dir;
        Harness h(300, 300);
        const std::vector<std::string> files = h.openCharacter(dir);
        QVERIFY(h.select(tag == "#EMO" ? files[0] : files[1], tag.toStdString()));
        const auto shown = [](QColor c) { return !isBackground(c); };
        const QRect first = extent(h.frame(), shown);
        QVERIFY2(first.top() == 0 || first.bottom() == 299, qPrintable(describe(first)));
        QTest::keyClick(h.viewer, Qt::Key_F);
        const QRect framed = extent(h.frame(), shown);
        QVERIFY2(framed.top() > 0 && framed.bottom() < 299 && framed.left() > 0 && framed.right() < 299 &&
                     std::max(framed.width(), framed.height()) > 150,
                 qPrintable(describe(framed)));
    }

    void textureCompanionChoosesTheTexturedMode() {
        test::TempDir dir;
        const std::string path = dir.write("abcd_1.obj.emo", model(EndianMode::Little, {rect(-0.3f, -0.3f, 0.3f, 0.3f, 0)}));
        // Paths compare lower-cased: the upper-case compressed companion is found.
        const std::string colours =
            dir.write("ABCD_1.COL.EMZ", writeEmz(writeEmb(EndianMode::Little, {{writeDdsSolid(8, 8, 0xFFE04010), "c.dds"}})));
        Harness h;
        h.open(path);
        h.open(colours);
        QVERIFY(h.select(path, "#EMG"));
        QCOMPARE(h.view<EMGView>()->shaderManager->mode, RenderMode::Texture);
        QVERIFY(h.action(2)->isChecked());
        QCOMPARE(h.view<EMGView>()->renderer.colorTextures.size(), size_t{1});
        const QColor textured = h.frame().pixelColor(150, 150);
        // The texture times the light (about 0.8 facing the viewer).
        QVERIFY2(textured.red() > 150 && textured.green() > 35 && textured.green() < 70 && textured.blue() < 25,
                 qPrintable(describe(textured)));
        h.action(1)->execute();  // "Shd": the texture goes
        const QColor plain = h.frame().pixelColor(150, 150);
        QVERIFY2(std::abs(plain.red() - plain.blue()) < 4, qPrintable(describe(plain)));
    }

    void programPairsByModeAndVertexSize() {
        Harness h;
        QOpenGLFunctions_3_3_Core* gl = h.viewer->device()->gl();
        h.viewer->makeCurrent();
        ShaderManager manager(h.viewer->device());
        manager.create();
        OrbitCamera camera;
        for (int mode = 0; mode < 8; ++mode)
            for (uint32_t size : {64u, 40u, 32u, 12u}) {
                manager.mode = static_cast<RenderMode>(mode);
                gl->glUseProgram(0);
                Shader* s = manager.prepare(camera, size, 300, 300, nullptr, nullptr);
                GLint bound = 0;
                gl->glGetIntegerv(GL_CURRENT_PROGRAM, &bound);
                GLint fill[2] = {0, 0};
                gl->glGetIntegerv(GL_POLYGON_MODE, fill);
                // The wireframe is drawn from filled triangles (only their edges' pixels) and lines.
                QCOMPARE(fill[0], GL_FILL);
                if (mode == 7) {
                    QVERIFY(!s);
                    QCOMPARE(bound, 0);  // mode 7 binds nothing
                    continue;
                }
                const ProgramPair pair = *programPairFor(manager.mode, size);
                QCOMPARE(s, mode == 0 ? &manager.wireframeShader(pair) : &manager.shader(pair));
                QCOMPARE(s->drawsWireframe(), mode == 0);
                QVERIFY(s->program() != 0);
                QCOMPARE(static_cast<unsigned>(bound), s->program());
            }
        QVERIFY(programPairFor(RenderMode::Wireframe, 64) == ProgramPair::VertexColourLit);
        QVERIFY(programPairFor(RenderMode::NormalMapping, 40) == ProgramPair::TwoBoneFacing);
        QVERIFY(programPairFor(RenderMode::Texture, 32) == ProgramPair::TwoBoneTextured);

        // Samplers by name: a name the pixel program lacks has no stage.
        const struct {
            int pair;
            bool colour, bump, shadow;
        } samplers[] = {{0, true, false, false}, {1, false, false, false}, {2, true, true, false},
                        {3, true, true, false},  {4, true, true, false},   {5, true, true, true},
                        {6, true, false, false}, {7, false, false, false}};
        for (const auto& row : samplers) {
            Shader& s = manager.shader(static_cast<ProgramPair>(row.pair));
            QCOMPARE(s.samplerStage("ambiantTexture") >= 0, row.colour);
            QCOMPARE(s.samplerStage("bumpTexture") >= 0, row.bump);
            QCOMPARE(s.samplerStage("ShadowMapSampler") >= 0, row.shadow);
            QCOMPARE(s.samplerStage("JitterSampler") >= 0, row.shadow);
            QCOMPARE(s.samplerStage("worldViewProj"), -1);  // not a sampler
            QVERIFY(s.uniformLocation("worldViewProj") >= 0);
            // Every pair turns its normals into the view by it.
            QVERIFY(s.uniformLocation("worldInverseTransposeMatrix") >= 0);
            // Bones: 24 matrices, 48 in pair 3; slots past the array are skipped.
            const int slotCount = row.pair == 3 ? 48 : 24;
            QCOMPARE(s.boneSlots(), slotCount);
            s.render();
            const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            QVERIFY(s.setBone(slotCount - 1, identity));
            QVERIFY(!s.setBone(slotCount, identity));
            QVERIFY(!s.setBone(-1, identity));
        }
        Shader& shadowed = manager.shader(ProgramPair::ShadowedInk);
        for (const char* name : {"Resolution", "TexTransform", "FilterSize", "JitterScale"})
            QVERIFY2(shadowed.uniformLocation(name) >= 0, name);

        // worldViewProj is the camera's view times projection (times the world when given).
        manager.mode = RenderMode::AmbientOcclusion;
        camera.yaw = 30;
        const Matrix4 world = Matrix4::translation({0.5f, 0, 0});
        Shader* s = manager.prepare(camera, 64, 300, 300, nullptr, &world);
        float got[16];
        gl->glGetUniformfv(s->program(), s->uniformLocation("worldViewProj"), got);
        const Matrix4 expected = world * camera.viewMatrix() * camera.projectionMatrix();
        for (int i = 0; i < 16; ++i) QVERIFY(std::abs(got[i] - expected.data()[i]) < 1e-5f);
        // Creating again changes nothing; releasing twice is harmless.
        const unsigned program = manager.shader(ProgramPair::TexturedLit).program();
        manager.create();
        QCOMPARE(manager.shader(ProgramPair::TexturedLit).program(), program);
        manager.release();
        manager.release();
        QCOMPARE(manager.shader(ProgramPair::TexturedLit).program(), 0u);
        h.viewer->doneCurrent();
    }

    void compileFailuresAreReportedAndLogged() {
        test::TempDir dir;
        RecordedMessages messages;
        const std::string saved = Shader::errorLogPath();
        Shader::errorLogPath() = dir.file("err.txt");
        Harness h;
        h.viewer->makeCurrent();
        Shader badVertex(h.viewer->device(), "#version 330 core\nvoid main() { nonsense; }\n",
                         meshProgramTexts(ProgramPair::VertexColourLit).pixel, VertexDeclaration::V64);
        badVertex.create();
        QCOMPARE(badVertex.program(), 0u);
        QCOMPARE(messages.shown.size(), size_t{1});
        QCOMPARE(messages.shown[0].first, std::string("Vertex Shader Compile Error"));
        QVERIFY(!messages.shown[0].second.empty());
        const Bytes log = readFile(dir.file("err.txt"));
        QCOMPARE(std::string(log.begin(), log.end()), messages.shown[0].second + "\n");

        Shader badPixel(h.viewer->device(), meshProgramTexts(ProgramPair::VertexColourLit).vertex, "#version 330 core\nout vec4 c; void main() { c = oops; }\n",
                        VertexDeclaration::V64);
        badPixel.create();
        QCOMPARE(badPixel.program(), 0u);
        QCOMPARE(messages.shown.size(), size_t{2});
        QCOMPARE(messages.shown[1].first, std::string("Pixel Shader Compile Error"));
        // Binding a failed pair binds no program.
        badPixel.render();
        GLint bound = -1;
        h.viewer->device()->gl()->glGetIntegerv(GL_CURRENT_PROGRAM, &bound);
        QCOMPARE(bound, 0);
        h.viewer->doneCurrent();
        Shader::errorLogPath() = saved;
    }

    void shadowedModeDarkensWhereTheCasterShades() {
        test::TempDir dir;
        // A wall behind the origin and, in the shadow-caster file only, a
        // small card between it and the light (which sits a unit above the camera).
        const std::string path = dir.write("abcd_1.obj.emo", model(EndianMode::Little, {rect(-1, -1, 1, 1, 0.5f)}));
        const std::string caster =
            dir.write("abcd_1.shd.emo", model(EndianMode::Little, {rect(-0.2f, 0.1f, 0.2f, 0.5f, -0.5f)}));
        Harness h;
        h.open(path);
        h.open(caster);
        QVERIFY(h.select(path, "#EMO"));
        auto* view = h.view<EMOView>();
        QVERIFY(view);
        QCOMPARE(view->shadowCasters.size(), size_t{1});
        QCOMPARE(h.action(1)->getCaption(), std::string("Render Mode"));
        h.action(1)->select("Ink shader + Texture + Normal map");
        const QImage ink = h.frame();
        h.action(1)->select("Shadowed + Ink shader + Texture + Normal map");
        QCOMPARE(h.action(1)->getCurrentChoice(), std::string("Shadowed + Ink shader + Texture + Normal map"));
        const QImage shadowed = h.frame();
        // The card is not part of the model: it shows only as its shadow,
        // below it on the wall, down to 0.4 of the light.
        const QColor inShadow = shadowed.pixelColor(150, 174), lit = shadowed.pixelColor(150, 63);
        QVERIFY2(brightness(inShadow) * 10 < brightness(ink.pixelColor(150, 174)) * 5,
                 qPrintable(describe(inShadow) + " vs " + describe(ink.pixelColor(150, 174))));
        QVERIFY2(std::abs(brightness(lit) - brightness(ink.pixelColor(150, 63))) < 12,
                 qPrintable(describe(lit) + " vs " + describe(ink.pixelColor(150, 63))));
        QVERIFY(std::abs(brightness(shadowed.pixelColor(30, 250)) - brightness(ink.pixelColor(30, 250))) < 12);
        // The pass restores the frame's own framebuffer and viewport: a
        // second frame is the same, and the frame is whole.
        QCOMPARE(h.frame(), shadowed);
        QVERIFY(!isBackground(shadowed.pixelColor(10, 150)) && !isBackground(shadowed.pixelColor(290, 150)));

        // Without a caster the shadowed mode is the ink mode.
        const std::string alone = dir.write("wxyz_1.obj.emo", model(EndianMode::Little, {rect(-1, -1, 1, 1, 0.5f)}));
        h.open(alone);
        QVERIFY(h.select(alone, "#EMO"));
        h.action(1)->select("Shadowed + Ink shader + Texture + Normal map");
        QVERIFY(std::abs(brightness(h.frame().pixelColor(150, 174)) - brightness(ink.pixelColor(150, 174))) < 12);
    }

    // A model that is its own shadow caster (as the game's are) is not
    // speckled where it faces the light: its soft-shadow lookups reach
    // around the pixel, and there the surface is compared with itself, not
    // with the pixel's depth. A wall turned 35 degrees about the upright and
    // tipped back 20 (turned to the light, a unit above the camera): no
    // pixel reads darker in the shadowed mode than in the ink mode.
    void shadowedModeHasNoSpeckleWhereTheModelFacesTheLight_data() {
        QTest::addColumn<int>("turn");
        QTest::addColumn<int>("tip");
        QTest::addColumn<float>("depth");
        for (int turn : {-35, 0, 35})
            for (int tip : {-20, 0, 20})
                for (float depth : {-0.2f, 0.5f})
                    QTest::addRow("turned %d, tipped %d, at %g", turn, tip, double(depth)) << turn << tip << depth;
    }
    void shadowedModeHasNoSpeckleWhereTheModelFacesTheLight() {
        QFETCH(int, turn);
        QFETCH(int, tip);
        QFETCH(float, depth);
        const float a = static_cast<float>(turn) * 0.017453292f, b = static_cast<float>(tip) * 0.017453292f;
        EmgDesc wall = rect(-0.5f, -0.4f, 0.5f, 0.4f, 0);
        for (EmgVertexDesc& v : wall.vertices) {
            const float x = v.position[0], y = v.position[1];
            // Turned about the upright, then tipped back about x.
            v.position = {x * std::cos(a), y * std::cos(b), depth + x * std::sin(a) + y * std::sin(b)};
        }
        test::TempDir dir;
        const std::string path = dir.write("abcd_1.obj.emo", model(EndianMode::Little, {wall}));
        const std::string caster = dir.write("abcd_1.shd.emo", model(EndianMode::Little, {wall}));
        Harness h;
        h.open(path);
        h.open(caster);
        QVERIFY(h.select(path, "#EMO"));
        h.action(1)->select("Ink shader + Texture + Normal map");
        const QImage ink = h.frame();
        h.action(1)->select("Shadowed + Ink shader + Texture + Normal map");
        const QImage shadowed = h.frame();
        if (qEnvironmentVariableIsSet("TAVOX_DUMP")) shadowed.save("/tmp/dump_speckle.png");
        int speckled = 0, shown = 0;
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 300; ++x) {
                const QColor a = ink.pixelColor(x, y);
                if (isBackground(a)) continue;
                ++shown;
                speckled += brightness(shadowed.pixelColor(x, y)) + 12 < brightness(a) ? 1 : 0;
            }
        QVERIFY2(shown > 100 * 100 && speckled == 0,
                 qPrintable(QStringLiteral("%1 of %2 pixels speckled").arg(speckled).arg(shown)));
    }

    void releaseThenCreateGivesTheSameFrame() {
        test::TempDir dir;
        const std::string path = dir.write("abcd_1.obj.emo", model(EndianMode::Little, {rect(-1, -1, 1, 1, 0.5f)}));
        const std::string caster =
            dir.write("abcd_1.shd.emo", model(EndianMode::Little, {rect(-0.2f, 0.1f, 0.2f, 0.5f, -0.5f)}));
        const std::string colours =
            dir.write("abcd_1.col.emb", writeEmb(EndianMode::Little, {{writeDdsSolid(4, 4, 0xFF40C040), "c.dds"}}));
        Harness h;
        h.open(path);
        h.open(caster);
        h.open(colours);
        for (const char* tag : {"#EMO", "#EMG"}) {
            QVERIFY(h.select(path, tag));
            if (std::string(tag) == "#EMO") {
                h.action(1)->select("Shadowed + Ink shader + Texture + Normal map");
                h.action(0)->execute();  // "Skl" (no bones: nothing more to draw)
            }
            const QImage before = h.frame();
            h.viewer->releaseResources();
            h.viewer->releaseResources();
            h.viewer->createResources();
            QCOMPARE(h.frame(), before);
        }
    }

    void modelFindsItsCompanionsAndOffersItsActions() {
        test::TempDir dir;
        const std::string path = dir.write("abcd_1.obj.emo", model(EndianMode::Little, {rect(-0.3f, -0.3f, 0.3f, 0.3f, 0)}));
        Harness h;
        h.open(path);
        h.open(dir.write("ABCD_1_X.COL.EMB", writeEmb(EndianMode::Little, {{writeDdsSolid(4, 4, 0xFF2040E0), "c.dds"}})));
        h.open(dir.write("abcd_1.nml.emb", writeEmb(EndianMode::Little, {{writeDdsSolid(4, 4, 0xFF8080FF), "n.dds"}})));
        h.open(dir.write("abcd.obj.ema", writeDancerEma(EndianMode::Little)));
        QVERIFY(h.select(path, "#EMO"));
        auto* view = h.view<EMOView>();
        QCOMPARE(view->colorTextures.size(), size_t{1});
        QCOMPARE(view->normalTextures.size(), size_t{1});
        QVERIFY(view->hasAnimation);
        auto actions = h.viewer->getActions();
        QCOMPARE(actions.size(), size_t{6});  // with the transport: play/pause, frame slider, readout
        QCOMPARE(actions[0]->getCaption(), std::string("Skl"));
        QCOMPARE(actions[0]->getBitmapId(), 10001);
        QVERIFY(actions[0]->isToggle() && !actions[0]->isChecked());
        QCOMPARE(actions[1]->getChoices().size(), size_t{7});
        QCOMPARE(actions[1]->getCurrentChoice(), std::string("Ambiant Occlusion"));
        QCOMPARE(actions[2]->getCaption(), std::string("Animation"));
        QCOMPARE(actions[2]->getChoices(), (std::vector<std::string>{"Ref. pose", "walk", "wave", "kick"}));
        QCOMPARE(actions[2]->getCurrentChoice(), std::string("Ref. pose"));
        // A name not in the list gives mode 0; mode 7 has no name.
        actions[1]->select("no such mode");
        QCOMPARE(view->shaderManager.mode, RenderMode::Wireframe);
        view->shaderManager.mode = RenderMode::NoPrograms;
        QCOMPARE(actions[1]->getCurrentChoice(), std::string());
        view->shaderManager.mode = RenderMode::Texture;
        // Textured with the companion's blue.
        const QColor c = h.frame().pixelColor(150, 150);
        QVERIFY2(c.blue() > 150 && c.red() < 60, qPrintable(describe(c)));
    }

    void modelDrawsEveryPartWithTheFirstPartsPrograms() {
        test::TempDir dir;
        // A 40-byte part drawn after a 64-byte one uses the 64-byte programs
        // (in "Normal mapping", lit by the normal map: fully straight on);
        // first, it gets the 40-byte ones (lit by the facing alone).
        const EmgDesc left = rect(-0.6f, -0.2f, -0.2f, 0.2f, 0, 64), right = rect(0.2f, -0.2f, 0.6f, 0.2f, 0, 40);
        const std::string mixed = dir.write("mixed_1.obj.emo", model(EndianMode::Little, {left, right}));
        const std::string swapped = dir.write("swapd_1.obj.emo", model(EndianMode::Little, {right, left}));
        Harness h;
        h.open(mixed);
        h.open(swapped);
        QVERIFY(h.select(mixed, "#EMO"));
        h.action(1)->select("Normal mapping");
        const QImage a = h.frame();
        QVERIFY(h.select(swapped, "#EMO"));
        h.action(1)->select("Normal mapping");
        const QImage b = h.frame();
        QVERIFY(!isBackground(a.pixelColor(215, 150)) && !isBackground(b.pixelColor(215, 150)));
        QVERIFY2(std::abs(brightness(a.pixelColor(215, 150)) - brightness(b.pixelColor(215, 150))) > 30,
                 qPrintable(describe(a.pixelColor(215, 150)) + " vs " + describe(b.pixelColor(215, 150))));
        // In each model both parts draw with one pair: same light on both.
        QVERIFY(std::abs(brightness(a.pixelColor(85, 150)) - brightness(a.pixelColor(215, 150))) < 12);
        QVERIFY(std::abs(brightness(b.pixelColor(85, 150)) - brightness(b.pixelColor(215, 150))) < 12);
    }

    void animatedModelAndSkeletonMoveWithTheClock() {
        test::TempDir dir;
        Harness h(300, 300);
        ManualClock clock;
        auto* view = showCharacter(h, dir, clock);
        QVERIFY(view);
        QCOMPARE(view->model.parts.size(), size_t{3});
        // Back off so the whole figure shows.
        view->mouseDown(0, 0);
        view->mouseDrag(0, 1500, kRightButton);

        const QImage bind = h.frame();
        QVERIFY(modelPixels(bind) > 2000);
        QVERIFY(!h.viewer->playbackScheduled());  // the bind pose does not play
        // The skeleton, red, over the model.
        h.action(0)->execute();
        const QImage bones = h.frame();
        const int redBind = countIf(bones, isRed);
        QVERIFY(redBind > 50);
        QCOMPARE(view->bindLines.lineCount(), static_cast<uint32_t>(view->model.skeleton.bones.size()));
        QVERIFY(view->bindLines.drawnCount() < view->bindLines.lineCount());  // roots draw no line

        h.action(2)->select("walk");
        QCOMPARE(h.action(2)->getCurrentChoice(), std::string("walk"));
        QVERIFY(!view->model.parts[0]->boneMatrices.empty());  // posed at once
        clock.now = 200;
        const QImage early = h.frame();
        QVERIFY(h.viewer->playbackScheduled());  // playing: the next frame is on its way
        clock.now = 700;
        const QImage late = h.frame();
        QVERIFY(early != late);
        QVERIFY(countIf(late, isRed) > 50);
        // The same time gives the same picture.
        clock.now = 200;
        QCOMPARE(h.frame(), early);
        // Back to the bind pose: the bones go and the picture is the first one.
        h.action(2)->select("Ref. pose");
        QVERIFY(view->model.parts[0]->boneMatrices.empty());
        h.action(0)->execute();
        QCOMPARE(h.frame(), bind);
    }

    void animationViewPlaysTheSkeleton() {
        test::TempDir dir;
        const std::string path = dir.write("dancer.obj.ema", writeDancerEma(EndianMode::Big));
        Harness h(300, 300, EndianMode::Big);
        h.open(path);
        QVERIFY(h.select(path, "#EMA"));
        auto* view = h.view<EMAView>();
        QVERIFY(view);
        ManualClock clock;
        view->player.timer = clock.timer();
        QCOMPARE(h.viewer->getActions().size(), size_t{4});  // "Animation" and the transport
        ViewAction* animation = h.action(0);
        QCOMPARE(animation->getCaption(), std::string("Animation"));
        QCOMPARE(animation->getCurrentChoice(), std::string("Ref. pose"));
        const uint32_t bones = view->player.set.skeleton.boneCount();
        QCOMPARE(view->lines.lineCount(), bones);
        uint32_t roots = 0;
        for (uint32_t b = 0; b < bones; ++b) roots += view->player.set.skeleton.parentOf(static_cast<uint16_t>(b)) == kNoBone;
        QCOMPARE(view->lines.drawnCount(), bones - roots);

        view->mouseDown(0, 0);
        view->mouseDrag(0, 1000, kRightButton);
        const QImage rest = h.frame();
        const int red = countIf(rest, isRed);
        QVERIFY(red > 50);
        QCOMPARE(countIf(rest, [](QColor c) { return !isBackground(c) && !isRed(c); }) < red / 4, true);

        animation->select("walk");  // the legs, in view, step
        clock.now = 300;
        const QImage a = h.frame();
        clock.now = 900;
        const QImage b = h.frame();
        QVERIFY(a != b);
        // After a lost context the lines come back (posed by the next frame).
        h.viewer->releaseResources();
        h.viewer->createResources();
        QCOMPARE(h.frame(), b);
    }

    // The transport of the animation view, worked through the viewer's own
    // key events: the readout and the slider follow playback, Left and
    // Right step (pausing, wrapping), Space plays on when let go.
    void animationTransportStepsPausesAndPlays() {
        test::TempDir dir;
        const std::string path = dir.write("dancer.obj.ema", writeDancerEma(EndianMode::Little));
        Harness h(300, 300);
        h.open(path);
        QVERIFY(h.select(path, "#EMA"));
        auto* view = h.view<EMAView>();
        ManualClock clock;
        view->player.timer = clock.timer();
        ViewAction *animation = h.action(0), *play = h.action(1), *slider = h.action(2), *readout = h.action(3);
        QVERIFY(slider->isSlider() && readout->isLabel() && !play->isToggle());
        auto reads = [&](const char* text) { return readout->getCaption() == text; };

        // "Ref. pose": nothing to move.
        for (ViewAction* a : {play, slider, readout}) QVERIFY(!a->isEnabled());
        QVERIFY(reads("0 / 0"));
        QTest::keyClick(h.viewer, Qt::Key_Right);
        QTest::keyClick(h.viewer, Qt::Key_Space);
        QVERIFY(reads("0 / 0"));
        QVERIFY(!view->player.paused());

        animation->select("walk");  // 40 frames
        for (ViewAction* a : {play, slider, readout}) QVERIFY(a->isEnabled());
        QCOMPARE(slider->getMaximum(), 39);
        QCOMPARE(play->getCaption(), std::string("Pause"));
        QCOMPARE(play->getBitmapId(), 10003);
        view->mouseDown(0, 0);
        view->mouseDrag(0, 1000, kRightButton);
        clock.now = 400;  // frame 10
        const QImage at10 = h.frame();
        QVERIFY(reads("10 / 40"));
        QCOMPARE(slider->getValue(), 10);
        QVERIFY(h.viewer->playbackScheduled());

        QTest::keyClick(h.viewer, Qt::Key_Right);
        QVERIFY(reads("11 / 40"));
        QVERIFY(view->player.paused());
        QCOMPARE(play->getCaption(), std::string("Play"));
        QCOMPARE(play->getBitmapId(), 10002);
        const QImage at11 = h.frame();
        QVERIFY(at11 != at10);
        QVERIFY(!h.viewer->playbackScheduled());  // paused: no frames by themselves
        clock.now = 5000;
        QCOMPARE(h.frame(), at11);  // the clock runs on, the picture stays
        QTest::keyClick(h.viewer, Qt::Key_Left);
        QTest::keyClick(h.viewer, Qt::Key_Left);
        QVERIFY(reads("9 / 40"));

        // Both ends wrap.
        slider->setValue(0);
        QVERIFY(reads("0 / 40"));
        QTest::keyClick(h.viewer, Qt::Key_Left);
        QVERIFY(reads("39 / 40"));
        QTest::keyClick(h.viewer, Qt::Key_Right);
        QVERIFY(reads("0 / 40"));
        // The slider shows the frame it is set to, kept inside the animation.
        slider->setValue(10);
        QCOMPARE(h.frame(), at10);
        slider->setValue(99);
        QVERIFY(reads("39 / 40"));
        slider->setValue(-3);
        QVERIFY(reads("0 / 40"));

        // Space plays on from the frame shown when it is let go.
        slider->setValue(10);
        QTest::keyPress(h.viewer, Qt::Key_Space);
        QVERIFY(view->player.paused());
        QTest::keyRelease(h.viewer, Qt::Key_Space);
        QVERIFY(!view->player.paused());
        clock.now += 200;  // five frames on
        h.frame();
        QVERIFY(reads("15 / 40"));
        QVERIFY(h.viewer->playbackScheduled());
        play->execute();
        QVERIFY(view->player.paused());
        QVERIFY(reads("15 / 40"));

        // Back to the bind pose: the transport is off again.
        animation->select("Ref. pose");
        for (ViewAction* a : {play, slider, readout}) QVERIFY(!a->isEnabled());
        slider->setValue(5);
        play->execute();
        QVERIFY(reads("0 / 0"));
        QVERIFY(!view->player.paused());
    }

    // In the model view the transport poses the model at once.
    void modelTransportPosesTheModel() {
        test::TempDir dir;
        Harness h(300, 300);
        ManualClock clock;
        auto* view = showCharacter(h, dir, clock);
        QVERIFY(view);
        ViewAction *animation = h.action(2), *slider = h.action(4), *readout = h.action(5);
        QCOMPARE(readout->getCaption(), std::string("0 / 0"));
        QVERIFY(!slider->isEnabled());
        auto palette = [&] {
            const auto& m = view->model.parts[0]->boneMatrices;
            return std::vector<Matrix4>(m.begin(), m.end());
        };
        auto same = [](const std::vector<Matrix4>& a, const std::vector<Matrix4>& b) {
            return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Matrix4)) == 0;
        };

        animation->select("walk");
        clock.now = 400;
        h.frame();
        QCOMPARE(readout->getCaption(), std::string("10 / 40"));
        const std::vector<Matrix4> at10 = palette();
        QVERIFY(!at10.empty());
        QTest::keyClick(h.viewer, Qt::Key_Right);
        QCOMPARE(readout->getCaption(), std::string("11 / 40"));
        QVERIFY(!same(palette(), at10));
        slider->setValue(10);
        QVERIFY(same(palette(), at10));
        QVERIFY(view->player.paused());
        animation->select("Ref. pose");
        QTest::keyClick(h.viewer, Qt::Key_Right);
        QVERIFY(palette().empty());
        QCOMPARE(readout->getCaption(), std::string("0 / 0"));
    }

    // Only keys act in the viewer: a typed character whose code is a key's
    // ("%" Left's, "'" Right's, "$" Home's, an "F" typed without the F key,
    // as an input method gives it) neither steps the transport nor turns,
    // moves or frames the camera; the keys themselves still do.
    void typedCharactersAreNotKeys_data() {
        QTest::addColumn<QString>("tag");
        QTest::newRow("model") << "#EMO";
        QTest::newRow("animation") << "#EMA";
    }
    void typedCharactersAreNotKeys() {
        QFETCH(QString, tag);
        test::TempDir dir;
        Harness h(300, 300);
        const std::vector<std::string> files = h.openCharacter(dir);
        const bool model = tag == "#EMO";
        QVERIFY(h.select(model ? files[0] : files[1], tag.toStdString()));
        AnimationPlayer& player = model ? h.view<EMOView>()->player : h.view<EMAView>()->player;
        const OrbitCamera& camera = model ? h.view<EMOView>()->camera : h.view<EMAView>()->camera;
        ManualClock clock;
        player.timer = clock.timer();
        // "walk" paused on frame 10, the camera turned and backed off.
        const size_t first = model ? 2 : 0;  // "Animation", then the transport
        h.action(first)->select("walk");
        h.action(first + 2)->setValue(10);
        h.viewer->currentView().mouseDown(0, 0);
        h.viewer->currentView().mouseDrag(30, 20, kLeftButton);
        h.viewer->currentView().mouseDown(0, 0);
        h.viewer->currentView().mouseDrag(0, 500, kRightButton);
        const auto where = [&] {
            return std::array<float, 6>{camera.yaw, camera.pitch, camera.distance,
                                        camera.target.x, camera.target.y, camera.target.z};
        };
        const auto turned = where();
        const QImage before = h.frame();

        // As the window system delivers them: the key Qt names (none for
        // the "F") and the text typed.
        const std::pair<Qt::Key, const char*> typed[] = {
            {Qt::Key_Percent, "%"}, {Qt::Key_Apostrophe, "'"}, {Qt::Key_Dollar, "$"}, {Qt::Key_unknown, "F"}};
        for (const auto& [key, text] : typed) {
            for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                QKeyEvent e(type, key, Qt::NoModifier, QString::fromLatin1(text));
                QApplication::sendEvent(h.viewer, &e);
            }
            QVERIFY2(player.frameNumber() == 10 && player.paused(), text);
            QVERIFY2(where() == turned, text);
        }
        QCOMPARE(h.frame(), before);

        QTest::keyClick(h.viewer, Qt::Key_Left);
        QCOMPARE(player.frameNumber(), 9);
        QTest::keyClick(h.viewer, Qt::Key_Right);
        QTest::keyClick(h.viewer, Qt::Key_Right);
        QCOMPARE(player.frameNumber(), 11);
        QTest::keyClick(h.viewer, Qt::Key_F);  // framed, still turned
        QCOMPARE(camera.yaw, turned[0]);
        QVERIFY(camera.distance != turned[2]);
        QTest::keyClick(h.viewer, Qt::Key_Home);  // framed from the front
        QCOMPARE(camera.yaw, 0.0f);
        QCOMPARE(camera.pitch, 0.0f);
    }

    // The wireframe draws what the triangles that face the viewer draw as
    // polygon-mode lines (how OpenGL draws a wireframe, slowly in software),
    // the model turned several ways: every pixel within a pixel of theirs,
    // and all but a hundredth of them the very same.
    void wireframeDrawsWhatPolygonLinesDraw() {
        test::TempDir dir;
        std::vector<std::string> files;
        writeDemoModel(dir.path(), EndianMode::Little, files);
        Harness h(300, 300);
        for (const std::string& f : files) h.open(f);
        QVERIFY(h.select(files[0], "#EMO"));
        auto* view = h.view<EMOView>();
        QVERIFY(view);
        QTest::keyClick(h.viewer, Qt::Key_Home);
        h.viewer->makeCurrent();
        QOpenGLFunctions_3_3_Core* gl = h.viewer->device()->gl();
        QOpenGLFramebufferObjectFormat format;
        format.setAttachment(QOpenGLFramebufferObject::Depth);
        QOpenGLFramebufferObject target(300, 300, format);
        const auto draw = [&](RenderMode mode, GLenum fill) {
            target.bind();
            gl->glViewport(0, 0, 300, 300);
            gl->glClearColor(0.2f, 0.1f, 0.1f, 1);
            gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            beginMeshFrame(h.viewer->device());
            view->shaderManager.mode = mode;
            Shader* shader = view->shaderManager.prepare(view->camera, 64, 300, 300, nullptr, nullptr);
            gl->glPolygonMode(GL_FRONT_AND_BACK, fill);
            for (auto& part : view->model.parts) part->draw(shader);
            gl->glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
            gl->glFinish();
            const QImage image = target.toImage();
            target.release();
            std::vector<bool> on(300 * 300);
            for (int y = 0; y < 300; ++y)
                for (int x = 0; x < 300; ++x) on[y * 300 + x] = !isBackground(image.pixelColor(x, y));
            return on;
        };
        // Straight on first: the cone's middle edge runs exactly between two
        // columns of pixels.
        for (int turn = 0; turn < 8; ++turn) {
            view->camera.press(0, 0);
            view->camera.drag(turn == 0 ? 0 : 45, turn % 3 == 0 ? 0 : 20, kLeftButton);
            const std::vector<bool> lines = draw(RenderMode::AmbientOcclusion, GL_LINE), wire = draw(RenderMode::Wireframe, GL_FILL);
            int both = 0, onlyLines = 0, onlyWire = 0, offLines = 0, offWire = 0;
            for (int y = 0; y < 300; ++y)
                for (int x = 0; x < 300; ++x) {
                    const bool l = lines[y * 300 + x], w = wire[y * 300 + x];
                    both += l && w;
                    onlyLines += l && !w;
                    onlyWire += w && !l;
                    offLines += l && !anyNear(wire, x, y);
                    offWire += w && !anyNear(lines, x, y);
                }
            const QString counts =
                QStringLiteral("turn %1: %2 alike, %3 of the lines only, %4 of the wireframe only, %5 / %6 farther")
                    .arg(turn).arg(both).arg(onlyLines).arg(onlyWire).arg(offLines).arg(offWire);
            QVERIFY2(both > 3000 && offLines == 0 && offWire == 0 && (onlyLines + onlyWire) * 100 < both, qPrintable(counts));
        }
        h.viewer->doneCurrent();
    }

    // A posed model's wireframe lies on its solid picture and outlines it
    // whole: the outlines are worked out from the skinned vertices, as the
    // programs place them.
    void wireframeOutlinesFollowThePose() {
        test::TempDir dir;
        Harness h(300, 300);
        ManualClock clock;
        auto* view = showCharacter(h, dir, clock);
        QVERIFY(view);
        h.action(2)->select("kick");
        clock.now = 480;
        QTest::keyClick(h.viewer, Qt::Key_Home);
        const auto mask = [&](RenderMode mode) {
            view->shaderManager.mode = mode;
            const QImage f = h.frame();
            std::vector<bool> on(300 * 300);
            for (int y = 0; y < 300; ++y)
                for (int x = 0; x < 300; ++x) on[y * 300 + x] = !isBackground(f.pixelColor(x, y));
            return on;
        };
        const std::vector<bool> solid = mask(RenderMode::AmbientOcclusion), wire = mask(RenderMode::Wireframe);
        QVERIFY(!view->model.parts[0]->boneMatrices.empty());
        int edge = 0;
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 300; ++x) {
                if (wire[y * 300 + x])
                    QVERIFY2(anyNear(solid, x, y), qPrintable(QStringLiteral("a line off the model at %1, %2").arg(x).arg(y)));
                const bool border = solid[y * 300 + x] && (x == 0 || y == 0 || x == 299 || y == 299 || !solid[y * 300 + x - 1] ||
                                                           !solid[y * 300 + x + 1] || !solid[(y - 1) * 300 + x] ||
                                                           !solid[(y + 1) * 300 + x]);
                if (!border) continue;
                ++edge;
                QVERIFY2(anyNear(wire, x, y), qPrintable(QStringLiteral("no outline at %1, %2").arg(x).arg(y)));
            }
        QVERIFY(edge > 200);
    }

    void damagedMeshesDrawNothingWrong_data() {
        QTest::addColumn<QString>("kind");
        for (const char* k : {"index past the vertices", "two-index strip", "list of two indices", "many bones",
                              "bone index past the table", "32-byte vertices", "20-byte vertices", "8-byte vertices",
                              "no submeshes", "texture set past the sets", "normal number below the colours"})
            QTest::newRow(k) << QString(k);
    }
    void damagedMeshesDrawNothingWrong() {
        QFETCH(QString, kind);
        const std::string k = kind.toStdString();
        EmgDesc desc = rect(-0.3f, -0.3f, 0.3f, 0.3f, 0);
        // What should show: the whole rectangle, nothing, or some of it.
        enum { Whole, Nothing, Some } expect = Whole;
        if (k == "index past the vertices") {
            desc.submeshes[0].indices[4] = 4;
            expect = Nothing;
        } else if (k == "two-index strip") {
            desc.strips = true;
            desc.submeshes[0].indices = {0, 1};
            expect = Nothing;
        } else if (k == "list of two indices") {
            desc.submeshes[0].indices = {0, 1};
            expect = Nothing;
        } else if (k == "many bones") {
            for (uint16_t b = 0; b < 60; ++b) desc.submeshes[0].bones.push_back(b);
            for (auto& v : desc.vertices) v.blendIndices = {50, 0, 0, 0};
        } else if (k == "bone index past the table") {
            for (auto& v : desc.vertices) v.blendIndices = {200, 201, 202, 203};
        } else if (k == "32-byte vertices") {
            desc.vertexSize = 32;
        } else if (k == "20-byte vertices") {
            desc = opaqueRect(20);
        } else if (k == "8-byte vertices") {
            desc = opaqueRect(8);
            expect = Nothing;
        } else if (k == "no submeshes") {
            desc.submeshes.clear();
            expect = Nothing;
        } else if (k == "texture set past the sets") {
            desc.submeshes[0].textureSetIndex = 7;
        } else if (k == "normal number below the colours") {
            desc.textureSets = {{0, 0}};
        }
        test::TempDir dir;
        const std::string path = dir.write("bad_01.obj.emo", model(EndianMode::Little, {desc}));
        const std::string colours =
            dir.write("bad_01.col.emb", writeEmb(EndianMode::Little, {{writeDdsSolid(4, 4, 0xFFFFFFFF), "c.dds"}}));
        Harness h;
        h.open(path);
        h.open(colours);
        for (const char* tag : {"#EMG", "#EMO"}) {
            QVERIFY(h.select(path, tag));
            if (std::string(tag) == "#EMO") {
                for (const char* mode : {"Texture + Normal map", "Shadowed + Ink shader + Texture + Normal map"}) {
                    h.action(1)->select(mode);
                    h.frame();
                }
                h.action(1)->select("Wireframe");
            } else {
                h.action(0)->execute();  // "W/F"
            }
            // The wireframe stays on the rectangle.
            const int wire = modelPixels(h.frame());
            QVERIFY2(wire <= 112 * 112 && (expect != Nothing || wire == 0), qPrintable(QStringLiteral("%1: %2 wireframe pixels").arg(tag).arg(wire)));
            if (std::string(tag) == "#EMO") h.action(1)->select("Shadowed + Ink shader + Texture + Normal map");
            h.action(1)->execute();
            const QImage f = h.frame();
            const int shown = modelPixels(f);
            if (qEnvironmentVariableIsSet("TAVOX_DUMP")) f.save(QStringLiteral("/tmp/dump_%1_%2.png").arg(kind).arg(tag).replace(' ', '_'));
            if (expect == Nothing) {
                QVERIFY2(shown == 0, qPrintable(QStringLiteral("%1: %2 pixels").arg(tag).arg(shown)));
            } else {
                // The rectangle covers 108 x 108 pixels, and nothing outside it.
                QVERIFY2(shown > 0 && shown <= 112 * 112, qPrintable(QStringLiteral("%1: %2 pixels").arg(tag).arg(shown)));
                if (expect == Whole) QVERIFY2(shown > 100 * 100, qPrintable(QStringLiteral("%1: %2").arg(tag).arg(shown)));
            }
        }
    }

    void casterOfManyPartsSharesOneManager() {
        // Every caster part is a plain mesh, drawn by the shadow pass with its
        // depth program: a caster of thousands of parts costs no programs or
        // textures each.
        test::TempDir dir;
        const Bytes part = writeEmg(EndianMode::Little, rect(-0.01f, -0.01f, 0.01f, 0.01f, 0));
        const std::string path = dir.write("many_1.obj.emo", model(EndianMode::Little, {rect(-1, -1, 1, 1, 0.5f)}));
        const std::string caster = dir.write("many_1.shd.emo", writeEmo(EndianMode::Little, std::vector<Bytes>(3000, part)));
        Harness h;
        h.open(path);
        h.open(caster);
        QVERIFY(h.select(path, "#EMO"));
        const auto& casters = h.view<EMOView>()->shadowCasters;
        QCOMPARE(casters.size(), size_t{3000});
        static_assert(std::is_same_v<std::remove_cvref_t<decltype(*casters.front())>, EMGRenderer>);
        QVERIFY(casters.front()->created() && casters.back()->created());
        h.action(1)->select("Shadowed + Ink shader + Texture + Normal map");
        // The caster's tiny cards shade the wall a little.
        QVERIFY(modelPixels(h.frame()) > 250 * 250);
    }

    void hiddenPartShowsInTheMeshViewOnly() {
        test::TempDir dir;
        EmgDesc hidden = rect(-0.3f, -0.3f, 0.3f, 0.3f, 0);
        hidden.visible = 0;
        const std::string path = dir.write("cape_01.obj.emo", model(EndianMode::Little, {hidden}));
        Harness h;
        h.open(path);
        QVERIFY(h.select(path, "#EMG"));
        QVERIFY(modelPixels(h.frame()) > 100 * 100);
        QVERIFY(h.select(path, "#EMO"));
        QCOMPARE(h.view<EMOView>()->model.parts.size(), size_t{0});
        QCOMPARE(modelPixels(h.frame()), 0);
    }

    void unreadableBlocksGiveEmptyViews() {
        test::TempDir dir;
        const Bytes good = model(EndianMode::Little, {rect(-0.3f, -0.3f, 0.3f, 0.3f, 0)});
        const std::string path = dir.write("cut_01.obj.emo", Bytes(good.begin(), good.begin() + 120));
        const std::string ema = dir.write("cut.obj.ema", Bytes{'#', 'E', 'M', 'A', 0, 0, 0, 0});
        Harness h;
        h.open(path);
        h.open(ema);
        QVERIFY(h.select(path, "#EMO"));
        QCOMPARE(modelPixels(h.frame()), 0);
        QCOMPARE(h.viewer->getActions().size(), size_t{6});  // the cut file still names its animation companion
        h.action(0)->execute();
        h.action(2)->select("Ref. pose");
        QCOMPARE(modelPixels(h.frame()), 0);
        QVERIFY(h.select(ema, "#EMA"));
        QCOMPARE(modelPixels(h.frame()), 0);
        QCOMPARE(h.action(0)->getChoices(), std::vector<std::string>{"Ref. pose"});
        // A view asked to load a block of another type does nothing.
        EMOView emo(h.viewer->device());
        AssetBlock other;
        other.typeTag = "#EMB";
        QVERIFY(!emo.setupModel(EndianMode::Little, path, other, {}));
        QVERIFY(emo.getActions().empty());
        EMAView emaView(h.viewer->device());
        QVERIFY(!emaView.loadEma(EndianMode::Little, other));
        QVERIFY(emaView.getActions().empty());
    }
};

TAVOX_QT_TEST_MAIN(MeshViewsTest)
#include "mesh_views_test.moc"
