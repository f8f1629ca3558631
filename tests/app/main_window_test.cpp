// The main window: menus and their enabling, commands on the selected item
// (also from the context menu), the read mode, the layout, the dialogs,
// drops, the progress dialog, the OpenGL check and the command line.

#include <filesystem>
#include <fstream>

#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QtTest>

#include "app/app_main.h"
#include "app/block_tree.h"
#include "app/main_window.h"
#include "app/qt_user_interface.h"
#include "commands/exports.h"
#include "commands/requests.h"
#include "render/emo_view.h"
#include "render/gl_check.h"
#include "render/render_messages.h"
#include "render/toolbar.h"
#include "render/viewer.h"
#include "support/qt_test_main.h"
#include "support/test_support.h"
#include "writers/anim_samples.h"
#include "writers/containers.h"
#include "writers/model_writers.h"

using namespace tavox;
using namespace tavox::writers;

namespace {

// The path is taken as UTF-8, so names beyond ASCII open too. A file that cannot be opened gives
// empty Bytes instead of an error, so an unexpected empty result can also mean that the file was
// not written.
Bytes readAll(const std::string& path) {
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// An EMB holding two small textures, red and green.
Bytes twoTextures(EndianMode mode = EndianMode::Little) {
    // The colours are ARGB: 0xFFFF0000 is opaque red, 0xFF00FF00 opaque green. Red is entry 0 and
    // green entry 1; the tests rely on this order, on the entry names and on both textures being 4
    // by 4.
    return writeEmb(mode, {{writeDdsSolid(4, 4, 0xFFFF0000), "red.dds"}, {writeDdsSolid(4, 4, 0xFF00FF00), "green.dds"}});
}

// A file that lists as one "#EMG" block (no mesh reader needed for its tag).
Bytes meshLike() {
    // All bytes after the four of the tag are zero. contextMenuCommands() counts on this when it
    // expects byte 6 to read 1 after the visibility is toggled.
    Bytes b{'#', 'E', 'M', 'G'};
    b.resize(32, 0);
    return b;
}

// One menu line reduced to what the tests compare: the text shown and the command id kept in the
// action's data.
struct Item {
    QString label;
    int id;  // 0 for a separator
};

// A separator is turned into an empty label with id 0 whatever its action holds, so an expected
// list can write it as {"", 0}. Order is kept, so comparing two lists also checks the order of the
// commands.
std::vector<Item> itemsOf(QMenu& menu) {
    std::vector<Item> items;
    for (QAction* a : menu.actions()) items.push_back({a->isSeparator() ? QString() : a->text(), a->isSeparator() ? 0 : a->data().toInt()});
    return items;
}

// Comparing two std::vector<Item> needs this; a plain struct has no equality of its own.
bool operator==(const Item& a, const Item& b) { return a.label == b.label && a.id == b.id; }

// Reads the captions from the widget, not from the session's model. Tests that must see both
// emptied or refilled check session().tree() as well.
QStringList topCaptions(MainWindow& w) {
    QStringList list;
    for (int i = 0; i < w.tree().topLevelItemCount(); ++i) list << w.tree().topLevelItem(i)->text(0);
    return list;
}

// fromStdString() decodes UTF-8, which matches the paths used here, including those with letters
// beyond ASCII.
QString q(const std::string& s) { return QString::fromStdString(s); }

// The model item of the n-th entry of the first file's container.
TreeItem* entry(MainWindow& w, size_t file, size_t n) {
    // The steps are file, its container block, then the entry. at() throws on a missing level
    // instead of reading past the end. The tree owns the item, so look it up again after a command
    // that may list the file anew.
    return w.session().tree().topLevelItems().at(file)->children().at(0)->children().at(n).get();
}

}  // namespace

// Qt Test runs each private slot as one test, and a slot ending in _data supplies the rows for the
// slot of the same name. Most tests build a MainWindow on a ScriptedInterface: answers are queued
// before a command runs, and the questions and messages it recorded are checked afterwards. The
// interface is declared before the window, so it outlives it. drag() sits under plain private and
// is therefore not run as a test.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    // Pins the menus as a freshly made window has them, with their order, separators and command
    // ids; the other tests reach the commands by these ids.
    void captionAndMenus() {
        test::ScriptedInterface ui;
        MainWindow w(&ui);
        QCOMPARE(w.windowTitle(), QStringLiteral("Quillbrook's Tavox Assets Explorer"));
        QStringList titles;
        for (QAction* a : w.menuBar()->actions()) titles << a->text();
        QCOMPARE(titles, (QStringList{"File", "Selection", "View", "Help"}));

        const std::vector<Item> file{{"Little Endian Read mode (PC files)", 10},
                                     {"Big Endian Read mode (Console files)", 11},
                                     {"", 0},
                                     {"Load file...", 1003},
                                     {"Close all and load File...", 1008},
                                     {"Import folder...", 1009},
                                     {"", 0},
                                     {"Close all files...", 1007},
                                     {"", 0},
                                     {"Exit", 1004}};
        QVERIFY(itemsOf(w.fileMenu()) == file);
        // The menu order is 1, 5, 2, 3, 4, not numeric. Lists of enabled ids elsewhere, such as "1
        // 5 2 4", follow this order.
        const std::vector<Item> selection{{"Extract...", 1},
                                          {"Raw dump...", 5},
                                          {"Inject...", 2},
                                          {"Toggle visibility (no backup)", 3},
                                          {"Close file", 4}};
        QVERIFY(itemsOf(w.selectionMenu()) == selection);
        QVERIFY(itemsOf(w.contextMenu()) == selection);
        QVERIFY(itemsOf(w.helpMenu()) == (std::vector<Item>{{"About...", 1005}}));
        QVERIFY(itemsOf(w.viewMenu()) == (std::vector<Item>{{"Frame selection automatically", 1010}}));
        QVERIFY(w.menuAction(1010)->isCheckable());

        QVERIFY(w.menuAction(10)->isCheckable() && w.menuAction(10)->isChecked());
        QVERIFY(w.menuAction(11)->isCheckable() && !w.menuAction(11)->isChecked());
        // isVisible() is false for any child of a window that has not been shown, so isHidden() is
        // checked too.
        QVERIFY(!w.tree().isVisible() && w.tree().isHidden());
    }

