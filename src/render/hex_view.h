#pragma once
// The view of a block that has no view of its own: its bytes as a hex
// listing (offset in the file, sixteen bytes in hex, the same as text) in a
// scrolling panel of the viewer's window. The ranges of the block's children
// are tinted, each with its caption as a tooltip. Only the rows on screen
// are read, a page at a time, as they scroll.

#include <memory>
#include <vector>

#include <QAbstractScrollArea>
#include <QColor>

#include "assets/asset_block.h"
#include "formats/block_pages.h"
#include "render/view.h"

namespace tavox {

class HexPanel : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kBytesPerRow = 16;

    HexPanel(QWidget* parent, const AssetBlock& block);

    int64_t rowCount() const;
    // The first row on screen, and how many fit.
    int64_t firstRow() const;
    int visibleRows() const;
    // The text of a row as painted (see hexRowText).
    std::string rowText(int64_t row);
    // The tint of a byte of the block (invalid where no child lies), and
    // the caption shown over it.
    QColor tintAt(int64_t at) const;
    QString tipAt(int64_t at) const;
    // The byte under a point of the viewport, or -1.
    int64_t byteAt(const QPoint& point) const;
    const BlockPages& pages() const { return pages_; }

    static QColor tintOf(size_t childIndex);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool viewportEvent(QEvent* e) override;

private:
    void updateScrollRange();
    int lineHeight() const;
    int charWidth() const;

    BlockPages pages_;
    int64_t blockOffset_;
    std::vector<ChildRange> ranges_;
};

class HexView : public ViewAdapter {
public:
    // The panel is a child of `window` (the Viewer).
    HexView(QWidget* window, const AssetBlock& block);
    ~HexView() override;

    void resize(int width, int height) override;
    HexPanel* panel() const { return panel_; }

private:
    HexPanel* panel_;
};

}  // namespace tavox
