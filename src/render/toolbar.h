#pragma once
// The strip of controls above the viewer: one control per action of the
// current view (toggle buttons, push buttons, drop-down lists), with ids
// from 1001, laid out from x = 5 with 5 pixels between them. Clicks and
// choices go to the actions, after which every control re-reads its state.

#include <map>
#include <vector>

#include <QPixmap>
#include <QWidget>

#include "render/view_action.h"

class QComboBox;
class QPushButton;

namespace tavox {

class Toolbar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFirstId = 1001;
    static constexpr int kFirstX = 5;
    static constexpr int kSpacing = 5;
    static constexpr int kButtonWidth = 32;
    static constexpr int kChoiceWidth = 132;
    static constexpr int kControlHeight = 24;
    // A toggle that is pressed is filled with this colour and framed in
    // kCheckedFrame, around its bitmap, so that it plainly looks pressed.
    static constexpr QRgb kCheckedFill = 0xFF9EC5F0;
    static constexpr QRgb kCheckedFrame = 0xFF2A6FD6;

    explicit Toolbar(QWidget* parent);

    // Replaces every control by controls for these actions (borrowed from the view).
    void setActions(const std::vector<ViewAction*>& actions);
    // A control with this id was clicked or chose an entry; other ids are ignored.
    void handleEvent(int id);
    // Re-reads enabled state, caption, toggle state and current choice.
    void refresh();

signals:
    // An action ran (a click or a choice): the view may show something new.
    void actionHandled();

public:

    // The control with this id, or null.
    QWidget* control(int id) const;
    size_t controlCount() const { return actions_.size(); }

    // A toolbar bitmap resource as an 8-bit image; null when there is none.
    static QImage loadBitmap(int id);

private:
    void applyCaption(QPushButton* button, ViewAction* action);
    // A drop-down's tip: its caption and the whole current entry.
    static QString choiceTip(ViewAction* action);

    std::map<int, ViewAction*> actions_;
    std::map<int, QPushButton*> toggles_;
    std::map<int, QPushButton*> buttons_;
    std::map<int, QComboBox*> choices_;
};

}  // namespace tavox