    // Each row pairs a type tag with the ids that stay enabled, joined by spaces.
    // enablingByTypeTag() runs once for each row.
    void enablingByTypeTag_data() {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("enabled");  // the ids enabled, in menu order
        QTest::newRow("File") << "File" << "1 5 4";
        QTest::newRow("DDS") << "DDS" << "1 5 2 4";
        // The one row with 3: toggling visibility is offered for a mesh and for no other tag
        // listed here.
        QTest::newRow("#EMG") << "#EMG" << "1 5 2 3 4";
        // Inject also replaces the bytes of models, containers, animations,
        // move tables, shaders, material files and any other entry.
        QTest::newRow("#EMO") << "#EMO" << "1 5 2 4";
        QTest::newRow("MaterialValue") << "MaterialValue" << "5 2 4";
        // Unlike its values in the row above, a material as a whole has no 2, so nothing can be
        // injected over it.
        QTest::newRow("Material") << "Material" << "5 4";
        QTest::newRow("#EMB") << "#EMB" << "5 2 4";
        QTest::newRow("#EMM") << "#EMM" << "5 2 4";
        QTest::newRow("Shader") << "Shader" << "5 2 4";
        QTest::newRow("#BCM") << "#BCM" << "5 2 4";
        QTest::newRow("#EMA") << "#EMA" << "1 5 2 4";  // Extract: glTF
        // An empty tag stands for an entry of no known type: it can still be dumped, injected over
        // and its file closed, but not extracted.
        QTest::newRow("empty") << "" << "5 2 4";
    }
    void enablingByTypeTag() {
        QFETCH(QString, tag);
        QFETCH(QString, enabled);
        test::ScriptedInterface ui;
        MainWindow w(&ui);
        // The flag picks which of the two menus is set. Each pass reads back the menu it has just
        // set, so both must follow the same rules.
        for (bool context : {false, true}) {
            w.enableCommands(context, kindOf(tag.toStdString()));
            QStringList ids;
            for (QAction* a : (context ? w.contextMenu() : w.selectionMenu()).actions())
                if (a->isEnabled()) ids << QString::number(a->data().toInt());
            QCOMPARE(ids.join(' '), enabled);
        }
    }

    void selectingEnablesTheSelectionMenuAndShowsTheBlock() {
        test::TempDir dir;
        test::ScriptedInterface ui;
        MainWindow w(&ui);
        const std::string path = dir.write("two.emb", twoTextures());
        QVERIFY(w.loadFile(path));
        // Selecting a model item is enough to set the viewer, the Selection menu and the toolbar;
        // no event needs to be sent.
        w.tree().select(entry(w, 0, 0));
        QVERIFY(w.viewer().glActive());
        QVERIFY(w.menuAction(1)->isEnabled());
        QVERIFY(w.menuAction(2)->isEnabled());
        QVERIFY(!w.menuAction(3)->isEnabled());
        // The context menu keeps its own state until a right click.
        QVERIFY(w.contextAction(3)->isEnabled());
        // A texture: "Alpha", "1:1", the mip level and what the texture is.
        QCOMPARE(w.toolbar().controlCount(), size_t{4});

        // The row of the file itself has nothing to draw, so the view goes, and the enabled
        // commands match the "File" row of enablingByTypeTag_data().
        w.tree().select(w.session().tree().topLevelItems()[0].get());
        QVERIFY(!w.viewer().glActive());
        QVERIFY(w.menuAction(1)->isEnabled());
        QVERIFY(!w.menuAction(2)->isEnabled());
        QVERIFY(!w.menuAction(3)->isEnabled());

        // Extract on a file writes its offsets listing.
        ui.saveAnswers.push_back(dir.file("listing.txt"));
        // The answer was queued first because the save dialog is answered while trigger() runs.
        w.menuAction(1)->trigger();
        // The second value recorded is the name proposed. It is the whole path with a suffix, so
        // two.emb gives two.emb.offsets.txt; the listing itself goes to the answered path.
        QCOMPARE(ui.saveAsked.back().second, path + ".offsets.txt");
        QVERIFY(!readAll(dir.file("listing.txt")).empty());
    }

    void modelSelectionFillsTheToolbarAndRenderMessagesReachTheUser() {
        test::TempDir dir;
        test::ScriptedInterface ui;
        MainWindow w(&ui);
        EmgDesc mesh;
        // One triangle is enough for a model that can be drawn. The first vertex keeps its default
        // position and the other two are moved off it.
        mesh.vertices.resize(3);
        mesh.vertices[1].position = {0, 1, 0};
        mesh.vertices[2].position = {1, 0, 0};
        mesh.textureSets = {{}};
        mesh.submeshes.push_back({"tri", 0, {0, 1, 2}, {0}, {}});
        const std::string path = dir.write("one_01.obj.emo", writeEmo(EndianMode::Little, {writeEmg(EndianMode::Little, mesh)}));
        QVERIFY(w.loadFile(path));
        // The model is the direct child of the file row; its mesh lies one level further down and
        // is selected later for its own set of controls.
        w.tree().select(w.session().tree().topLevelItems()[0]->children().at(0).get());
        QVERIFY(w.viewer().glActive());
        // "Skl" and the render-mode list; a click is handled and redraws.
        QCOMPARE(w.toolbar().controlCount(), size_t{2});
        // The spy has to exist before the event is sent, since it counts only signals emitted
        // after it was made.
        QSignalSpy handled(&w.toolbar(), &Toolbar::actionHandled);
        w.toolbar().handleEvent(Toolbar::kFirstId);
        QCOMPARE(handled.count(), 1);
        // The mesh's own view: three toggles.
        w.tree().select(w.session().tree().topLevelItems()[0]->children().at(0)->children().at(0).get());
        QCOMPARE(w.toolbar().controlCount(), size_t{3});

        // The function is given no interface, so the message arriving in ui proves the route from
        // the render code to the user.
        showRenderMessage("0:1(1): error", "Vertex Shader Compile Error", MessageIcon::Warning);
        QCOMPARE(ui.messages.size(), size_t{1});
        QCOMPARE(ui.messages[0].title, std::string("Vertex Shader Compile Error"));
        QCOMPARE(ui.messages[0].icon, MessageIcon::Warning);
    }

