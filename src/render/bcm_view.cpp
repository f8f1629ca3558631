/*
 * Shows one block's move listing as plain text in three scrollable labels. `load` reads into a
 * local table set and touches the view only after the read succeeds, so a failed load keeps the
 * old listing. The constructor gives the panels one pixel each; `resize` gives them their real
 * size.
 */
#include "render/bcm_view.h"

#include <QLabel>
#include <QScrollArea>

#include "assets/block_kind.h"
#include "render/text.h"

namespace tavox {

BCMView::BCMView(QWidget* window) {
    for (size_t i = 0; i < panels_.size(); ++i) {
        auto* area = new QScrollArea(window);
        auto* label = new QLabel(QStringLiteral("BCM\nBCM"));
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setMargin(2);
        area->setWidget(label);
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        area->setBackgroundRole(QPalette::Window);
        area->setGeometry(0, 0, 1, 1);
        area->show();
        panels_[i] = area;
        texts_[i] = label;
    }
}

BCMView::~BCMView() {
    // Each scroll area owns its label through setWidget, so the pointers in texts_ need no delete.
    for (QScrollArea* area : panels_) delete area;
}

bool BCMView::load(EndianMode mode, const std::string& path, const std::string& typeTag, int64_t offset,
                   int64_t /*size*/) {
    if (kindOf(typeTag) != BlockKind::Bcm) return false;
    BCMTables tables;
    if (!readBcmTables(mode, path, offset, tables)) return false;
    release();
    tables_ = std::move(tables);
    for (int t = 0; t < 3; ++t) texts_[static_cast<size_t>(t)]->setText(textFromBytes(bcmListing(tables_, t)));
    create();
    return true;
}

void BCMView::resize(int width, int height) {
    // Integer division drops the remainder: width 100 gives panels 33 wide at x = 0, 33 and 66.
    for (int i = 0; i < 3; ++i)
        panels_[static_cast<size_t>(i)]->setGeometry(i * width / 3, 0, width / 3, height);
}

QString BCMView::panelText(int i) const { return texts_[static_cast<size_t>(i)]->text(); }

}  // namespace tavox
