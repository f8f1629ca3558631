/*
 * Mirrors the session's open files as rows and keeps two maps, one for each direction, between
 * model items and rows. The observer calls add, remove or replace the rows of a whole file and
 * update the maps with them, so that a lookup does not hand out a deleted row. Removal and
 * replacement run with the widget's signals blocked, because Qt moves the current row by itself
 * when rows go; a signal of the class's own then tells what became of the selection.
 */
#include "app/block_tree.h"

#include <algorithm>
#include <vector>

#include <QHeaderView>
#include <QMouseEvent>

#include "render/text.h"

namespace tavox {

BlockTree::BlockTree(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformRowHeights(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setExpandsOnDoubleClick(true);
    // The column is as wide as its captions need, so a long caption scrolls sideways instead of
    // being cut off.
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    header()->setStretchLastSection(false);
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now, QTreeWidgetItem*) {
        // Nothing is sent when the current item becomes null; a closed file is reported by
        // selectionClosed instead.
        if (now) emit selectionMoved();
    });
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint&) { emit contextRequested(); });
}

BlockTree::~BlockTree() = default;

TreeItem* BlockTree::selectedItem() const { return modelItemFor(currentItem()); }

QTreeWidgetItem* BlockTree::widgetItemFor(const TreeItem* item) const {
    auto found = toWidget_.find(item);
    return found == toWidget_.end() ? nullptr : found->second;
}

TreeItem* BlockTree::modelItemFor(QTreeWidgetItem* item) const {
    auto found = toModel_.find(item);
    return found == toModel_.end() ? nullptr : found->second;
}

void BlockTree::select(const TreeItem* item) {
    if (QTreeWidgetItem* w = widgetItemFor(item)) setCurrentItem(w);
}

QPoint BlockTree::selectedLabelCorner() const {
    QTreeWidgetItem* item = currentItem();
    if (!item) return viewport()->mapToGlobal(QPoint(0, 0));
    return viewport()->mapToGlobal(visualItemRect(item).bottomLeft());
}

// Builds the rows for an item and its descendants, entering each in both maps. With a null parent
// the top row belongs to no tree yet, and the caller has to insert it.
QTreeWidgetItem* BlockTree::addItems(TreeItem* item, QTreeWidgetItem* parent) {
    auto* w = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem();
    w->setText(0, textFromBytes(item->caption()));
    toModel_[w] = item;
    toWidget_[item] = w;
    for (const auto& child : item->children()) addItems(child.get(), w);
    return w;
}

void BlockTree::topLevelAdded(TreeItem* item) { addTopLevelItem(addItems(item, nullptr)); }

// Must run before the row is deleted: it walks the row's children, and deleting a row deletes
// those too.
void BlockTree::forget(QTreeWidgetItem* item) {
    for (int i = 0; i < item->childCount(); ++i) forget(item->child(i));
    auto found = toModel_.find(item);
    if (found != toModel_.end()) {
        toWidget_.erase(found->second);
        toModel_.erase(found);
    }
}

namespace {

// The child indices that lead from `top` to `item`; false when `item` does
// not lie under `top` (or is null).
bool pathTo(const QTreeWidgetItem* top, const QTreeWidgetItem* item, std::vector<int>& path) {
    path.clear();
    // The indices are gathered from the item upwards and reversed at the end: the third child of
    // top's first child gives 2, 0 and then 0, 2. The top item itself gives an empty path and
    // true.
    for (; item && item != top; item = item->parent()) {
        if (!item->parent()) return false;
        path.push_back(item->parent()->indexOfChild(const_cast<QTreeWidgetItem*>(item)));
    }
    if (item != top) return false;
    std::reverse(path.begin(), path.end());
    return true;
}

// Records the path of each expanded item, the empty path standing for the top one. `path` is
// shared by the recursion and has its old length again after each child.
void collectExpanded(QTreeWidgetItem* item, std::vector<int>& path, std::vector<std::vector<int>>& expanded) {
    if (item->isExpanded()) expanded.push_back(path);
    for (int i = 0; i < item->childCount(); ++i) {
        path.push_back(i);
        collectExpanded(item->child(i), path, expanded);
        path.pop_back();
    }
}

// The item at a path, or the deepest item on the way that exists.
QTreeWidgetItem* itemAlong(QTreeWidgetItem* top, const std::vector<int>& path, bool exact) {
    QTreeWidgetItem* item = top;
    for (int index : path) {
        // For the path 0, 4 where the first child has only two children, exact gives null,
        // otherwise that first child.
        if (index >= item->childCount()) return exact ? nullptr : item;
        item = item->child(index);
    }
    return item;
}

}  // namespace

void BlockTree::topLevelRemoving(TreeItem* item) {
    QTreeWidgetItem* w = widgetItemFor(item);
    if (!w) return;
    std::vector<int> path;
    // Asked before the delete, after which the current row may belong to another file.
    const bool selectionGoes = pathTo(w, currentItem(), path);
    forget(w);
    const bool blocked = blockSignals(true);
    delete w;
    // The selection goes with its file (and no other item takes its place).
    if (selectionGoes) {
        setCurrentItem(nullptr);
        clearSelection();
    }
    blockSignals(blocked);
    viewport()->update();
    if (selectionGoes) emit selectionClosed();
}

void BlockTree::topLevelReplacing(TreeItem* old, TreeItem* fresh) {
    QTreeWidgetItem* w = widgetItemFor(old);
    if (!w) {
        topLevelAdded(fresh);
        return;
    }
    std::vector<std::vector<int>> expanded;
    std::vector<int> path;
    collectExpanded(w, path, expanded);
    const bool selected = pathTo(w, currentItem(), path);

    QTreeWidgetItem* replacement = addItems(fresh, nullptr);
    const bool blocked = blockSignals(true);
    // The new rows go in at the old file's index, pushing it down by one until it is deleted. They
    // must be in the tree before they are expanded, since setExpanded does nothing on a row
    // without a view.
    insertTopLevelItem(indexOfTopLevelItem(w), replacement);
    for (const std::vector<int>& open : expanded)
        if (QTreeWidgetItem* item = itemAlong(replacement, open, true)) item->setExpanded(true);
    forget(w);
    delete w;
    // If the edit took the selected block away, its nearest surviving ancestor on the path is
    // selected.
    if (selected) setCurrentItem(itemAlong(replacement, path, false));
    blockSignals(blocked);
    viewport()->update();
    if (selected) emit selectionRelisted();
}

void BlockTree::mousePressEvent(QMouseEvent* e) {
    // The right button selects the row under the pointer (the view shows
    // it) before the context-menu event reports a context request, so that
    // the menu's commands act on the row clicked. Off the rows the
    // selection stays.
    if (e->button() == Qt::RightButton) {
        if (QTreeWidgetItem* under = itemAt(e->position().toPoint()); under && under != currentItem())
            setCurrentItem(under);
        e->accept();
        return;
    }
    QTreeWidget::mousePressEvent(e);
}

void BlockTree::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) {
        e->accept();
        return;
    }
    QTreeWidget::mouseDoubleClickEvent(e);
    if (e->button() == Qt::LeftButton && itemAt(e->position().toPoint())) emit itemDoubleClicked();
}

}  // namespace tavox