    // A model with an animation companion: the transport lives in the
    // overflow at the first width and fits in the toolbar from about 810
    // pixels; its slider and readout follow playback as frames are drawn.
    void modelTransportInTheToolbar() {
        test::TempDir dir;
        test::ScriptedInterface ui;
        MainWindow w(&ui);
        // Gives the 640 by 540 window that the first widths below are worked out from. The window
        // must also be shown and exposed, or the overflow button could not count as visible.
        w.placeInitially();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        EmgDesc mesh;
        mesh.vertices.resize(3);
        mesh.vertices[1].position = {0, 1, 0};
        mesh.vertices[2].position = {1, 0, 0};
        mesh.textureSets = {{}};
        mesh.submeshes.push_back({"tri", 0, {0, 1, 2}, {0}, {}});
        // The model is file 0 and the animation file 1; the selections below depend on this
        // loading order.
        QVERIFY(w.loadFile(dir.write("abcd_1.obj.emo", writeEmo(EndianMode::Little, {writeEmg(EndianMode::Little, mesh)}))));
        QVERIFY(w.loadFile(dir.write("abcd.obj.ema", writeDancerEma(EndianMode::Little))));
        // The toolbar lets go of the old view's actions before the new view is made.
        size_t controlsWhileMaking = 99;
        // Wraps the standard maker to read the control count at the very moment a view is made.
        // The count starts at 99, so a maker that was not called cannot pass for the expected 0.
        w.viewer().setViewMaker([&](const ViewRequest& r) {
            controlsWhileMaking = w.toolbar().controlCount();
            return makeStandardView(r);
        });
        w.tree().select(w.session().tree().topLevelItems()[1]->children().at(0).get());  // the animation: four controls
        QCOMPARE(w.toolbar().controlCount(), size_t{4});
        // Coming from the animation matters: its four controls are on the toolbar, so a count of 0
        // during making shows that they were removed first.
        w.tree().select(w.session().tree().topLevelItems()[0]->children().at(0).get());
        QCOMPARE(controlsWhileMaking, size_t{0});
        Toolbar& bar = w.toolbar();
        // A model alone has two controls, as the test before this one shows. With its animation
        // loaded there are six, ids 1001 to 1006: 1003 is the list, 1004 the play button, 1005 the
        // slider and 1006 the readout.
        QCOMPARE(bar.controlCount(), size_t{6});

        // The window is 640 wide and the tree takes 300, which leaves 340.
        QCOMPARE(bar.width(), 340);
        QVERIFY(bar.overflowButton()->isVisible());
        // The button ends flush with the toolbar's right edge: 324 + 16 = 340.
        QCOMPARE(bar.overflowButton()->geometry(), QRect(324, 0, 16, 24));
        // 1001 to 1003 stay on the toolbar, while 1004 to 1006, the transport, move to the
        // overflow.
        for (int id = 1001; id <= 1006; ++id) QCOMPARE(bar.inOverflow(id), id >= 1004);
        w.resize(900, 540);
        // 900 - 300 = 600. The new size may reach the layout only through later events, so the
        // check is retried until it holds.
        QTRY_COMPARE(bar.width(), 600);
        QVERIFY(!bar.overflowButton()->isVisible());
        for (int id = 1001; id <= 1006; ++id) QVERIFY(!bar.inOverflow(id));
        // The controls stand 5 pixels apart: 316 + 32 + 5 = 353 and 353 + 80 + 5 = 438. The
        // readout ends at 438 + 64 = 502.
        const QRect transport[] = {{316, 0, 32, 24}, {353, 0, 80, 24}, {438, 0, 64, 24}};
        for (int i = 0; i < 3; ++i) QCOMPARE(bar.control(1004 + i)->geometry(), transport[i]);
        // At 800 the readout no longer fits.
        w.resize(800, 540);
        QTRY_COMPARE(bar.width(), 500);
        // The toolbar is now 500 wide. The slider ends at 433 and still fits; the readout would
        // end at 502, so it alone of the transport is moved.
        QVERIFY(bar.inOverflow(1006) && !bar.inOverflow(1005));

        // The transport belongs to the model's view. The cast gives null for a view of another
        // type, which the next check reports before the pointer is used.
        auto* view = dynamic_cast<EMOView*>(&w.viewer().currentView());
        QVERIFY(view);
        int64_t now = 0;
        // Replaces the real clock by one that reads now, at 1000 ticks a second, so the frame
        // depends on the value set here and not on how fast the test runs. It is set before an
        // animation is chosen, so playback starts at tick 0.
        view->player.timer = PlaybackTimer([&] { return now; }, 1000);
        auto* list = qobject_cast<QComboBox*>(bar.control(1003));
        auto* play = qobject_cast<QPushButton*>(bar.control(1004));
        auto* slider = qobject_cast<QSlider*>(bar.control(1005));
        auto* readout = qobject_cast<QLabel*>(bar.control(1006));
        QVERIFY(list && play && slider && readout);
        // No animation is chosen yet: both numbers are 0 and the transport is disabled, since
        // there is nothing to play or seek.
        QCOMPARE(readout->text(), QStringLiteral("0 / 0"));
        // The element type has to be spelled out, because the three pointers differ in type and a
        // plain braced list could not be deduced.
        for (QWidget* c : std::initializer_list<QWidget*>{play, slider, readout})
            QVERIFY(!c->isEnabled());
        // Setting the index from code does not emit the signal of a user's choice, so the list's
        // event is sent by hand on the next line.
        list->setCurrentIndex(list->findText(QStringLiteral("walk")));
        bar.handleEvent(1003);
        QVERIFY(slider->isEnabled());
        // Frames are counted from 0, so an animation of 40 frames ends at 39, while the readout
        // shows the full count of 40.
        QCOMPARE(slider->maximum(), 39);
        QCOMPARE(play->toolTip(), QStringLiteral("Pause (Space)"));
        // 400 ticks are 0.4 seconds, which gives frame 10, so playback runs at 25 frames a second.
        // The toolbar shows it after the frame is drawn by grabFrame().
        now = 400;
        w.viewer().grabFrame();
        QCOMPARE(readout->text(), QStringLiteral("10 / 40"));
        QCOMPARE(slider->value(), 10);
        // 0.48 seconds at 25 frames a second is frame 12.
        now = 480;
        w.viewer().grabFrame();
        QCOMPARE(readout->text(), QStringLiteral("12 / 40"));
        // Moving the slider pauses on that frame.
        slider->setValue(30);
        // No frame is drawn between moving the slider and these checks: the pause, the readout and
        // the tooltip change at once, unlike during playback.
        QVERIFY(view->player.paused());
        QCOMPARE(readout->text(), QStringLiteral("30 / 40"));
        QCOMPARE(play->toolTip(), QStringLiteral("Play (Space)"));
        // Keys reach the view through the viewer; the toolbar follows the next frame.
        QTest::keyClick(&w.viewer(), Qt::Key_Right);
        w.viewer().grabFrame();
        // The clock still stands at 480, so the step from 30 to 31 comes from the key alone.
        QCOMPARE(readout->text(), QStringLiteral("31 / 40"));
        QCOMPARE(slider->value(), 31);
        // "Ref. pose": off, at "0 / 0".
        list->setCurrentIndex(list->findText(QStringLiteral("Ref. pose")));
        bar.handleEvent(1003);
        QCOMPARE(readout->text(), QStringLiteral("0 / 0"));
        QVERIFY(!slider->isEnabled() && !play->isEnabled());
    }

