// Working in the window for hours: edits keep the tree as it was, closing a
// file clears its view, quiet confirmations, shortcuts, several files from
// one dialog, and finding blocks in the tree.

#include <filesystem>
#include <fstream>

#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include "app/block_tree.h"
#include "app/find_bar.h"
#include "app/main_window.h"
#include "app/notice.h"
#include "assets/container_viewer.h"
#include "commands/gltf_export.h"
#include "commands/requests.h"
#include "commands/tree_readers.h"
#include "formats/png_writer.h"
#include "render/emg_view.h"
#include "render/toolbar.h"
#include "render/viewer.h"
#include "support/qt_test_main.h"
#include "support/test_support.h"
#include "writers/anim_writers.h"
#include "writers/containers.h"
#include "writers/model_writers.h"

using namespace tavox;
using namespace tavox::writers;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// A container of three solid textures.
Bytes threeTextures(uint32_t first = 0xFFFF0000) {
    return writeEmb(EndianMode::Little, {{writeDdsSolid(8, 8, first), "red.dds"},
                                         {writeDdsSolid(8, 8, 0xFF00FF00), "green.dds"},
                                         {writeDdsSolid(8, 8, 0xFF0000FF), "blue.dds"}});
}

TreeItem* entry(MainWindow& w, size_t file, size_t n) {
    return w.session().tree().topLevelItems().at(file)->children().at(0)->children().at(n).get();
}

// The first part of the model in the first file.
TreeItem* firstPart(MainWindow& w) { return w.session().tree().topLevelItems().at(0)->children().at(0)->children().at(0).get(); }

QStringList topCaptions(MainWindow& w) {
    QStringList list;
    for (int i = 0; i < w.tree().topLevelItemCount(); ++i) list << w.tree().topLevelItem(i)->text(0);
    return list;
}

// A model of one mesh part: a square of four corners facing the viewer,
// off the origin.
Bytes squareModel() {
    EmgDesc square;
    for (const auto& [x, y] : {std::pair{0.2f, 0.1f}, {0.2f, 0.5f}, {0.6f, 0.5f}, {0.6f, 0.1f}}) {
        EmgVertexDesc v;
        v.position = {x, y, 0};
        v.normal = {0, 0, -1};
        square.vertices.push_back(v);
    }
    square.submeshes.push_back({"face", 0, {0, 1, 2, 0, 2, 3}, {0}, {}});
    return writeEmo(EndianMode::Little, {writeEmg(EndianMode::Little, square)});
}

// Where the choices that outlive a run are kept while a test runs, put back
// where the test found them.
struct SettingsIn {
    QString before;
    explicit SettingsIn(const std::string& dir) {
        before = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(dir));
    }
    ~SettingsIn() { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, before); }
};

QColor centre(Viewer& v) {
    const QImage frame = v.grabFrame();
    return frame.pixelColor(frame.width() / 2, frame.height() / 2);
}

// A model of one bone and one part "skin" of `triangles` separate triangles.
Bytes skinnedModel(int triangles) {
    SkeletonDesc skeleton;
    SkeletonBone bone;
    bone.name = "b0";
    skeleton.bones.push_back(bone);
    EmgDesc emg;
    emg.textureSets = {{0}};
    EmgSubmeshDesc s;
    s.name = "skin";
    s.bones = {0};
    for (int t = 0; t < triangles; ++t)
        for (int k = 0; k < 3; ++k) {
            EmgVertexDesc v;
            v.position = {static_cast<float>(t) + (k == 1 ? 0.5f : 0.0f), k == 2 ? 1.0f : 0.0f, 0};
            s.indices.push_back(static_cast<uint16_t>(emg.vertices.size()));
            emg.vertices.push_back(v);
        }
    emg.submeshes.push_back(s);
    return writeEmo(EndianMode::Little, {writeEmg(EndianMode::Little, emg)}, writeSkeletonSection(EndianMode::Little, skeleton));
}

}  // namespace

