// The toolbar: one control per action, ids from 1001, laid out from x = 5,
// clicks, choices and slider moves forwarded to the actions, state re-read
// afterwards and after each frame, and what does not fit in the overflow.

#include <QAbstractItemView>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QToolButton>
#include <QtTest>

#include "render/toolbar.h"
#include "support/qt_test_main.h"

using namespace tavox;

namespace {

// A mode switch shared by a group of toggles, as the render-mode buttons are.
struct Modes {
    // Starts at 1, so a toggle built with n = 1 is already checked before anything is clicked.
    // Several tests rely on that.
    int mode = 1;
};

// Radio-button behaviour without any button knowing the others: each toggle writes its own number
// into the shared Modes and works out its checked state by comparing. Running one therefore
// unchecks the rest, but a control shows that only once the bar has re-read every action, not just
// the one that ran.
class ModeToggle : public ViewAction {
public:
    ModeToggle(Modes& m, int n, std::string caption) : modes_(m), n_(n), caption_(std::move(caption)) {}
    // Assigns rather than flips, so running it twice leaves the mode as it is. The second click in
    // togglesStayConsistentAfterAClick depends on this.
    void execute() override { modes_.mode = n_; }
    bool isToggle() const override { return true; }
    bool isChecked() const override { return modes_.mode == n_; }
    std::string getCaption() const override { return caption_; }

private:
    // A reference, so the Modes object must be declared before the toggles that use it and outlive
    // them.
    Modes& modes_;
    int n_;
    std::string caption_;
};

// A plain button whose answers are public fields. Tests change them behind the bar's back to see
// when it asks again.
class Push : public ViewAction {
public:
    int presses = 0;
    bool enabled = true;
    std::string caption = "Go";
    // -1 stands for no bitmap, and the button then shows its caption as text.
    int bitmap = -1;
    void execute() override { ++presses; }
    bool isEnabled() const override { return enabled; }
    int getBitmapId() const override { return bitmap; }
    std::string getCaption() const override { return caption; }
};

class Choice : public ViewAction {
public:
    std::vector<std::string> entries{"idle", "walk", "run"};
    std::string current = "walk";
    // Every entry passed to select(), in order. Comparing the whole vector catches a choice
    // forwarded twice as well as one that was lost.
    std::vector<std::string> selected;
    // Expected to stay 0: a choice goes through select(), and execute() is counted only to show
    // that it was not called.
    int executed = 0;
    // Takes the entry as current at once, so when the bar re-reads the state afterwards it finds
    // the new choice and does not put the list back.
    void select(const std::string& c) override {
        selected.push_back(c);
        current = c;
    }
    void execute() override { ++executed; }
    bool isChoice() const override { return true; }
    std::vector<std::string> getChoices() const override { return entries; }
    std::string getCurrentChoice() const override { return current; }
    std::string getCaption() const override { return "Animation"; }
};

class Label : public ViewAction {
public:
    std::string caption = "12 / 30";
    std::string tip;
    // 0 leaves the width to the toolbar, which gives such a label 100; a positive value, such as
    // 170, is used as it is.
    int width = 0;
    bool enabled = true;
    int executed = 0;
    void execute() override { ++executed; }
    bool isEnabled() const override { return enabled; }
    bool isLabel() const override { return true; }
    int getWidth() const override { return width; }
    std::string getToolTip() const override { return tip; }
    std::string getCaption() const override { return caption; }
};

// Keeps to 0..maximum, as the frame slider does.
class Slider : public ViewAction {
public:
    int maximum = 9;
    int value = 3;
    // The values as they arrived, before clamping, so a test sees what the bar really sent, and
    // whether it sent anything.
    std::vector<int> set;
    void execute() override {}
    bool isSlider() const override { return true; }
    int getMaximum() const override { return maximum; }
    int getValue() const override { return value; }
    void setValue(int v) override {
        set.push_back(v);
        // std::clamp needs a maximum of at least 0. With maximum 9, a call with 12 is recorded as
        // 12 but leaves value at 9.
        value = std::clamp(v, 0, maximum);
    }
    std::string getCaption() const override { return "Frame"; }
    std::string getToolTip() const override { return "Frame (Left and Right step)"; }
};

// A toggle of its own width, as "Alpha" is.
class WideToggle : public ViewAction {
public:
    bool on = false;
    void execute() override { on = !on; }
    bool isToggle() const override { return true; }
    bool isChecked() const override { return on; }
    int getWidth() const override { return 44; }
    std::string getCaption() const override { return "Alpha"; }
    // The tip depends on the state, so it goes stale after a click unless the bar re-reads tips
    // along with the checked state.
    std::string getToolTip() const override { return on ? "On; click for off" : "Off; click for on"; }
};

}  // namespace

