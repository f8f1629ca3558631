#pragma once
// The strip of controls above the viewer: one control per action of the
// current view (toggle buttons, push buttons, drop-down lists, labels,
// sliders), with ids from 1001, laid out from x = 5 with 5 pixels between
// them. Clicks, choices and slider moves go to the actions, after which
// every control re-reads its state; the viewer has it re-read them after
// each frame it draws too, so that controls follow what plays.
//
// Controls that do not fit in the toolbar's width move, in order, into a
// popup strip opened by an overflow button "»" at the right end, which
// shows only then.

#include <map>
#include <vector>

#include <QPixmap>
#include <QWidget>

#include "render/view_action.h"

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QSlider;
class QToolButton;

namespace tavox {

class Toolbar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFirstId = 1001;
    static constexpr int kFirstX = 5;
    static constexpr int kSpacing = 5;
    static constexpr int kButtonWidth = 32;
    static constexpr int kChoiceWidth = 132;
    static constexpr int kLabelWidth = 100;
    static constexpr int kSliderWidth = 80;
    static constexpr int kControlHeight = 24;
    static constexpr int kOverflowWidth = 16;
    // The overflow strip's height; its controls sit at y = 4.
    static constexpr int kStripHeight = 32;
    // A toggle that is pressed is filled with this colour and framed in
    // kCheckedFrame, around its bitmap, so that it plainly looks pressed.
    static constexpr QRgb kCheckedFill = 0xFF9EC5F0;
    static constexpr QRgb kCheckedFrame = 0xFF2A6FD6;

    explicit Toolbar(QWidget* parent);

    // Replaces every control by controls for these actions (borrowed from the view).
    void setActions(const std::vector<ViewAction*>& actions);
    // Removes every control: done before the view that owns the actions goes.
    void clear() { setActions({}); }
    // A control with this id was clicked, chose an entry or was moved;
    // other ids are ignored.
    void handleEvent(int id);
    // Re-reads enabled state, caption, tip, toggle state, bitmap, current
    // choice and slider position of every action into its control.
    void refresh();
    // The same after the view drew a frame: a control is only touched where
    // its action reads differently from what it shows.
    void followView() { refresh(); }

signals:
    // An action ran (a click, a choice or a slider move): the view may show
    // something new.
    void actionHandled();

public:
    // The control with this id, or null.
    QWidget* control(int id) const;
    size_t controlCount() const { return actions_.size(); }
    // The overflow button and its strip; the button shows only while some
    // controls do not fit.
    QToolButton* overflowButton() const { return overflow_; }
    QFrame* overflowStrip() const { return strip_; }
    // Whether the control with this id lives in the overflow strip.
    bool inOverflow(int id) const;
    // Opens the overflow strip below the overflow button.
    void openOverflow();

    // A toolbar bitmap resource as an 8-bit image; null when there is none.
    static QImage loadBitmap(int id);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    // Puts every control in the toolbar or in the strip.
    void layoutControls();
    void syncButton(int id, QPushButton* button, ViewAction* action);
    // A drop-down's tip: its caption and the whole current entry.
    static QString choiceTip(ViewAction* action);

    std::map<int, ViewAction*> actions_;
    std::map<int, QPushButton*> toggles_;
    std::map<int, QPushButton*> buttons_;
    std::map<int, QComboBox*> choices_;
    std::map<int, QLabel*> labels_;
    std::map<int, QSlider*> sliders_;
    std::map<int, int> widths_;
    std::map<int, int> bitmaps_;  // the bitmap each button shows, -1 for none
    QToolButton* overflow_ = nullptr;
    QFrame* strip_ = nullptr;
};

}  // namespace tavox
