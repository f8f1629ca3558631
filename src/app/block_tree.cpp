#include "app/block_tree.h"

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
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    header()->setStretchLastSection(false);
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now, QTreeWidgetItem*) {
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

QTreeWidgetItem* BlockTree::addItems(TreeItem* item, QTreeWidgetItem* parent) {
    auto* w = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem();
    w->setText(0, textFromBytes(item->caption()));
    toModel_[w] = item;
    toWidget_[item] = w;
    for (const auto& child : item->children()) addItems(child.get(), w);
    return w;
}

void BlockTree::topLevelAdded(TreeItem* item) { addTopLevelItem(addItems(item, nullptr)); }

void BlockTree::forget(QTreeWidgetItem* item) {
    for (int i = 0; i < item->childCount(); ++i) forget(item->child(i));
    auto found = toModel_.find(item);
    if (found != toModel_.end()) {
        toWidget_.erase(found->second);
        toModel_.erase(found);
    }
}

void BlockTree::topLevelRemoving(TreeItem* item) {
    QTreeWidgetItem* w = widgetItemFor(item);
    if (!w) return;
    forget(w);
    // Closing files does not change the view: the selection simply goes.
    const bool blocked = blockSignals(true);
    delete w;
    setCurrentItem(nullptr);
    clearSelection();
    blockSignals(blocked);
    viewport()->update();
}

void BlockTree::mousePressEvent(QMouseEvent* e) {
    // The right button reports a context request (through the context-menu
    // event) and leaves the selection where it is.
    if (e->button() == Qt::RightButton) {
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
