#pragma once
// A short message drawn over the viewer that fades away: it confirms an
// export or an edit without a modal box and without moving anything (it
// takes no place in the layout and lets the pointer through).

#include <QLabel>

class QGraphicsOpacityEffect;
class QPropertyAnimation;
class QTimer;

namespace tavox {

class Notice : public QLabel {
    Q_OBJECT
public:
    // Shown in full this long, then faded out over kFadeMs.
    static constexpr int kShowMs = 2500;
    static constexpr int kLongShowMs = 8000;  // for what the user must act on
    static constexpr int kFadeMs = 600;
    static constexpr int kMargin = 8;

    explicit Notice(QWidget* parent);
    // Shows the text at the bottom left of `area` (in the parent's coordinates).
    void post(const QString& text, const QRect& area, int showMs = kShowMs);

private:
    QGraphicsOpacityEffect* opacity_;
    QPropertyAnimation* fade_;
    QTimer* hold_;
};

}  // namespace tavox