class HandlingTest : public QObject {
    Q_OBJECT
private slots:
    // An injection lists the file again in its place, expanded as it was,
    // with the same block selected and shown from the new bytes.
    void editsKeepYourPlace() {
        test::TempDir dir;
        test::ScriptedInterface ui;
        MainWindow w(&ui);
        w.placeInitially();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const std::string a = dir.write("a.emb", threeTextures());
        const std::string b = dir.write("b.emb", threeTextures());
        const std::string c = dir.write("c.emb", threeTextures());
        for (const std::string& f : {a, b, c}) QVERIFY(w.loadFile(f));
        QTreeWidgetItem* bTop = w.tree().topLevelItem(1);
        bTop->setExpanded(true);
        bTop->child(0)->setExpanded(true);
        w.tree().select(entry(w, 1, 1));  // green
        QCOMPARE(centre(w.viewer()), QColor(0, 255, 0));

        // The same-size texture, now white.
        const Bytes white = writeDdsSolid(8, 8, 0xFFFFFFFF);
        ui.openAnswers.push_back(dir.write("white.dds", white));
        w.menuAction(ids::kInject)->trigger();
        QVERIFY(ui.messages.empty());
        QCOMPARE(topCaptions(w), (QStringList{q(a), q(b), q(c)}));
        bTop = w.tree().topLevelItem(1);
        QVERIFY(bTop->isExpanded() && bTop->child(0)->isExpanded());
        QVERIFY(!w.tree().topLevelItem(0)->isExpanded());
        QCOMPARE(w.tree().selectedItem(), entry(w, 1, 1));
        QCOMPARE(w.tree().currentItem()->text(0), QStringLiteral("DDS  (green.dds)"));
        QCOMPARE(centre(w.viewer()), QColor(255, 255, 255));
        // Confirmed over the viewer, without a box.
        QVERIFY(w.notice().isVisible());
        QVERIFY(w.notice().text().contains(q(b)));
        QVERIFY(w.viewer().geometry().contains(w.notice().geometry()));
    }

    // A console file opened in PC mode (or a PC file in console mode) is
    // listed as asked, and a notice over the viewer names it and the read
    // mode that fits; a file in the mode it holds together in gets none.
    void aFileInTheOtherByteOrderIsTold() {
        test::TempDir dir;
        test::ScriptedInterface ui;
        MainWindow w(&ui);
        w.placeInitially();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const std::vector<EmbEntry> entries = {{writeDdsSolid(8, 8, 0xFFFF0000), "red.dds"}};
        const std::string pc = dir.write("pc.emb", writeEmb(EndianMode::Little, entries));
        const std::string console = dir.write("console.emb", writeEmb(EndianMode::Big, entries));

        QVERIFY(w.loadFile(pc));
        QVERIFY(!w.notice().isVisible());
        QVERIFY(w.loadFile(console));
        QVERIFY(w.notice().isVisible());
        QVERIFY(w.notice().text().contains(q(console)));
        QVERIFY(w.notice().text().contains(QStringLiteral("\"Big Endian Read mode (Console files)\"")));
        QVERIFY(w.viewer().geometry().contains(w.notice().geometry()));
        QCOMPARE(w.session().mode(), EndianMode::Little);  // nothing changed
        QVERIFY(w.menuAction(ids::kLittleEndian)->isChecked());
        QCOMPARE(w.session().tree().topLevelItems().size(), size_t{2});

        w.notice().hide();
        w.menuAction(ids::kBigEndian)->trigger();
        QVERIFY(w.loadFile(console));
        QVERIFY(!w.notice().isVisible());
        QVERIFY(w.loadFile(pc));
        QVERIFY(w.notice().isVisible());
        QVERIFY(w.notice().text().contains(q(pc)));
        QVERIFY(w.notice().text().contains(QStringLiteral("\"Little Endian Read mode (PC files)\"")));
        QCOMPARE(w.session().mode(), EndianMode::Big);
    }