    // A right click selects the row under the pointer (the viewer shows
    // it) before the menu opens, so the commands act on the row clicked;
    // a right click off the rows leaves the selection.
    void rightClickSelectsTheRowItActsOn() {
        test::TempDir dir;
        test::ScriptedInterface ui;
        MainWindow w(&ui);
        w.placeInitially();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const Bytes emb = twoTextures();
        const std::string path = dir.write("two.emb", emb);
        QVERIFY(w.loadFile(path));
        // The rows must be expanded to have a place on screen; visualItemRect() gives no usable
        // rectangle for a row inside a closed branch.
        w.tree().expandAll();
        TreeItem* red = entry(w, 0, 0);
        TreeItem* green = entry(w, 0, 1);
        w.tree().select(red);
        // The textures are of one colour each, so the middle pixel of a drawn frame tells which of
        // them the viewer shows.
        const auto centre = [&] {
            const QImage f = w.viewer().grabFrame();
            return f.pixelColor(f.width() / 2, f.height() / 2);
        };
        QCOMPARE(centre(), QColor(255, 0, 0));

        QStringList enabledInPopup;
        QPoint popupAt;
        int popups = 0;
        // Stands in for the real popup, which would wait for a user. It records the call and
        // returns the id of the command chosen.
        w.runPopup = [&](QMenu& menu, const QPoint& at) {
            ++popups;
            popupAt = at;
            // The ids are appended on each popup and not cleared, so the list is compared after
            // the first popup only.
            for (QAction* a : menu.actions())
                if (a->isEnabled()) enabledInPopup << QString::number(a->data().toInt());
            return 1;  // Extract...
        };
        QWidget* viewport = w.tree().viewport();
        const QRect greenRect = w.tree().visualItemRect(w.tree().widgetItemFor(green));
        // The press alone must move the selection. The menu is opened by the context menu event
        // sent further down, as the count of one popup confirms.
        QTest::mousePress(viewport, Qt::RightButton, {}, greenRect.center());
        QTest::mouseRelease(viewport, Qt::RightButton, {}, greenRect.center());
        QCOMPARE(w.tree().selectedItem(), green);
        QCOMPARE(centre(), QColor(0, 255, 0));
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, greenRect.center(), viewport->mapToGlobal(greenRect.center()));
        QApplication::sendEvent(viewport, &menuEvent);
        QCOMPARE(popups, 1);
        // The same ids as for the tag "DDS": the context menu was set for the row clicked before
        // it opened.
        QCOMPARE(enabledInPopup.join(' '), QStringLiteral("1 5 2 4"));
        // The menu opens at the lower left corner of the row, not at the pointer, which was at the
        // row's centre.
        QCOMPARE(popupAt, viewport->mapToGlobal(greenRect.bottomLeft()));

        // Extract of a texture: its bytes, proposed under the file's name + ".dds"
        // (the first time the dialog was cancelled).
        QCOMPARE(ui.saveAsked.size(), size_t{1});
        // An answer is queued this time, so the same right click now ends in a written file.
        ui.saveAnswers.push_back(dir.file("out.dds"));
        QApplication::sendEvent(viewport, &menuEvent);
        QCOMPARE(ui.saveAsked.size(), size_t{2});
        QCOMPARE(ui.saveAsked.back().second, path + ".dds");
        const auto block = w.session().tree().blockForItem(green);
        const Bytes out = readAll(dir.file("out.dds"));
        // The block gives the texture's offset and size within the file, so that slice of the
        // bytes written at the start is exactly what Extract has to produce.
        QCOMPARE(out, Bytes(emb.begin() + block->offset, emb.begin() + block->offset + block->size));
        // The session keeps the answered path; later dialogs start from it, as
        // contextMenuCommands() shows for Inject.
        QCOMPARE(w.session().lastSavePath, dir.file("out.dds"));

