#pragma once
// The view of a move-command table: three text panels side by side in the
// viewer's window (special, normal and super moves). Nothing is drawn with
// OpenGL; the panels scroll when a listing is longer than the window.

#include <array>
#include <string>

#include <QString>

#include "formats/bcm.h"
#include "render/view.h"

class QLabel;
class QScrollArea;
class QWidget;

namespace tavox {

class BCMView : public ViewAdapter, public ViewActionable {
public:
    // The panels are children of `window` (the Viewer) and show "BCM\nBCM" until loaded.
    explicit BCMView(QWidget* window);
    ~BCMView() override;

    // Reads the tables of the block and lists them in the panels. False,
    // with the panels unchanged, when the tag is not "#BCM" or the header
    // cannot be read.
    bool load(EndianMode mode, const std::string& path, const std::string& typeTag, int64_t offset, int64_t size);

    // Panel i goes to x = i * width / 3, width width / 3, the full height.
    void resize(int width, int height) override;

    const BCMTables& tables() const { return tables_; }
    QScrollArea* panel(int i) const { return panels_[static_cast<size_t>(i)]; }
    QString panelText(int i) const;

private:
    BCMTables tables_;
    std::array<QScrollArea*, 3> panels_{};
    std::array<QLabel*, 3> texts_{};
};

}  // namespace tavox
