/*
 * Shows a label at full opacity, holds it with a single-shot timer, then fades it through an
 * opacity effect and hides it when the animation ends. A new post() at any stage restarts that
 * sequence.
 */
#include "app/notice.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QTimer>

namespace tavox {

Notice::Notice(QWidget* parent)
    : QLabel(parent),
      opacity_(new QGraphicsOpacityEffect(this)),
      fade_(new QPropertyAnimation(opacity_, "opacity", this)),
      hold_(new QTimer(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    setStyleSheet(QStringLiteral("QLabel { background: rgba(20, 20, 20, 210); color: white; "
                                 "border-radius: 4px; padding: 4px 8px; }"));
    setGraphicsEffect(opacity_);
    hide();
    hold_->setSingleShot(true);
    fade_->setDuration(kFadeMs);
    fade_->setStartValue(1.0);
    fade_->setEndValue(0.0);
    connect(hold_, &QTimer::timeout, fade_, [this] { fade_->start(); });
    connect(fade_, &QPropertyAnimation::finished, this, &QWidget::hide);
}

void Notice::post(const QString& text, const QRect& area, int showMs) {
    // A fade left running would go on lowering the opacity. stop() does not emit finished, so the
    // label is not hidden by it.
    fade_->stop();
    opacity_->setOpacity(1.0);
    setText(text);
    const int width = std::max(0, area.width() - 2 * kMargin);
    setMaximumWidth(width);
    adjustSize();
    // QRect::bottom() is top + height - 1, hence the + 1: with an area 400 high from 0 and a label
    // 30 high, y is 362 and 8 pixels stay free below.
    move(area.left() + kMargin, area.bottom() - height() - kMargin + 1);
    show();
    raise();
    hold_->start(showMs);
}

}  // namespace tavox
