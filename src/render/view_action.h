#pragma once
// One toolbar control's behaviour: a toggle (stays pressed), a push button,
// a drop-down list of choices, a text label or a slider. Views own their
// actions; the toolbar only borrows them.

#include <string>
#include <vector>

namespace tavox {

class ViewAction {
public:
    virtual ~ViewAction() = default;
    // Called with the text of the entry chosen in a drop-down list.
    virtual void select(const std::string& /*choice*/) {}
    // A push button or toggle was pressed.
    virtual void execute() = 0;
    // Resource id of the button's bitmap, or -1 for none.
    virtual int getBitmapId() const { return -1; }
    virtual bool isEnabled() const { return true; }
    virtual bool isToggle() const { return false; }
    virtual bool isChecked() const { return false; }
    virtual bool isChoice() const { return false; }
    virtual std::vector<std::string> getChoices() const { return {}; }
    virtual std::string getCurrentChoice() const { return {}; }
    virtual std::string getCaption() const = 0;

    // A label showing getCaption (its execute is never called).
    virtual bool isLabel() const { return false; }
    // A horizontal slider over 0 to getMaximum; the toolbar calls setValue
    // when it is moved (the value may lie outside the range: the action
    // keeps to its range).
    virtual bool isSlider() const { return false; }
    virtual int getMaximum() const { return 0; }
    virtual int getValue() const { return 0; }
    virtual void setValue(int /*value*/) {}
    // The control's width in pixels; 0 for the toolbar's usual width of
    // the kind of control.
    virtual int getWidth() const { return 0; }
    // The control's tip; empty for the toolbar's usual one.
    virtual std::string getToolTip() const { return {}; }
};

}  // namespace tavox