// Qt Test finds the private slots through the meta-object and runs each as a separate test. The
// slots share no members: those that need a bar build their own window, bar and actions, so they
// can be reordered or run singly. A failed QVERIFY or QCOMPARE returns from the slot at once.
class ToolbarTest : public QObject {
    Q_OBJECT
private slots:
    void emptyListLeavesEmptyToolbar() {
        QWidget window;
        // The bar is a stack object with a parent, so the window has to be declared first. Locals
        // are destroyed in reverse order: the bar then detaches itself before the window deletes
        // its remaining children. Declared the other way round, the window would try to delete a
        // stack object. The actions come after the bar in these tests and so are gone before its
        // destructor runs.
        Toolbar bar(&window);
        QCOMPARE(bar.windowTitle(), QStringLiteral("Toolbar"));
        bar.setActions({});
        QCOMPARE(bar.controlCount(), size_t{0});
        QVERIFY(bar.findChildren<QPushButton*>().isEmpty());
        QVERIFY(bar.findChildren<QComboBox*>().isEmpty());
    }

    void idsPositionsAndSizes() {
        QWidget window;
        Toolbar bar(&window);
        Modes modes;
        ModeToggle wf(modes, 0, "W/F"), shd(modes, 1, "Shd"), tex(modes, 2, "Tex");
        Choice choice;
        Push push;
        std::vector<ViewAction*> list{&wf, &shd, &tex, &choice, &push};
        // Seven and more actions go on numbering.
        Push extra1, extra2;
        list.push_back(&extra1);
        list.push_back(&extra2);
        bar.setActions(list);
        QCOMPARE(bar.controlCount(), size_t{7});

        // Each x is the previous x plus the previous width plus a gap of 5: 5 + 32 + 5 = 42, and
        // after the 132 wide list 116 + 132 + 5 = 253.
        const QRect expected[] = {{5, 0, 32, 24},   {42, 0, 32, 24},  {79, 0, 32, 24}, {116, 0, 132, 24},
                                  {253, 0, 32, 24}, {290, 0, 32, 24}, {327, 0, 32, 24}};
        for (int i = 0; i < 7; ++i) {
            QWidget* c = bar.control(1001 + i);
            // Stops at a missing control and names its id, before the next line would dereference
            // a null pointer.
            QVERIFY2(c, qPrintable(QString::number(1001 + i)));
            QCOMPARE(c->geometry(), expected[i]);
        }
        // The ids on either side of the seven, 1000 and 1008, give null rather than the nearest
        // control.
        QVERIFY(!bar.control(1000));
        QVERIFY(!bar.control(1008));

        auto* shdButton = qobject_cast<QPushButton*>(bar.control(1002));
        QVERIFY(shdButton && shdButton->isCheckable());
        QCOMPARE(shdButton->text(), QStringLiteral("Shd"));
        // Nothing has been clicked: setActions itself must have read isChecked(), which is true
        // for mode 1.
        QVERIFY(shdButton->isChecked());
        QVERIFY(!qobject_cast<QPushButton*>(bar.control(1001))->isChecked());
        QVERIFY(!qobject_cast<QPushButton*>(bar.control(1005))->isCheckable());

        auto* list4 = qobject_cast<QComboBox*>(bar.control(1004));
        QVERIFY(list4);
        QCOMPARE(list4->count(), 3);
        QCOMPARE(list4->currentText(), QStringLiteral("walk"));
    }