    // After Inject, Toggle visibility or a reload the mesh is seen as it was
    // seen before (turn, distance, target); a new selection starts afresh.
    void editsKeepTheCamera() {
        test::TempDir dir;
        test::ScriptedInterface ui;
        MainWindow w(&ui);
        w.placeInitially();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const std::string path = dir.write("wall_01.obj.emo", squareModel());
        const std::string other = dir.write("other.emb", threeTextures());
        QVERIFY(w.loadFile(path));
        QVERIFY(w.loadFile(other));
        const auto selectMesh = [&] { w.tree().select(firstPart(w)); };
        selectMesh();
        const auto camera = [&]() -> OrbitCamera& {
            auto* view = dynamic_cast<EMGView*>(&w.viewer().currentView());
            if (!view) throw std::runtime_error("no mesh view");
            return view->camera;
        };
        QCOMPARE(camera().distance, 2.0f);
        QTest::keyClick(&w.viewer(), Qt::Key_F);  // the target moves to the square
        camera().press(0, 0);
        camera().drag(30, -20, kLeftButton);
        camera().wheel(-240);
        const OrbitCamera seen = camera();
        const auto same = [&] {
            const OrbitCamera& now = camera();
            return now.yaw == seen.yaw && now.pitch == seen.pitch && now.distance == seen.distance &&
                   now.target.x == seen.target.x && now.target.y == seen.target.y && now.target.z == seen.target.z;
        };
        QVERIFY(seen.target.x > 0.3f && seen.yaw == -30.0f);
        const QImage before = w.viewer().grabFrame();

        // Injected: the same corners, the square unchanged.
        const std::string obj = "v 0.2 0.1 0\nv 0.2 0.5 0\nv 0.6 0.5 0\nv 0.6 0.1 0\nf 1 2 3\nf 1 3 4\n";
        ui.openAnswers.push_back(dir.write("square.obj", Bytes(obj.begin(), obj.end())));
        w.menuAction(ids::kInject)->trigger();
        QVERIFY(ui.messages.empty());
        QVERIFY(w.notice().text().startsWith(QStringLiteral("Injected")));
        QVERIFY(same());
        QCOMPARE(w.viewer().grabFrame(), before);
        // Hidden, then shown again (the mesh view shows hidden meshes too).
        w.menuAction(ids::kToggleVisibility)->trigger();
        QVERIFY(w.tree().currentItem()->text(0).startsWith(QStringLiteral("[OFF]")));
        QVERIFY(same());
        w.menuAction(ids::kToggleVisibility)->trigger();
        QVERIFY(same());
        QVERIFY(w.reloadFile(path));
        QVERIFY(same());
        QCOMPARE(w.viewer().grabFrame(), before);

        // Another block, then the mesh again: a new selection, the first frame.
        w.tree().select(entry(w, 1, 0));
        selectMesh();
        QCOMPARE(camera().distance, 2.0f);
        QCOMPARE(camera().yaw, 0.0f);
        QCOMPARE(camera().target.x, 0.0f);
    }

