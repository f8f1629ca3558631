#pragma once
// The tree view of open files (control id 1006): a QTreeWidget that mirrors
// the block tree of the session. Whole files come and go through the
// model's TreeObserver; the items keep a link to the model's items.
//
// A right click on a row selects it first (as a left click would), then
// reports a context request; the commands act on the item that is selected,
// which is the one clicked.
//
// A file listed again after an edit keeps its place, its expanded items and
// its selected item (by their positions in the tree), and the selection is
// reported again (selectionRelisted) so that the view shows the new bytes.

#include <map>

#include <QTreeWidget>

#include "assets/container_viewer.h"

namespace tavox {

class BlockTree : public QTreeWidget, public TreeObserver {
    Q_OBJECT
public:
    static constexpr int kControlId = 1006;

    explicit BlockTree(QWidget* parent);
    ~BlockTree() override;

    // The model item of the selected tree item, or null.
    TreeItem* selectedItem() const;
    // The widget item standing for a model item, or null.
    QTreeWidgetItem* widgetItemFor(const TreeItem* item) const;
    TreeItem* modelItemFor(QTreeWidgetItem* item) const;
    // Selects the widget item of a model item (as a click would).
    void select(const TreeItem* item);
    // The bottom-left corner of the selected item's label, in screen coordinates.
    QPoint selectedLabelCorner() const;

    void topLevelAdded(TreeItem* item) override;
    void topLevelRemoving(TreeItem* item) override;
    void topLevelReplacing(TreeItem* old, TreeItem* fresh) override;

signals:
    void selectionMoved();      // the selected item changed
    void selectionRelisted();   // the selected item's file was listed again (after an edit)
    void selectionClosed();     // the file of the selected item was closed
    void itemDoubleClicked();   // an item was double-clicked
    void contextRequested();    // a right click (or the menu key)

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    QTreeWidgetItem* addItems(TreeItem* item, QTreeWidgetItem* parent);
    void forget(QTreeWidgetItem* item);

    std::map<QTreeWidgetItem*, TreeItem*> toModel_;
    std::map<const TreeItem*, QTreeWidgetItem*> toWidget_;
};

}  // namespace tavox