    void togglesStayConsistentAfterAClick() {
        QWidget window;
        Toolbar bar(&window);
        Modes modes;
        ModeToggle wf(modes, 0, "W/F"), shd(modes, 1, "Shd"), tex(modes, 2, "Tex");
        bar.setActions({&wf, &shd, &tex});
        window.show();
        QTest::mouseClick(bar.control(1003), Qt::LeftButton);
        QCOMPARE(modes.mode, 2);
        // The click reached only control 1003, so the other two are right only if the bar re-read
        // all its actions.
        QVERIFY(!qobject_cast<QPushButton*>(bar.control(1001))->isChecked());
        QVERIFY(!qobject_cast<QPushButton*>(bar.control(1002))->isChecked());
        QVERIFY(qobject_cast<QPushButton*>(bar.control(1003))->isChecked());
        // Clicking the pressed toggle again leaves it pressed: the action decides.
        QTest::mouseClick(bar.control(1003), Qt::LeftButton);
        // A checkable button unchecks itself when clicked again, while the action still has mode
        // 2. It ends up checked because the state is read back from the action after the click.
        QVERIFY(qobject_cast<QPushButton*>(bar.control(1003))->isChecked());
    }

    void refreshReadsEnabledCaptionAndState() {
        QWidget window;
        Toolbar bar(&window);
        Push push;
        Modes modes;
        ModeToggle shd(modes, 1, "Shd");
        bar.setActions({&push, &shd});
        // Setting the fields tells the bar nothing. The checks below hold because refresh() asks
        // the actions again.
        push.enabled = false;
        push.caption = "Stop";
        modes.mode = 0;
        bar.refresh();
        auto* b = qobject_cast<QPushButton*>(bar.control(1001));
        QVERIFY(!b->isEnabled());
        QCOMPARE(b->text(), QStringLiteral("Stop"));
        QVERIFY(!qobject_cast<QPushButton*>(bar.control(1002))->isChecked());
    }

    void handleEventExecutesOrSelects() {
        QWidget window;
        Toolbar bar(&window);
        Push push;
        Choice choice;
        bar.setActions({&push, &choice});
        bar.handleEvent(1001);
        QCOMPARE(push.presses, 1);
        // Unknown ids (menu commands among them) are ignored.
        bar.handleEvent(1);
        bar.handleEvent(1003);
        QCOMPARE(push.presses, 1);

        auto* list = qobject_cast<QComboBox*>(bar.control(1002));
        // Moving the list from code does not count as a choice by itself. If it did, "run" would
        // be recorded twice, once here and once by handleEvent below, and the comparison with a
        // single entry would fail.
        list->setCurrentIndex(2);
        bar.handleEvent(1002);
        QCOMPARE(choice.selected, std::vector<std::string>{"run"});
        QCOMPARE(choice.executed, 0);
        QCOMPARE(list->currentText(), QStringLiteral("run"));

        // Nothing selected: no choice is made.
        list->setCurrentIndex(-1);
        // Index -1 has no entry behind it, so select() is not called, not even with an empty
        // string, and the count stays at 1.
        bar.handleEvent(1002);
        QCOMPARE(choice.selected.size(), size_t{1});
    }

    void choiceNotAmongEntries() {
        QWidget window;
        Toolbar bar(&window);
        Choice choice;
        choice.current = "swim";
        bar.setActions({&choice});
        auto* list = qobject_cast<QComboBox*>(bar.control(1001));
        // "swim" matches no entry, so the list starts with nothing selected instead of falling
        // back to its first entry.
        QCOMPARE(list->currentIndex(), -1);
        list->setCurrentIndex(1);
        bar.refresh();  // still not among them: the selection stays as it was
        QCOMPARE(list->currentIndex(), 1);
        choice.current = "idle";
        bar.refresh();
        QCOMPARE(list->currentIndex(), 0);
    }

    void choosingInTheListReachesTheAction() {
        QWidget window;
        Toolbar bar(&window);
        Choice choice;
        bar.setActions({&choice});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* list = qobject_cast<QComboBox*>(bar.control(1001));
        list->setFocus();
        // The list starts on "walk", index 1, so one step down gives "run". Unlike
        // setCurrentIndex, a key press is a user's choice and reaches the action without a call to
        // handleEvent.
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(choice.selected, std::vector<std::string>{"run"});
        QCOMPARE(list->currentText(), QStringLiteral("run"));
    }