    // "Frame selection automatically" (off at first, remembered between
    // runs) frames every new selection as F frames it; an edit keeps the
    // camera as it is.
    void framingEverySelectionOnRequest() {
        test::TempDir dir;
        SettingsIn settings(dir.path());
        test::ScriptedInterface ui;
        const std::string path = dir.write("wall_01.obj.emo", squareModel());
        const std::string other = dir.write("other.emb", threeTextures());
        OrbitCamera framedByKey;
        {
            MainWindow w(&ui);
            QAction* framing = w.menuAction(ids::kFrameAutomatically);
            QVERIFY(framing && framing->isCheckable() && !framing->isChecked());
            QCOMPARE(framing->text(), QStringLiteral("Frame selection automatically"));
            QCOMPARE(w.viewMenu().actions(), QList<QAction*>{framing});
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            QVERIFY(w.loadFile(path));
            QVERIFY(w.loadFile(other));
            w.tree().select(firstPart(w));
            QTest::keyClick(&w.viewer(), Qt::Key_F);
            framedByKey = dynamic_cast<EMGView&>(w.viewer().currentView()).camera;
            QVERIFY(framedByKey.target.x > 0.3f);
            framing->trigger();
            QVERIFY(framing->isChecked());
        }
        MainWindow w(&ui);
        QAction* framing = w.menuAction(ids::kFrameAutomatically);
        QVERIFY(framing->isChecked());  // remembered
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(w.loadFile(path));
        QVERIFY(w.loadFile(other));
        w.tree().select(firstPart(w));
        OrbitCamera& camera = dynamic_cast<EMGView&>(w.viewer().currentView()).camera;
        QCOMPARE(camera.target.x, framedByKey.target.x);
        QCOMPARE(camera.target.y, framedByKey.target.y);
        QCOMPARE(camera.distance, framedByKey.distance);
        // An edit keeps the camera, framed or not.
        camera.wheel(-360);
        const float distance = camera.distance;
        w.menuAction(ids::kToggleVisibility)->trigger();
        QCOMPARE(dynamic_cast<EMGView&>(w.viewer().currentView()).camera.distance, distance);
        // Unchecked: new selections show the first frame again, in this run and the next.
        framing->trigger();
        w.tree().select(entry(w, 1, 0));
        w.tree().select(firstPart(w));
        QCOMPARE(dynamic_cast<EMGView&>(w.viewer().currentView()).camera.distance, 2.0f);
        QVERIFY(!MainWindow(&ui).menuAction(ids::kFrameAutomatically)->isChecked());
    }

    // A PNG picture injected into the selected texture shows at once, the
    // file where it was; the open dialog offered pictures beside DDS files.
    void aPictureInjectedShowsAtOnce() {
        test::TempDir dir;
        test::ScriptedInterface ui;
        MainWindow w(&ui);
        w.placeInitially();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const std::string a = dir.write("a.emb", threeTextures());
        const std::string b = dir.write("b.emb", threeTextures());
        QVERIFY(w.loadFile(a));
        QVERIFY(w.loadFile(b));
        w.tree().select(entry(w, 1, 2));  // blue
        QCOMPARE(centre(w.viewer()), QColor(0, 0, 255));
        std::vector<uint8_t> yellow(8 * 8 * 4);
        for (size_t i = 0; i < yellow.size(); i += 4) yellow[i] = 255, yellow[i + 1] = 255, yellow[i + 2] = 0, yellow[i + 3] = 255;
        ui.openAnswers.push_back(dir.write("yellow.png", encodePng(8, 8, yellow.data(), yellow.size())));
        w.menuAction(ids::kInject)->trigger();
        QVERIFY(ui.messages.empty());
        QCOMPARE(ui.openTypesAsked.back(), (std::vector<std::string>{"*.dds", "*.png"}));
        QCOMPARE(topCaptions(w), (QStringList{q(a), q(b)}));
        QCOMPARE(w.tree().selectedItem(), entry(w, 1, 2));
        QCOMPARE(centre(w.viewer()), QColor(255, 255, 0));
        QVERIFY(w.notice().text().contains(q(b)));
    }

    void closingAFileClearsItsView() {
        test::TempDir dir;
        test::ScriptedInterface ui;
        MainWindow w(&ui);
        QVERIFY(w.loadFile(dir.write("a.emb", threeTextures())));
        QVERIFY(w.loadFile(dir.write("b.emb", threeTextures())));
        w.tree().select(entry(w, 0, 2));
        QVERIFY(w.viewer().glActive());
        // Closing another file leaves the view.
        w.session().tree().closeFile(w.session().tree().topLevelItems()[1].get());
        QVERIFY(w.viewer().glActive());
        w.menuAction(ids::kCloseFile)->trigger();
        QVERIFY(!w.viewer().glActive());
        QCOMPARE(w.toolbar().controlCount(), size_t{0});
        QCOMPARE(centre(w.viewer()), QColor(Viewer::kBackgroundRed, Viewer::kBackgroundGreen, Viewer::kBackgroundBlue));
    }