        // Dismissing the menu does nothing.
        w.runPopup = [](QMenu&, const QPoint&) { return 0; };
        QApplication::sendEvent(viewport, &menuEvent);
        QCOMPARE(ui.saveAsked.size(), size_t{2});

        // Below the last row nothing is under the pointer: the selection stays.
        const QPoint below(greenRect.center().x(), viewport->height() - 2);
        // Makes sure that the point really is off the rows; on a row the checks below would test
        // something else.
        QVERIFY(!w.tree().itemAt(below));
        QTest::mousePress(viewport, Qt::RightButton, {}, below);
        QTest::mouseRelease(viewport, Qt::RightButton, {}, below);
        QCOMPARE(w.tree().selectedItem(), green);
    }

    void contextMenuCommands() {
        test::TempDir dir;
        test::ScriptedInterface ui;
        MainWindow w(&ui);
        const std::string first = dir.write("first.emb", twoTextures());
        const std::string mesh = dir.write("mesh.emg", meshLike());
        QVERIFY(w.loadFile(first));
        QVERIFY(w.loadFile(mesh));
        int choice = 0;
        // choice is captured by reference, so assigning it before each right click decides which
        // command the menu returns.
        w.runPopup = [&](QMenu&, const QPoint&) { return choice; };
        // Goes straight to the window's event handler without a pointer position, so the wanted
        // row has to be selected beforehand.
        auto rightClick = [&] { w.handleEvent({WindowEvent::Action, ids::kTree, 1}); };

        // Raw dump proposes the block's name.
        w.tree().select(entry(w, 0, 1));
        choice = 5;
        ui.saveAnswers.push_back(dir.file("dump.bin"));
        rightClick();
        QCOMPARE(ui.saveAsked.back().second, std::string("green.dds"));
        // A raw dump holds the block and nothing around it, so its length must equal the block's
        // size.
        QCOMPARE(readAll(dir.file("dump.bin")).size(), static_cast<size_t>(w.session().tree().blockForItem(entry(w, 0, 1))->size));

        // Inject asks for its file with the last save path.
        choice = 2;
        rightClick();
        QCOMPARE(ui.openAsked.back().first, dir.file("dump.bin"));

        // Toggle visibility on the mesh: two bytes flipped in place, the file listed again once.
        w.tree().select(w.session().tree().topLevelItems()[1]->children()[0].get());
        choice = 3;
        rightClick();
        // This byte was 0 in meshLike(), so reading 1 from disk shows that the file itself was
        // changed and not just the listing.
        QCOMPARE(readAll(mesh)[6], uint8_t{1});
        QCOMPARE(topCaptions(w), (QStringList{q(first), q(mesh)}));
        QVERIFY(ui.messages.empty());

        // Close file on an item inside the first file closes that file only.
        w.tree().select(entry(w, 0, 0));
        // Draws the view once, so that the file is closed while its view is in use.
        w.viewer().grabFrame();
        QVERIFY(w.viewer().glActive());
        choice = 4;
        rightClick();
        QCOMPARE(topCaptions(w), QStringList{q(mesh)});
        QCOMPARE(w.session().tree().topLevelItems().size(), size_t{1});
        QVERIFY(!w.viewer().glActive());  // the view of the closed file goes
        // The selected item was destroyed with its file, so the selection must be empty and not
        // refer to it any more.
        QVERIFY(!w.tree().selectedItem());

        // With nothing selected the commands do nothing.
        const size_t asked = ui.saveAsked.size() + ui.openAsked.size();
        // Extract, Raw dump and Inject would each ask for a path, so an unchanged total shows that
        // none of them ran; the captions below cover Close file.
        for (int id : {1, 2, 3, 4, 5}) w.menuAction(id)->trigger();
        QCOMPARE(ui.saveAsked.size() + ui.openAsked.size(), asked);
        QCOMPARE(topCaptions(w), QStringList{q(mesh)});
    }

    // A texture of another size: the refusal as it was, then the question;
    // No changes nothing, Yes re-lays out the container, with a backup.
    void injectOfAnotherSizeAsksToReLayOut() {
        test::TempDir dir;
        test::ScriptedInterface ui;
        MainWindow w(&ui);
        const std::string path = dir.write("two.emb", twoTextures());
        const Bytes original = readAll(path);
        // 16 by 16 pixels against 4 by 4 gives a file of another length, so it cannot simply
        // overwrite the old bytes in place.
        const std::string bigger = dir.write("big.dds", writeDdsSolid(16, 16, 0xFF0000FF));
        QVERIFY(w.loadFile(path));
        // No comes first, while the file is still untouched; after Yes it could no longer be
        // compared with the original.
        for (bool yes : {false, true}) {
            // The entry is looked up on each turn instead of being kept, as an item does not
            // survive its file being listed again.
            w.tree().select(entry(w, 0, 0));
            ui.openAnswers.push_back(bigger);
            ui.questionAnswers.push_back(yes);
            // Messages are cleared so that the count of 1 holds for each turn. The questions are
            // not, which is why two are expected after the loop.
            ui.messages.clear();
            w.menuAction(2)->trigger();
            QCOMPARE(ui.messages.size(), size_t{1});
            QCOMPARE(ui.messages[0].text, std::string(kSizeRefusal));
            QCOMPARE(ui.messages[0].title, bigger);
            QCOMPARE(ui.questionsAsked.back().first, std::string(kResizeQuestion));
            if (!yes) QVERIFY(readAll(path) == original);
        }
        QCOMPARE(ui.questionsAsked.size(), size_t{2});
        // The backup holds the bytes from before the container was laid out anew. Only the Yes
        // turn writes to the file.
        QVERIFY(readAll(path + ".bak1") == original);
        // Looked up after the change, so the size comes from the new listing: that of the whole 16
        // by 16 texture file.
        const AssetBlock& red = *w.session().tree().blockForItem(entry(w, 0, 0));
        QCOMPARE(red.size, static_cast<int64_t>(writeDdsSolid(16, 16, 0xFF0000FF).size()));
        // The entry behind the enlarged one has moved, yet it must still be found in second place
        // under its own name.
        QCOMPARE(w.session().tree().blockForItem(entry(w, 0, 1))->name, std::string("green.dds"));
    }

    void readModeSwitchEmptiesTheTree() {
        test::TempDir dir;
        test::ScriptedInterface ui;
        MainWindow w(&ui);
        const std::string path = dir.write("two.emb", twoTextures());
        QVERIFY(w.loadFile(path));
        w.tree().select(entry(w, 0, 0));
        QVERIFY(w.viewer().glActive());
        // Files are listed under one byte order, so a change of mode closes them all; both the
        // widget and the session's model have to end up empty.
        w.menuAction(11)->trigger();
        QCOMPARE(w.session().mode(), EndianMode::Big);
        QCOMPARE(w.tree().topLevelItemCount(), 0);
        QVERIFY(w.session().tree().topLevelItems().empty());
        QVERIFY(w.menuAction(11)->isChecked() && !w.menuAction(10)->isChecked());
        QVERIFY(!w.viewer().glActive());  // the view of a closed file goes

        // The container is written big endian to match the mode just set.
        QVERIFY(w.loadFile(dir.write("big.emb", twoTextures(EndianMode::Big))));
        QCOMPARE(w.tree().topLevelItemCount(), 1);
        w.menuAction(11)->trigger();  // the mode that is already set
        QCOMPARE(w.tree().topLevelItemCount(), 0);
        // Triggering a checkable action can uncheck it. Choosing the current mode again must leave
        // it checked, although it closes the files just the same.
        QVERIFY(w.menuAction(11)->isChecked() && !w.menuAction(10)->isChecked());

        // This file is little endian while the mode is still big. Loading reports success anyway,
        // so the result of loadFile() says nothing about a matching byte order.
        QVERIFY(w.loadFile(path));
        w.menuAction(10)->trigger();
        QCOMPARE(w.tree().topLevelItemCount(), 0);
        QVERIFY(w.menuAction(10)->isChecked() && !w.menuAction(11)->isChecked());
    }

    void loadingAndClosingFromTheFileMenu() {
        test::TempDir dir;
        test::ScriptedInterface ui;
        MainWindow w(&ui);
        const std::string a = dir.write("a.emb", twoTextures());
        const std::string b = dir.write("b.emb", twoTextures());
        ui.openAnswers.push_back(a);
        w.menuAction(1003)->trigger();
        // Nothing has been opened yet, so the dialog starts from the current folder; the next one
        // starts from the file opened last.
        QCOMPARE(ui.openAsked.back().first, std::string("."));
        QCOMPARE(w.session().lastOpenPath, a);
        ui.openAnswers.push_back(b);
        w.menuAction(1003)->trigger();
        QCOMPARE(ui.openAsked.back().first, a);
        QCOMPARE(topCaptions(w), (QStringList{q(a), q(b)}));

        // "Close all and load File..." then Cancel: an empty tree, the path kept.
        ui.openAnswers.push_back("");
        // An empty answer is a cancelled dialog. The files are closed before the dialog is asked,
        // so cancelling does not bring them back.
        w.menuAction(1008)->trigger();
        QCOMPARE(w.tree().topLevelItemCount(), 0);
        QVERIFY(w.session().tree().topLevelItems().empty());
        QCOMPARE(w.session().lastOpenPath, b);
        QVERIFY(!w.tree().isHidden());  // the tree stays shown

        ui.openAnswers.push_back(a);
        w.menuAction(1008)->trigger();
        QCOMPARE(topCaptions(w), QStringList{q(a)});
        w.menuAction(1007)->trigger();
        QCOMPARE(w.tree().topLevelItemCount(), 0);

        // A file that cannot be opened is not listed, without a message.
        ui.openAnswers.push_back(dir.file("missing.emb"));
        w.menuAction(1003)->trigger();
        QCOMPARE(w.tree().topLevelItemCount(), 0);
        QVERIFY(ui.messages.empty());
    }

    void aboutBox() {
        test::ScriptedInterface ui;
        MainWindow w(&ui);
        w.menuAction(1005)->trigger();
        QCOMPARE(ui.messages.size(), size_t{1});
        const auto& m = ui.messages[0];
        QCOMPARE(m.title, std::string("About Tavox File Viewer"));
        QVERIFY(m.icon == MessageIcon::Information);
        const QString text = q(m.text);
        QVERIFY(text.contains(QStringLiteral("Quillbrook's Tavox Assets Explorer")));
        QVERIFY(text.contains(QStringLiteral("Version 0.1.0")));
        QVERIFY(text.contains(QStringLiteral("Copyright")));
        QVERIFY(text.contains(QStringLiteral("without warranty")));
    }

    void layoutNumbers() {
        test::TempDir dir;
        test::ScriptedInterface ui;
        MainWindow w(&ui);
        w.placeInitially();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.frameGeometry().topLeft(), QPoint(20, 20));
        // Both the frame and the client area below are 640 wide, so these numbers hold where the
        // platform draws no border or title bar around the window.
        QCOMPARE(w.frameGeometry().size(), QSize(640, 540));
        // The client area lies below the menu bar.
        const int menu = w.menuBar()->height();
        // A menu bar of height 0, as when the menus live outside the window, would make the
        // subtractions below meaningless.
        QVERIFY(menu > 0);
        QCOMPARE(w.centralWidget()->geometry(), QRect(0, menu, 640, 540 - menu));
        // Before any file: toolbar and viewer span the whole width; the
        // viewer ends at the bottom of the client area.
        QCOMPARE(w.toolbar().geometry(), QRect(0, 0, 640, 32));
        QCOMPARE(w.viewer().geometry(), QRect(0, 32, 640, 540 - menu - 32));
        QVERIFY(!w.tree().isVisible());

        QVERIFY(w.loadFile(dir.write("a.emb", twoTextures())));
        QVERIFY(w.tree().isVisible());
        // The tree's height is the window's less 50, here 540 - 50 = 490, and does not depend on
        // the menu bar. After the resize it is 600 - 50 = 550.
        QCOMPARE(w.tree().geometry(), QRect(0, 0, 300, 490));
        QCOMPARE(w.toolbar().geometry(), QRect(300, 0, 340, 32));
        QCOMPARE(w.viewer().geometry(), QRect(300, 32, 340, 540 - menu - 32));

        w.resize(800, 600);
        // The tree keeps its width of 300 and the viewer takes the rest, 800 - 300 = 500. The
        // check is retried because the resize may take effect later.
        QTRY_COMPARE(w.viewer().geometry(), QRect(300, 32, 500, 600 - menu - 32));
        QCOMPARE(w.toolbar().geometry(), QRect(300, 0, 500, 32));
        QCOMPARE(w.tree().geometry(), QRect(0, 0, 300, 550));
        // Closing every file keeps the tree.
        w.menuAction(1007)->trigger();
        QVERIFY(w.tree().isVisible());
        QCOMPARE(w.tree().geometry().width(), 300);
    }

    void fileDialogs() {
        test::TempDir dir;
        const std::string file = dir.write("a.emb", twoTextures());
        {
            QFileDialog d;
            // The dialogs are only configured and inspected, never run. The path given here is a
            // file, and the dialog must start in the folder that holds it.
            QtUserInterface::configureDialog(d, false, file, "");
            QCOMPARE(d.nameFilters(), (QStringList{"All (*.* *)", "Tavox Model (*.cos.emz)"}));
            // The list shows the names alone, as where the game runs.
            QCOMPARE(d.selectedNameFilter(), QStringLiteral("All"));
            QVERIFY(d.testOption(QFileDialog::HideNameFilterDetails));
            QCOMPARE(d.acceptMode(), QFileDialog::AcceptOpen);
            QCOMPARE(d.fileMode(), QFileDialog::ExistingFile);
            QCOMPARE(d.directory().absolutePath(), q(dir.path().string()));
            // This is the object name of the name field inside Qt's own file dialog; a native
            // dialog would have no such child to find.
            auto* name = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            QCOMPARE(name->maxLength(), 260);
        }
        {
            QFileDialog d;
            const std::string longName(300, 'n');
            // The proposed name has 300 characters and is cut to 259, one less than the field's
            // limit of 260.
            QtUserInterface::configureDialog(d, true, dir.path().string(), longName);
            QCOMPARE(d.acceptMode(), QFileDialog::AcceptSave);
            // With the option unset, Qt itself asks before an existing file is overwritten.
            QVERIFY(!d.testOption(QFileDialog::DontConfirmOverwrite));
            QCOMPARE(d.directory().absolutePath(), q(dir.path().string()));
            auto* name = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QCOMPARE(name->text().size(), 259);
            QCOMPARE(d.selectedNameFilter(), QStringLiteral("All"));
        }
        {
            // A save dialog offers, after the usual two, what the command can write.
            QFileDialog d;
            // The extra filters come after the usual two, and the first one stays selected, so
            // they do not change what the dialog lists at first.
            QtUserInterface::configureDialog(d, true, dir.path().string(), "x.obj", false,
                                             {{"Wavefront OBJ", "*.obj"}, {"glTF binary", "*.glb"}});
            QCOMPARE(d.nameFilters(), (QStringList{"All (*.* *)", "Tavox Model (*.cos.emz)", "Wavefront OBJ (*.obj)",
                                                   "glTF binary (*.glb)"}));
            QCOMPARE(d.selectedNameFilter(), QStringLiteral("All"));
        }
        {
            QFileDialog d;
            // The last argument allows several files to be chosen at once.
            QtUserInterface::configureDialog(d, false, dir.path().string(), "", true);
            QCOMPARE(d.fileMode(), QFileDialog::ExistingFiles);
        }
    }

    void droppedFilesLoadInOrder() {
        test::TempDir dir;
        test::ScriptedInterface ui;
        MainWindow w(&ui);
        const std::string a = dir.write("a.emb", twoTextures());
        const std::string b = dir.write("b.emb", twoTextures());
        // A name beyond ASCII is opened under its full name.
        const std::string c = dir.write("t\xC3\xABxture_\xE6\x97\xA5\xE6\x9C\xAC.emb", twoTextures());
        const std::string missing = dir.file("gone.emb");
        QMimeData mime;
        // The missing file stands second on purpose: it must be passed over without a message and
        // without stopping the files after it.
        mime.setUrls({QUrl::fromLocalFile(q(c)), QUrl::fromLocalFile(q(missing)), QUrl::fromLocalFile(q(a)),
                      QUrl::fromLocalFile(q(b))});
        // The source allows both copy and move, and the window settles on copy. Further down only
        // move is allowed, and then move is taken.
        QCOMPARE(drag(w, mime, Qt::CopyAction | Qt::MoveAction, Qt::NoModifier), Qt::CopyAction);
        QCOMPARE(topCaptions(w), (QStringList{q(c), q(a), q(b)}));
        QVERIFY(ui.messages.empty());
        // Dropping a file again lists it again.
        QMimeData again;
        again.setUrls({QUrl::fromLocalFile(q(a))});
        QCOMPARE(drag(w, again, Qt::MoveAction, Qt::NoModifier), Qt::MoveAction);
        // Three files from the first drop and one from the second; a path already listed is not
        // merged with its earlier row.
        QCOMPARE(w.tree().topLevelItemCount(), 4);
        QVERIFY(!w.tree().isHidden());
    }

    void dropsRefused() {
        test::TempDir dir;
        test::ScriptedInterface ui;
        MainWindow w(&ui);
        const std::string a = dir.write("a.emb", twoTextures());
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(q(a))});
        // The same data is accepted without modifiers; holding Shift or Ctrl is enough for a
        // refusal.
        QCOMPARE(drag(w, files, Qt::CopyAction | Qt::MoveAction, Qt::ShiftModifier), Qt::IgnoreAction);
        QCOMPARE(drag(w, files, Qt::CopyAction | Qt::MoveAction, Qt::ControlModifier), Qt::IgnoreAction);
        QCOMPARE(drag(w, files, Qt::LinkAction, Qt::NoModifier), Qt::IgnoreAction);
        QMimeData text;
        // The text is the path of an existing file, but only URLs count, so it is refused.
        text.setText(q(a));
        QCOMPARE(drag(w, text, Qt::CopyAction | Qt::MoveAction, Qt::NoModifier), Qt::IgnoreAction);
        QMimeData web;
        // A URL that does not name a local file is refused even when copying is allowed.
        web.setUrls({QUrl(QStringLiteral("https://example.com/a.emb"))});
        QCOMPARE(drag(w, web, Qt::CopyAction, Qt::NoModifier), Qt::IgnoreAction);
        QCOMPARE(w.tree().topLevelItemCount(), 0);
        QVERIFY(w.tree().isHidden());
    }

    void progressShowsAfterHalfASecond() {
        QWidget owner;
        QtUserInterface ui(&owner);
        ui.beginWork();
        ui.progress("Writing...", 10, 100);
        QVERIFY(!ui.progressDialog());
        // Waits a little longer than the delay itself, so the next report certainly falls after
        // it.
        QTest::qWait(QtUserInterface::kProgressDelayMs + 100);
        ui.progress("Writing...", 20, 100);
        QVERIFY(ui.progressDialog());
        QVERIFY(ui.progressDialog()->isVisible());
        QCOMPARE(ui.progressDialog()->labelText(), QStringLiteral("Writing..."));
        // The dialog counts in thousandths: 20 of 100 becomes 200.
        QCOMPARE(ui.progressDialog()->value(), 200);
        // A report with done equal to total ends the work, and the dialog goes with it.
        ui.progress("Writing...", 1, 1);
        QVERIFY(!ui.progressDialog());
        // Short work never shows it.
        ui.beginWork();
        // beginWork() has started the delay afresh; if the time waited above still counted, this
        // report would show the dialog.
        ui.progress("Inflating...", 50, 100);
        ui.progress("Inflating...", 100, 100);
        QVERIFY(!ui.progressDialog());
    }

    void openGLCheck() {
        test::ScriptedInterface ui;
        QVERIFY(checkOpenGL(ui));
        QVERIFY(ui.messages.empty());
        // No driver offers version 9.9, so this runs the failure path on any machine. The version
        // asked for must appear in the message.
        QVERIFY(!checkOpenGL(ui, 9, 9));
        QCOMPARE(ui.messages.size(), size_t{1});
        QCOMPARE(ui.messages[0].title, std::string("Initialization failure"));
        QVERIFY(ui.messages[0].icon == MessageIcon::Error);
        QVERIFY(q(ui.messages[0].text).contains(QStringLiteral("OpenGL 9.9")));

        // missingOpenGL() judges the format alone, without a context, so an old driver can be
        // described by hand. It returns the text of what was found, or an empty string if the
        // format will do.
        QSurfaceFormat old;
        old.setVersion(2, 1);
        old.setProfile(QSurfaceFormat::CompatibilityProfile);
        QVERIFY(missingOpenGL(old).contains(QStringLiteral("OpenGL 2.1 (compatibility profile)")));
        QSurfaceFormat good = viewerSurfaceFormat();
        good.setVersion(4, 5);
        QVERIFY(missingOpenGL(good).isEmpty());
    }

    void commandLineFilesOpenInOrder() {
        test::TempDir dir;
        const std::string a = dir.write("a.emb", twoTextures());
        // The name has a space and a letter beyond ASCII, so an argument must arrive whole and in
        // UTF-8.
        const std::string b = dir.write("b \xC3\xA9.emb", twoTextures());
        QStringList seen;
        QRect frame;
        // Set before runExplorer() because that call does not return until its event loop ends.
        // The timer fires inside that loop, looks at the window and ends the loop with code 7;
        // without it the test would hang.
        QTimer::singleShot(300, [&] {
            // runExplorer() does not hand out its window, so it is searched for among the
            // application's top-level widgets while it is still alive.
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* w = qobject_cast<MainWindow*>(top)) {
                    seen = topCaptions(*w);
                    frame = w->frameGeometry();
                }
            QCoreApplication::exit(7);
        });
        // The code given to exit() must come back as the result. The file that does not exist is
        // passed over, so two captions are expected for three arguments.
        QCOMPARE(runExplorer({a, dir.file("nothing.emb"), b}), 7);
        QCOMPARE(seen, (QStringList{q(a), q(b)}));
        QCOMPARE(frame, QRect(20, 20, 640, 540));
    }

