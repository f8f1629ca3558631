/*
 * Searches the tree's captions from a small bar laid over the top of the tree. Typing, the arrow
 * buttons and the keys caught by the event filter all end in findFrom, which lists the rows afresh
 * for each search, so files opened or closed in between need no bookkeeping. A match becomes the
 * tree's current item, and the next search starts from there.
 */
#include "app/find_bar.h"

#include <vector>

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QTreeWidget>

namespace tavox {

namespace {

// Every item of the tree, depth-first in display order.
void collect(QTreeWidgetItem* item, std::vector<QTreeWidgetItem*>& items) {
    items.push_back(item);
    for (int i = 0; i < item->childCount(); ++i) collect(item->child(i), items);
}

std::vector<QTreeWidgetItem*> itemsOf(QTreeWidget* tree) {
    std::vector<QTreeWidgetItem*> items;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) collect(tree->topLevelItem(i), items);
    return items;
}

}  // namespace

FindBar::FindBar(QTreeWidget* tree)
    : QWidget(tree), tree_(tree), field_(new QLineEdit(this)), previous_(new QToolButton(this)),
      next_(new QToolButton(this)) {
    setAutoFillBackground(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    field_->setPlaceholderText(QStringLiteral("Find"));
    field_->setClearButtonEnabled(true);
    previous_->setArrowType(Qt::UpArrow);
    previous_->setToolTip(QStringLiteral("Previous match (Shift+F3)"));
    next_->setArrowType(Qt::DownArrow);
    next_->setToolTip(QStringLiteral("Next match (F3)"));
    row->addWidget(field_);
    row->addWidget(previous_);
    row->addWidget(next_);
    // The current item is included here, so a match that still holds as the text grows stays
    // selected.
    connect(field_, &QLineEdit::textEdited, this, [this] { findFrom(tree_->currentItem(), false, true); });
    connect(previous_, &QToolButton::clicked, this, [this] { findNext(true); });
    connect(next_, &QToolButton::clicked, this, [this] { findNext(false); });
    field_->installEventFilter(this);
    tree_->installEventFilter(this);
    // Without this the bar would appear together with the tree, as child widgets do.
    hide();
}

void FindBar::place() {
    // The viewport's geometry is given in the tree's coordinates, which the bar shares as a child
    // of the tree.
    const QRect area = tree_->viewport()->geometry();
    const int height = sizeHint().height();
    setGeometry(area.left(), area.top(), area.width(), height);
}

void FindBar::open() {
    place();
    show();
    raise();
    field_->setFocus();
    field_->selectAll();
}

void FindBar::close() {
    hide();
    tree_->setFocus();
}

bool FindBar::findNext(bool backwards) { return findFrom(tree_->currentItem(), backwards, false); }

bool FindBar::findFrom(QTreeWidgetItem* from, bool backwards, bool includeFrom) {
    const QString text = field_->text();
    if (text.isEmpty()) return false;
    const std::vector<QTreeWidgetItem*> items = itemsOf(tree_);
    const size_t n = items.size();
    if (n == 0) return false;
    // With no current item the search starts at the first row and tries that row too.
    size_t start = 0;
    for (size_t i = 0; i < n; ++i)
        if (items[i] == from) start = i;
    const bool haveFrom = from != nullptr;
    // Each row is tried once. With 5 rows and row 3 current, a forward search tries 4, 0, 1, 2, 3
    // and a backward one 2, 1, 0, 4, 3. The current row comes last, so a sole match is found again
    // and still returns true. Adding n before subtracting keeps the unsigned index from wrapping
    // below zero.
    for (size_t k = 0; k < n; ++k) {
        size_t step = includeFrom || !haveFrom ? k : k + 1;
        const size_t i = backwards ? (start + n - step % n) % n : (start + step) % n;
        if (items[i]->text(0).contains(text, Qt::CaseInsensitive)) {
            tree_->setCurrentItem(items[i]);
            tree_->scrollToItem(items[i]);
            return true;
        }
    }
    return false;
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tree_ && event->type() == QEvent::Resize && isVisible()) place();
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool shift = key->modifiers() & Qt::ShiftModifier;
        switch (key->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_F3:
                findNext(shift);
                // Returning true keeps the key from the field's own handling.
                return true;
            case Qt::Key_Escape:
                close();
                return true;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace tavox