    void exportsAreConfirmedQuietly() {
        test::TempDir dir;
        test::ScriptedInterface ui;
        MainWindow w(&ui);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(w.loadFile(dir.write("a.emb", threeTextures())));
        w.tree().select(entry(w, 0, 0));
        const QRect viewerBefore = w.viewer().geometry();
        ui.saveAnswers = {dir.file("red.png")};
        w.menuAction(ids::kExtract)->trigger();
        QVERIFY(ui.messages.empty());
        QVERIFY(w.notice().isVisible());
        QVERIFY(w.notice().text().contains(q(dir.file("red.png"))));
        QCOMPARE(w.viewer().geometry(), viewerBefore);
        // Cancelled: nothing to confirm; the notice fades by itself.
        QTRY_VERIFY_WITH_TIMEOUT(!w.notice().isVisible(), Notice::kShowMs + Notice::kFadeMs + 2000);
        ui.saveAnswers = {""};
        w.menuAction(ids::kRawDump)->trigger();
        QVERIFY(!w.notice().isVisible());
    }

    // Inject on a model offers glTF beside the model's own files; a model of
    // another size is put in after the question, and the notice says what
    // became of each part.
    void aGltfModelRebuildsTheModelsParts() {
        test::TempDir dir;
        test::ScriptedInterface ui;
        MainWindow w(&ui);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const std::string model = dir.write("a.emo", skinnedModel(1));
        const std::string bigger = dir.write("b.emo", skinnedModel(2));
        {
            ContainerViewer listing(formatTreeReaders());
            QVERIFY(listing.openFileIntoTree(EndianMode::Little, bigger));
            ExportContext ctx;
            const OpenFilesMap none;
            ctx.files = &none;
            QVERIFY(exportGlb(ctx, *listing.openFilesMap().at(bigger)->children.at(0), dir.file("b.glb")).ok);
        }
        QVERIFY(w.loadFile(model));
        w.tree().select(w.session().tree().topLevelItems().at(0)->children().at(0).get());
        ui.openAnswers = {dir.file("b.glb")};
        ui.questionAnswers = {true};
        w.menuAction(ids::kInject)->trigger();
        QCOMPARE(ui.openTypesAsked.back(), (std::vector<std::string>{"*.glb", "*.gltf", "*.emo"}));
        QCOMPARE(ui.questionsAsked.size(), size_t{1});
        QCOMPARE(q(ui.questionsAsked[0].first), q(kResizeQuestion));
        QVERIFY(w.notice().isVisible());
        QVERIFY2(w.notice().text().contains("part 1 \"skin\": rebuilt: 3 -> 6 vertices, 1 -> 2 triangles"),
                 qPrintable(w.notice().text()));
        QVERIFY(std::filesystem::exists(model + ".bak1"));
    }

