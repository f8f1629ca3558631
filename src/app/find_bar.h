#pragma once
// Finding blocks in the tree by caption: a small field over the top of the
// tree. Typing selects the first item at or after the selected one whose
// caption holds the text (case ignored), searching every item of every file,
// collapsed ones included, and wrapping around. Enter or F3 goes to the
// next match, Shift+Enter or Shift+F3 to the previous one, Escape closes
// the field.

#include <QWidget>

class QLineEdit;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tavox {

class FindBar : public QWidget {
    Q_OBJECT
public:
    // Placed over `tree` (its parent).
    explicit FindBar(QTreeWidget* tree);

    // Shows the field with its text selected and gives it the focus.
    void open();
    void close();
    QLineEdit* field() const { return field_; }

    // Selects the next (or previous) match from the selected item; false
    // when no item matches.
    bool findNext(bool backwards = false);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Selects the first match at or after (before) `from` in the tree's order.
    bool findFrom(QTreeWidgetItem* from, bool backwards, bool includeFrom);
    void place();

    QTreeWidget* tree_;
    QLineEdit* field_;
    QToolButton* previous_;
    QToolButton* next_;
};

}  // namespace tavox
