#pragma once
// One toolbar control's behaviour: a toggle (stays pressed), a push button,
// or a drop-down list of choices. Views own their actions; the toolbar only
// borrows them.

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
};

}  // namespace tavox