private:
    // Drags data over the window and drops it; returns the drop's effect
    // (none when the window refused the drag on the way).
    static Qt::DropAction drag(MainWindow& w, QMimeData& data, Qt::DropActions allowed, Qt::KeyboardModifiers keys) {
        // Any point inside the window will do, as the files are not placed by position.
        const QPointF at(100, 100);
        // Enter, move and drop are sent in the order of a real drag, and a refusal at one step
        // ends it, as no drop would follow. The events hold only a pointer to data, which the
        // caller keeps alive.
        QDragEnterEvent enter(at.toPoint(), allowed, &data, Qt::LeftButton, keys);
        QApplication::sendEvent(&w, &enter);
        if (!enter.isAccepted()) return Qt::IgnoreAction;
        QDragMoveEvent move(at.toPoint(), allowed, &data, Qt::LeftButton, keys);
        QApplication::sendEvent(&w, &move);
        if (!move.isAccepted() || move.dropAction() == Qt::IgnoreAction) return Qt::IgnoreAction;
        QDropEvent drop(at, allowed, &data, Qt::LeftButton, keys);
        QApplication::sendEvent(&w, &drop);
        // The action reported is the one the window settled on, so callers can tell a copy from a
        // move.
        return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
    }
};

// Supplies the program's main function for this test class. The moc file has to be included below
// because the class with Q_OBJECT is defined in a source file and not in a header.
TAVOX_QT_TEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