    void setActionsReplacesControls() {
        QWidget window;
        Toolbar bar(&window);
        Push a, b, c;
        bar.setActions({&a, &b, &c});
        bar.setActions({&c});
        QCOMPARE(bar.controlCount(), size_t{1});
        // No event loop runs between the two setActions calls, so old buttons merely queued with
        // deleteLater would still be found as children here. Exactly one means they are already
        // gone.
        QCOMPARE(bar.findChildren<QPushButton*>().size(), qsizetype{1});
        // Numbering starts afresh with each list, so 1001 was a's id and is now c's.
        bar.handleEvent(1001);
        QCOMPARE(c.presses, 1);
        QCOMPARE(a.presses, 0);
    }

    void sklBitmap() {
        const QImage image = Toolbar::loadBitmap(10001);
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), QSize(32, 32));
        QCOMPARE(image.format(), QImage::Format_Indexed8);
        QCOMPARE(image.colorCount(), 256);
        // qRgb gives an alpha of 255, so the comparisons below match only fully opaque pixels.
        const QRgb magenta = qRgb(255, 0, 255), white = qRgb(255, 255, 255), black = qRgb(0, 0, 0);
        QCOMPARE(image.pixel(0, 0), magenta);
        QCOMPARE(image.pixel(31, 31), magenta);
        int whites = 0, blacks = 0, others = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const QRgb p = image.pixel(x, y);
                if (p == white) ++whites;
                else if (p == black) ++blacks;
                else if (p != magenta) ++others;
            }
        QVERIFY(whites > 100);
        QVERIFY(blacks > 50);
        // Together with the counts above, this means that the picture uses just three colours:
        // background, outline and fill.
        QCOMPARE(others, 0);
        // Outlined: no white pixel touches the magenta background.
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                if (image.pixel(x, y) != white) continue;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        // The bounds test comes first because QImage::pixel must not be asked for
                        // a position outside the image. A white pixel on the border is checked
                        // only against the neighbours it has.
                        if (nx >= 0 && ny >= 0 && nx < 32 && ny < 32) QVERIFY(image.pixel(nx, ny) != magenta);
                    }
            }
        QVERIFY(Toolbar::loadBitmap(4242).isNull());
    }

    void bitmapButtons() {
        QWidget window;
        Toolbar bar(&window);
        Push skeleton;
        skeleton.caption = "Skl";
        skeleton.bitmap = 10001;
        Push missing;
        missing.caption = "Zz";
        missing.bitmap = 4242;
        bar.setActions({&skeleton, &missing});
        auto* b = qobject_cast<QPushButton*>(bar.control(1001));
        QVERIFY(!b->icon().isNull());
        QCOMPARE(b->toolTip(), QStringLiteral("Skl"));
        // A bitmap that cannot be loaded leaves the button with its text.
        auto* m = qobject_cast<QPushButton*>(bar.control(1002));
        QVERIFY(m->icon().isNull());
        QCOMPARE(m->text(), QStringLiteral("Zz"));
    }

    // A pressed bitmap toggle is plainly pressed: framed and filled around its bitmap.
    void checkedBitmapTogglesLookChecked() {
        QWidget window;
        Toolbar bar(&window);
        Modes modes;
        struct BitmapToggle : ModeToggle {
            using ModeToggle::ModeToggle;
            // Inheriting from ModeToggle keeps the shared mode; only the bitmap is added. With the
            // mode at 1, the first of the two starts out checked and the second does not.
            int getBitmapId() const override { return 10001; }
        } on(modes, 1, "Skl"), off(modes, 2, "Skl");
        bar.setActions({&on, &off});
        window.resize(200, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Renders one control and counts the pixels in the checked-frame colour. Alpha is forced
        // to 255 first, so that only red, green and blue decide the match, whatever the grabbed
        // image holds in its alpha.
        auto framed = [&](int id) {
            const QImage image = bar.control(id)->grab().toImage();
            int n = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if ((image.pixel(x, y) | 0xFF000000) == Toolbar::kCheckedFrame) ++n;
            return n;
        };
        // A one-pixel outline of a 32 by 24 button has 2 * (32 + 24) - 4 = 108 pixels. Asking for
        // more than 112 therefore requires a frame thicker than one pixel.
        QVERIFY(framed(1001) > 2 * (Toolbar::kButtonWidth + Toolbar::kControlHeight));
        QCOMPARE(framed(1002), 0);
        // Running the second toggle sets the mode to 2, so the frame has to leave the first button
        // and appear on the second.
        bar.handleEvent(1002);
        QCOMPARE(framed(1001), 0);
        QVERIFY(framed(1002) > 0);
    }

    // A drop-down keeps its width, opens as wide as its longest entry and
    // shows the whole current entry in its tip.
    void choiceListsShowWholeEntries() {
        QWidget window;
        Toolbar bar(&window);
        Choice choice;
        choice.entries = {"Ref. pose", "Shadowed + Ink shader + Texture + Normal map"};
        choice.current = choice.entries[1];
        bar.setActions({&choice});
        auto* list = qobject_cast<QComboBox*>(bar.control(1001));
        QCOMPARE(list->width(), Toolbar::kChoiceWidth);
        // Measured with the font of the opened list rather than that of the closed box, since the
        // entries are drawn in the former.
        const int longest = list->view()->fontMetrics().horizontalAdvance(QString::fromStdString(choice.entries[1]));
        // Guards the test itself: if the entry fitted into the closed box, the next check would
        // say nothing about widening.
        QVERIFY(longest > Toolbar::kChoiceWidth);
        QVERIFY(list->view()->minimumWidth() >= longest);
        QCOMPARE(list->toolTip(), QStringLiteral("Animation: Shadowed + Ink shader + Texture + Normal map"));
        list->setCurrentIndex(0);
        bar.handleEvent(1001);
        QCOMPARE(list->toolTip(), QStringLiteral("Animation: Ref. pose"));
    }

    void labelsAndSlidersTakeTheirWidthsAndTips() {
        QWidget window;
        Toolbar bar(&window);
        Push push;
        Label plain, wide;
        wide.width = 170;
        wide.tip = "What it is";
        Slider slider;
        WideToggle alpha;
        bar.setActions({&push, &plain, &wide, &slider, &alpha});
        QCOMPARE(bar.controlCount(), size_t{5});
        // The plain label and the slider name no width and get 100 and 80; the others keep their
        // own. The positions follow with gaps of 5: 42 + 100 + 5 = 147, 147 + 170 + 5 = 322, 322 +
        // 80 + 5 = 407.
        const QRect expected[] = {{5, 0, 32, 24}, {42, 0, 100, 24}, {147, 0, 170, 24}, {322, 0, 80, 24}, {407, 0, 44, 24}};
        for (int i = 0; i < 5; ++i) QCOMPARE(bar.control(1001 + i)->geometry(), expected[i]);

        auto* label = qobject_cast<QLabel*>(bar.control(1002));
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("12 / 30"));
        QCOMPARE(qobject_cast<QLabel*>(bar.control(1003))->toolTip(), QStringLiteral("What it is"));
        auto* s = qobject_cast<QSlider*>(bar.control(1004));
        QVERIFY(s && s->orientation() == Qt::Horizontal);
        QCOMPARE(s->minimum(), 0);
        QCOMPARE(s->maximum(), 9);
        QCOMPARE(s->value(), 3);
        QCOMPARE(s->toolTip(), QStringLiteral("Frame (Left and Right step)"));
        QVERIFY(slider.set.empty());  // making the control sets nothing
        // A tip of the action's own replaces the usual (none for a text button).
        auto* toggle = qobject_cast<QPushButton*>(bar.control(1005));
        QCOMPARE(toggle->text(), QStringLiteral("Alpha"));
        QCOMPARE(toggle->toolTip(), QStringLiteral("Off; click for on"));
        bar.handleEvent(1005);
        QCOMPARE(toggle->toolTip(), QStringLiteral("On; click for off"));
        QVERIFY(toggle->isChecked());
        QVERIFY(qobject_cast<QPushButton*>(bar.control(1001))->toolTip().isEmpty());

        // A label does nothing when its id comes.
        QSignalSpy handled(&bar, &Toolbar::actionHandled);
        // The spy was created after the toggle ran, so it starts from zero and would count only a
        // signal caused by this call.
        bar.handleEvent(1002);
        QCOMPARE(plain.executed, 0);
        QCOMPARE(handled.count(), 0);
    }

    void sliderMovesReachTheActionAndFollowingDoesNotEcho() {
        QWidget window;
        Toolbar bar(&window);
        Slider slider;
        Label readout;
        bar.setActions({&slider, &readout});
        QSignalSpy handled(&bar, &Toolbar::actionHandled);
        auto* s = qobject_cast<QSlider*>(bar.control(1001));
        // Changing the value from code does reach the action here, unlike with the drop-down list.
        // That is why the bar has to take care when it moves the slider itself, as tested below.
        s->setValue(7);  // as a drag does
        QCOMPARE(slider.set, std::vector<int>{7});
        QCOMPARE(slider.value, 7);
        QCOMPARE(handled.count(), 1);

        // The action moves by itself (a frame was drawn): the controls follow
        // without the action hearing back.
        slider.value = 2;
        // The slider still shows 7, so lowering its maximum to 4 makes Qt pull the value to 4
        // before the bar can set 2. Either change would normally be reported, and the action would
        // receive values nobody chose.
        slider.maximum = 4;
        readout.caption = "2 / 5";
        readout.enabled = false;
        bar.followView();
        QCOMPARE(s->maximum(), 4);
        QCOMPARE(s->value(), 2);
        auto* label = qobject_cast<QLabel*>(bar.control(1002));
        QCOMPARE(label->text(), QStringLiteral("2 / 5"));
        QVERIFY(!label->isEnabled());
        // A value outside the range shows at its end.
        slider.value = 50;
        bar.followView();
        QCOMPARE(s->value(), 4);
        // Still only the 7 from the drag: neither followView() call sent anything back. An echo of
        // the clamped 4 would have overwritten the action's own 50.
        QCOMPARE(slider.set, std::vector<int>{7});
        QCOMPARE(handled.count(), 1);

        // A real click on the groove moves it too.
        window.resize(300, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        slider.value = 0;
        bar.refresh();
        QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(s->width() - 3, s->height() / 2));
        QVERIFY(!slider.set.empty() && slider.set.back() > 0);
    }

    void playAndPauseBitmaps() {
        const QImage play = Toolbar::loadBitmap(10002), pause = Toolbar::loadBitmap(10003);
        for (const QImage& image : {play, pause}) {
            QVERIFY(!image.isNull());
            QCOMPARE(image.size(), QSize(16, 16));
            QCOMPARE(image.format(), QImage::Format_Indexed8);
            QCOMPARE(image.colorCount(), 256);
            QCOMPARE(qAlpha(image.pixel(0, 0)), 0);  // a clear background
            int dark = 0;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) dark += qAlpha(image.pixel(x, y)) == 255 && qGray(image.pixel(x, y)) < 80;
            QVERIFY(dark > 40);
        }
        QVERIFY(play != pause);
        // The triangle points right: taller on the left than on the right.
        auto opaque = [&](int x) {
            int n = 0;
            for (int y = 0; y < 16; ++y) n += qAlpha(play.pixel(x, y)) == 255;
            return n;
        };
        QVERIFY(opaque(5) > 2 * opaque(12));
        // Without this an empty column 12 would satisfy the line above, and a shape that ends
        // before it would pass.
        QVERIFY(opaque(12) > 0);
    }

    // A button whose action changes its bitmap (play / pause) shows the new one.
    void changedBitmapsAreShown() {
        QWidget window;
        Toolbar bar(&window);
        Push button;
        button.caption = "Play";
        button.bitmap = 10002;
        bar.setActions({&button});
        auto* b = qobject_cast<QPushButton*>(bar.control(1001));
        // Reads back what the button's icon really holds. Both sides of the comparisons are
        // converted to ARGB32 because the loaded bitmaps are indexed, and images of different
        // formats do not compare equal.
        auto shown = [&] { return b->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32); };
        QCOMPARE(shown(), Toolbar::loadBitmap(10002).convertToFormat(QImage::Format_ARGB32));
        QCOMPARE(b->toolTip(), QStringLiteral("Play"));
        // With a bitmap shown, the caption moves from the button's face to its tip.
        QVERIFY(b->text().isEmpty());
        button.bitmap = 10003;
        button.caption = "Pause";
        bar.followView();
        QCOMPARE(shown(), Toolbar::loadBitmap(10003).convertToFormat(QImage::Format_ARGB32));
        QCOMPARE(b->toolTip(), QStringLiteral("Pause"));
        // Going back to no bitmap must also clear the old icon, and the caption returns as text.
        button.bitmap = -1;
        bar.followView();
        QVERIFY(b->icon().isNull());
        QCOMPARE(b->text(), QStringLiteral("Pause"));
    }

    // Controls that do not fit go, in order, into the strip that "»" opens.
    void overflowHoldsWhatDoesNotFit() {
        QWidget window;
        window.resize(600, 100);
        Toolbar bar(&window);
        // Sized by hand, since no layout manages the bar. The window is wider than any width used
        // below, so only the bar's own width decides what fits.
        bar.setGeometry(0, 0, 200, 32);
        Push a, b, c, d;
        Label label;
        Slider slider;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The window is already visible, and Qt does not show child widgets added later by itself,
        // so the bar has to show the controls it makes here. The last button ends at 116 + 32 =
        // 148, within the 200 available.
        bar.setActions({&a, &b, &c, &d});  // they end at x = 148
        QVERIFY(bar.overflowButton()->isHidden());
        for (int id = 1001; id <= 1004; ++id) QVERIFY(!bar.inOverflow(id));

        bar.setActions({&a, &b, &c, &d, &label, &slider});
        QVERIFY(!bar.overflowButton()->isHidden());
        // The button takes the last 16 pixels of the bar, 200 - 16 = 184, so controls have to end
        // before that. The label would run from 153 to 253 and goes into the strip, and the slider
        // after it follows.
        QCOMPARE(bar.overflowButton()->geometry(), QRect(184, 0, 16, 24));
        QCOMPARE(bar.overflowButton()->text(), QStringLiteral("\u00BB"));
        for (int id = 1001; id <= 1004; ++id) QVERIFY(!bar.inOverflow(id));
        QVERIFY(bar.inOverflow(1005) && bar.inOverflow(1006));
        QCOMPARE(bar.control(1005)->geometry(), QRect(5, 4, 100, 24));
        QCOMPARE(bar.control(1006)->geometry(), QRect(110, 4, 80, 24));
        // The strip is laid out like the bar, from x = 5 with gaps of 5: the slider ends at 110 +
        // 80 = 190, and a closing margin of 5 makes 195.
        QCOMPARE(bar.overflowStrip()->size(), QSize(195, Toolbar::kStripHeight));

        // Narrower: the fourth button goes too, before the others.
        bar.resize(150, 32);
        // With 150 pixels the opening button starts at 134. The fourth control ends at 148 and no
        // longer fits, while the third ends at 111 and stays. Resizing alone redoes the split,
        // without another setActions.
        QVERIFY(bar.inOverflow(1004) && !bar.inOverflow(1003));
        QCOMPARE(bar.control(1004)->geometry(), QRect(5, 4, 32, 24));

        bar.overflowButton()->click();
        QVERIFY(bar.overflowStrip()->isVisible());
        // A control in the strip keeps its id and its link to the action, so a click there works
        // as it does in the bar.
        QTest::mouseClick(bar.control(1004), Qt::LeftButton);
        QCOMPARE(d.presses, 1);
        bar.overflowStrip()->hide();

        // Wide enough: everything back in place, and no "»".
        bar.resize(400, 32);
        QVERIFY(bar.overflowButton()->isHidden());
        for (int id = 1001; id <= 1006; ++id) QVERIFY(!bar.inOverflow(id));
        // Back at its place in the full row: the label takes 153 to 253, so the slider starts at
        // 258 and ends at 338, inside the 400.
        QCOMPARE(bar.control(1006)->geometry(), QRect(258, 0, 80, 24));
        // The strip was hidden while it held the slider, so this needs the control to be moved
        // back to the bar and shown again, not just given a new position.
        QVERIFY(bar.control(1006)->isVisible());
        bar.clear();
        QCOMPARE(bar.controlCount(), size_t{0});
        QVERIFY(bar.overflowButton()->isHidden());
    }
};

TAVOX_QT_TEST_MAIN(ToolbarTest)
#include "toolbar_test.moc"
