/*
 * Shows a block's bytes as a hex dump in a scrolling panel, tints those that fall in a child's
 * range and names the child in a tooltip. The vertical scroll bar counts rows and the horizontal
 * one pixels. Painting and hit testing turn these into positions through the same column
 * constants, so a change to the layout must suit both. HexView owns the panel and passes its size
 * on.
 */
#include "render/hex_view.h"

#include <algorithm>

#include <QFontDatabase>
#include <QHelpEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include "render/text.h"

namespace tavox {

namespace {
// Where the columns start, in characters: the offset, the hex pairs, the text.
constexpr int kHexColumn = 10;
// Three characters for each pair, then one for the mid-row gap and one before the text. hexRowText
// must use the same columns, or the tints would not lie under their characters.
constexpr int kTextColumn = kHexColumn + 3 * HexPanel::kBytesPerRow + 2;
constexpr int kMargin = 4;

// Pairs from the ninth on shift by one character for the gap: byte 7 starts at column 31, byte 8
// at column 35.
int hexColumnOf(int i) { return kHexColumn + 3 * i + (i >= 8 ? 1 : 0); }
}  // namespace

HexPanel::HexPanel(QWidget* parent, const AssetBlock& block)
    : QAbstractScrollArea(parent), pages_(block.path, block.offset, block.size), blockOffset_(block.offset),
      ranges_(childRanges(block)) {
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setFrameShape(QFrame::NoFrame);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setMouseTracking(true);
    horizontalScrollBar()->setSingleStep(charWidth());
    updateScrollRange();
}

int HexPanel::lineHeight() const { return fontMetrics().height(); }
// At least 1, because byteAt divides by it.
int HexPanel::charWidth() const { return std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('0'))); }

// Rounds up so that a partial last row counts: at 16 bytes a row, 33 bytes take 3 rows and an
// empty block takes none.
int64_t HexPanel::rowCount() const { return (pages_.size() + kBytesPerRow - 1) / kBytesPerRow; }
int64_t HexPanel::firstRow() const { return verticalScrollBar()->value(); }
int HexPanel::visibleRows() const { return std::max(1, viewport()->height() / lineHeight()); }

void HexPanel::updateScrollRange() {
    const int64_t rows = rowCount();
    const int64_t last = std::max<int64_t>(0, rows - visibleRows());
    // Scroll bar values are ints, so the 64-bit row number is capped before the cast.
    verticalScrollBar()->setRange(0, static_cast<int>(std::min<int64_t>(last, INT32_MAX)));
    verticalScrollBar()->setPageStep(visibleRows());
    const int width = (kTextColumn + kBytesPerRow) * charWidth() + 2 * kMargin;
    horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
}

void HexPanel::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    updateScrollRange();
}

std::string HexPanel::rowText(int64_t row) {
    uint8_t bytes[kBytesPerRow];
    const size_t n = pages_.read(row * kBytesPerRow, bytes, kBytesPerRow);
    // Reads count from the start of the block, while the printed offset adds the block's own
    // position.
    return hexRowText(blockOffset_ + row * kBytesPerRow, bytes, n);
}

QColor HexPanel::tintOf(size_t childIndex) {
    static const QColor tints[] = {QColor(255, 224, 178), QColor(200, 230, 201), QColor(187, 222, 251),
                                   QColor(248, 187, 208), QColor(225, 190, 231), QColor(255, 245, 157)};
    // The six tints repeat, so child 7 gets the same one as child 1.
    return tints[childIndex % (sizeof tints / sizeof tints[0])];
}

QColor HexPanel::tintAt(int64_t at) const {
    const ChildRange* range = tavox::childAt(ranges_, at);
    // A default QColor is invalid, which is how paintEvent knows that a byte belongs to no child.
    return range ? tintOf(range->index) : QColor();
}

QString HexPanel::tipAt(int64_t at) const {
    const ChildRange* range = tavox::childAt(ranges_, at);
    return range ? textFromBytes(range->caption) : QString();
}

int64_t HexPanel::byteAt(const QPoint& point) const {
    // Reverses the x0 shift of paintEvent. With characters 8 pixels wide and no scrolling, x = 300
    // gives (300 - 4) / 8 = column 37, a space that belongs to no byte; column 38 is byte 9.
    const int column = (point.x() + horizontalScrollBar()->value() - kMargin) / charWidth();
    const int64_t row = firstRow() + point.y() / lineHeight();
    int index = -1;
    if (column >= kTextColumn && column < kTextColumn + kBytesPerRow) {
        index = column - kTextColumn;
    } else {
        for (int i = 0; i < kBytesPerRow; ++i)
            if (column >= hexColumnOf(i) && column < hexColumnOf(i) + 2) index = i;
    }
    // Division truncates toward zero, so a point slightly above the viewport would otherwise land
    // on the first row.
    if (index < 0 || point.y() < 0) return -1;
    const int64_t at = row * kBytesPerRow + index;
    return at < pages_.size() ? at : -1;
}

void HexPanel::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setFont(font());
    const int lh = lineHeight(), cw = charWidth();
    const int x0 = kMargin - horizontalScrollBar()->value();
    const int ascent = fontMetrics().ascent();
    const int64_t first = firstRow();
    // One row beyond the full ones is painted, to fill a partly visible line at the bottom.
    const int64_t last = std::min<int64_t>(rowCount(), first + visibleRows() + 1);
    for (int64_t row = first; row < last; ++row) {
        const int y = static_cast<int>(row - first) * lh;
        const int64_t rowStart = row * kBytesPerRow;
        for (int i = 0; i < kBytesPerRow && rowStart + i < pages_.size(); ++i) {
            const QColor tint = tintAt(rowStart + i);
            if (!tint.isValid()) continue;
            // Three characters wide, to cover the space after the pair and join neighbouring bytes
            // of one child into a band.
            painter.fillRect(x0 + hexColumnOf(i) * cw, y, 3 * cw, lh, tint);
            painter.fillRect(x0 + (kTextColumn + i) * cw, y, cw, lh, tint);
        }
        painter.setPen(palette().color(QPalette::Text));
        // drawText places the baseline, hence the added ascent. The text comes after the tints so
        // that they do not cover it.
        painter.drawText(x0, y + ascent, QString::fromLatin1(rowText(row).c_str()));
    }
}

bool HexPanel::viewportEvent(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const int64_t at = byteAt(help->pos());
        const QString tip = at >= 0 ? tipAt(at) : QString();
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, viewport());
        return true;
    }
    return QAbstractScrollArea::viewportEvent(e);
}

// The panel stays one pixel in size until resize gives it the real one.
HexView::HexView(QWidget* window, const AssetBlock& block) : panel_(new HexPanel(window, block)) {
    panel_->setGeometry(0, 0, 1, 1);
    panel_->show();
}

// The window is the panel's Qt parent and would delete it too, so the view must be destroyed
// before the window.
HexView::~HexView() { delete panel_; }

void HexView::resize(int width, int height) { panel_->setGeometry(0, 0, width, height); }

}  // namespace tavox