    void shortcutsTriggerTheirCommands() {
        const std::pair<int, QKeySequence> keys[] = {
            {ids::kLoadFile, QKeySequence(Qt::CTRL | Qt::Key_O)}, {ids::kExtract, QKeySequence(Qt::CTRL | Qt::Key_E)},
            {ids::kInject, QKeySequence(Qt::CTRL | Qt::Key_I)},   {ids::kCloseFile, QKeySequence(Qt::CTRL | Qt::Key_W)},
            {ids::kExit, QKeySequence(Qt::CTRL | Qt::Key_Q)},     {ids::kAbout, QKeySequence(Qt::Key_F1)}};
        test::TempDir dir;
        test::ScriptedInterface ui;
        MainWindow w(&ui);
        for (const auto& [id, key] : keys) QCOMPARE(w.menuAction(id)->shortcut(), key);
        QCOMPARE(w.menuAction(ids::kExtract)->text(), QStringLiteral("Extract..."));  // labels unchanged

        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        const std::string a = dir.write("a.emb", threeTextures());
        ui.openAnswers = {a};
        QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(topCaptions(w), QStringList{q(a)});
        w.tree().select(entry(w, 0, 0));
        ui.saveAnswers = {""};
        QTest::keyClick(&w, Qt::Key_E, Qt::ControlModifier);
        QCOMPARE(ui.saveAsked.back().second, a + ".dds");
        ui.openAnswers = {""};
        QTest::keyClick(&w, Qt::Key_I, Qt::ControlModifier);
        QCOMPARE(ui.openAsked.size(), size_t{2});
        QTest::keyClick(&w, Qt::Key_F1);
        QCOMPARE(ui.messages.back().title, std::string(MainWindow::kAboutTitle));
        QTest::keyClick(&w, Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(w.tree().topLevelItemCount(), 0);
        // Extract is disabled without a selection: its key does nothing.
        const size_t asked = ui.saveAsked.size();
        QTest::keyClick(&w, Qt::Key_E, Qt::ControlModifier);
        QCOMPARE(ui.saveAsked.size(), asked);
        QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(!w.isVisible());
    }

    void loadFileOpensSeveralFilesInTheOrderChosen() {
        test::TempDir dir;
        test::ScriptedInterface ui;
        MainWindow w(&ui);
        const std::string a = dir.write("a.emb", threeTextures());
        const std::string b = dir.write("b.emb", threeTextures());
        const std::string c = dir.write("c.emb", threeTextures());
        ui.openManyAnswers.push_back({c, dir.file("missing.emb"), a, b});
        w.menuAction(ids::kLoadFile)->trigger();
        QCOMPARE(topCaptions(w), (QStringList{q(c), q(a), q(b)}));
        QCOMPARE(w.session().lastOpenPath, b);
        QVERIFY(ui.messages.empty());
    }

    void findSelectsBlocksByCaption() {
        test::TempDir dir;
        test::ScriptedInterface ui;
        MainWindow w(&ui);
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QVERIFY(w.loadFile(dir.write("a.emb", threeTextures())));
        QVERIFY(w.loadFile(dir.write("b.emb", threeTextures())));
        QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
        FindBar& find = w.findBar();
        QVERIFY(find.isVisible());
        QVERIFY(find.field()->hasFocus());
        QCOMPARE(find.parentWidget(), &w.tree());
        QTest::keyClicks(find.field(), "GRE");
        QCOMPARE(w.tree().selectedItem(), entry(w, 0, 1));  // collapsed, yet found
        QVERIFY(w.viewer().glActive());                     // and shown
        QTest::keyClick(find.field(), Qt::Key_Return);
        QCOMPARE(w.tree().selectedItem(), entry(w, 1, 1));
        QTest::keyClick(find.field(), Qt::Key_F3);  // wraps around
        QCOMPARE(w.tree().selectedItem(), entry(w, 0, 1));
        QTest::keyClick(find.field(), Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(w.tree().selectedItem(), entry(w, 1, 1));
        // Text that matches nothing leaves the selection where it is.
        QTest::keyClicks(find.field(), "x");
        QCOMPARE(w.tree().selectedItem(), entry(w, 1, 1));
        QTest::keyClick(find.field(), Qt::Key_Escape);
        QVERIFY(!find.isVisible());
        QTest::keyClick(&w, Qt::Key_F3);  // from the window too
        QCOMPARE(w.tree().selectedItem(), entry(w, 1, 1));  // "grex" matches nothing
    }
};

TAVOX_QT_TEST_MAIN(HandlingTest)
#include "handling_test.moc"
