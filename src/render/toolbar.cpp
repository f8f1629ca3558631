/*
 * Builds one Qt widget per action and keeps the two in step. setActions creates the widgets and
 * files each under an id shared by the per-kind maps, the widths and the actions; layoutControls
 * then places them in the toolbar or the popup strip. A user's input arrives through handleEvent,
 * which passes it to the action, calls refresh to read all the actions back into their widgets,
 * and then emits actionHandled. The action pointers are borrowed, so they must stay valid until
 * the next setActions.
 */
#include "render/toolbar.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QComboBox>
#include <QFrame>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QToolButton>

#include "render/text.h"

// Stands outside the namespace because Q_INIT_RESOURCE cannot be used inside one.
static void initRenderResources() { Q_INIT_RESOURCE(render); }

namespace tavox {

namespace {
QString qtext(const std::string& s) { return textFromBytes(s); }

QString styleOfToggles() {
    return QStringLiteral("QPushButton { border: 1px solid #8f8f91; border-radius: 2px; background: #e6e6e6; }"
                          "QPushButton:hover { background: #f2f2f2; }"
                          "QPushButton:checked { background: %1; border: 2px solid %2; }")
        .arg(QColor(Toolbar::kCheckedFill).name(), QColor(Toolbar::kCheckedFrame).name());
}

// Setters that leave a control alone when it already shows the value.
void setTip(QWidget* w, const QString& tip) {
    // refresh runs after each drawn frame, so an unchanged tip must not cause a change event every
    // time.
    if (w->toolTip() != tip) w->setToolTip(tip);
}
void setName(QWidget* w, const QString& name) {
    if (w->accessibleName() != name) w->setAccessibleName(name);
}
}  // namespace

// The action's own tip wins. Otherwise a caption "Motion" with the entry "Walk" gives "Motion:
// Walk", and without a current entry the caption stands alone.
QString Toolbar::choiceTip(ViewAction* action) {
    const QString tip = qtext(action->getToolTip());
    if (!tip.isEmpty()) return tip;
    const QString caption = qtext(action->getCaption());
    const QString current = qtext(action->getCurrentChoice());
    return current.isEmpty() ? caption : caption + QStringLiteral(": ") + current;
}

Toolbar::Toolbar(QWidget* parent) : QWidget(parent) {
    initRenderResources();
    setWindowTitle(QStringLiteral("Toolbar"));
    // The zero width counts as "not laid out yet" in layoutControls, so nothing overflows before
    // the first real resize.
    setGeometry(0, 0, 0, 0);

    overflow_ = new QToolButton(this);
    overflow_->setText(QStringLiteral("\u00BB"));
    overflow_->setFocusPolicy(Qt::NoFocus);
    overflow_->setToolTip(QStringLiteral("More controls"));
    overflow_->hide();
    // As a popup the strip is a window of its own, closed by a click outside it, yet the toolbar
    // remains its parent and deletes it.
    strip_ = new QFrame(this, Qt::Popup);
    strip_->setFrameShape(QFrame::StyledPanel);
    strip_->hide();
    connect(overflow_, &QToolButton::clicked, this, &Toolbar::openOverflow);
    show();
}

QImage Toolbar::loadBitmap(int id) {
    // This function is static and can run before a toolbar has been constructed, so it registers
    // the resources itself.
    initRenderResources();
    QImage image(QStringLiteral(":/bitmaps/%1.xpm").arg(id));
    if (image.isNull()) return {};
    // Toolbar bitmaps are 256-colour pictures.
    image = image.convertToFormat(QImage::Format_Indexed8);
    // Pads a shorter colour table, so that each of the 256 possible index values has an entry.
    if (image.colorCount() < 256) image.setColorCount(256);
    return image;
}

// Used both for a new button and on each refresh. The bitmap id last applied is remembered, so the
// resource is loaded only when the action names another one.
void Toolbar::syncButton(int id, QPushButton* button, ViewAction* action) {
    const int bitmap = action->getBitmapId();
    int& shown = bitmaps_[id];
    if (bitmap != shown) {
        // Stored before loading, so a bitmap that cannot be loaded is not tried again on every
        // refresh.
        shown = bitmap;
        QImage image = bitmap != -1 ? loadBitmap(bitmap) : QImage();
        if (!image.isNull()) {
            // On a toggle the icon must fit 24 x 18, that is 32 - 8 by 24 - 6: a 32 x 24 bitmap
            // gets exactly that size, while a push button keeps 32 x 24.
            button->setIcon(QIcon(QPixmap::fromImage(image)));
            // A toggle's bitmap leaves a margin in which its state shows.
            button->setIconSize(action->isToggle()
                                    ? image.size().scaled(kButtonWidth - 8, kControlHeight - 6, Qt::KeepAspectRatio)
                                    : image.size());
        } else {
            button->setIcon(QIcon());
        }
    }
    const QString caption = qtext(action->getCaption());
    setName(button, caption);
    // A button showing its bitmap shows the caption as its tip; the others show it as text.
    const QString tip = qtext(action->getToolTip());
    // Tests the icon rather than the bitmap id, so a button whose bitmap failed to load still
    // shows its caption.
    if (button->icon().isNull()) {
        if (button->text() != caption) button->setText(caption);
        setTip(button, tip);
    } else {
        if (!button->text().isEmpty()) button->setText(QString());
        setTip(button, tip.isEmpty() ? caption : tip);
    }
}

void Toolbar::setActions(const std::vector<ViewAction*>& actions) {
    strip_->hide();
    // Deleting a control works whether it sits in the toolbar or in the strip, since a deleted
    // widget leaves its parent. The old actions are not read here.
    for (auto& [id, c] : toggles_) delete c;
    for (auto& [id, c] : buttons_) delete c;
    for (auto& [id, c] : choices_) delete c;
    for (auto& [id, c] : labels_) delete c;
    for (auto& [id, c] : sliders_) delete c;
    toggles_.clear();
    buttons_.clear();
    choices_.clear();
    labels_.clear();
    sliders_.clear();
    widths_.clear();
    bitmaps_.clear();
    actions_.clear();

    int id = kFirstId;
    for (ViewAction* action : actions) {
        // A null action uses up no id: for A, null, B the controls get 1001 and 1002.
        if (!action) continue;
        QWidget* control = nullptr;
        QPushButton* button = nullptr;
        int width = kButtonWidth;
        if (action->isToggle()) {
            button = new QPushButton(this);
            button->setCheckable(true);
            button->setChecked(action->isChecked());
            button->setStyleSheet(styleOfToggles());
            toggles_[id] = button;
            control = button;
        } else if (action->isChoice()) {
            auto* list = new QComboBox(this);
            const std::vector<std::string> entries = action->getChoices();
            for (const std::string& e : entries) list->addItem(qtext(e));
            // Adding the first item selects it, so the selection is cleared in case the current
            // choice is not among the entries. With duplicate entries the first match is selected.
            list->setCurrentIndex(-1);
            const std::string current = action->getCurrentChoice();
            for (size_t i = 0; i < entries.size(); ++i)
                if (entries[i] == current) {
                    list->setCurrentIndex(static_cast<int>(i));
                    break;
                }
            list->setMaxVisibleItems(6);
            list->setAccessibleName(qtext(action->getCaption()));
            list->setToolTip(choiceTip(action));
            // The list opens as wide as its longest entry; the control keeps its width.
            int widest = 0;
            for (int i = 0; i < list->count(); ++i)
                widest = std::max(widest, list->view()->fontMetrics().horizontalAdvance(list->itemText(i)));
            // Beyond the text, this leaves room for the frame on both sides, 16 pixels of slack
            // and a vertical scroll bar.
            list->view()->setMinimumWidth(widest + 2 * list->view()->frameWidth() + 16 +
                                          list->view()->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
            choices_[id] = list;
            control = list;
            width = kChoiceWidth;
            // activated is emitted for the user's choices only, so refresh can set the index
            // without running the action. It also comes when the same entry is picked again.
            connect(list, qOverload<int>(&QComboBox::activated), this, [this, id](int) { handleEvent(id); });
        } else if (action->isLabel()) {
            auto* label = new QLabel(qtext(action->getCaption()), this);
            label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            label->setToolTip(qtext(action->getToolTip()));
            labels_[id] = label;
            control = label;
            width = kLabelWidth;
        } else if (action->isSlider()) {
            auto* slider = new QSlider(Qt::Horizontal, this);
            slider->setFocusPolicy(Qt::NoFocus);
            // The range comes before the value, which would otherwise be clamped to the slider's
            // default range. Both are set before the connection, so the starting value is not
            // reported as a move.
            slider->setRange(0, std::max(0, action->getMaximum()));
            slider->setValue(action->getValue());
            slider->setPageStep(1);
            slider->setAccessibleName(qtext(action->getCaption()));
            slider->setToolTip(qtext(action->getToolTip()));
            sliders_[id] = slider;
            control = slider;
            width = kSliderWidth;
            // The toolbar's own updates come with signals blocked: only the user's moves get here.
            connect(slider, &QSlider::valueChanged, this, [this, id](int) { handleEvent(id); });
        } else {
            button = new QPushButton(this);
            buttons_[id] = button;
            control = button;
        }
        if (button) {
            button->setFocusPolicy(Qt::NoFocus);
            // Matches a new button without an icon, so syncButton loads something only if the
            // action names a bitmap.
            bitmaps_[id] = -1;
            syncButton(id, button, action);
            // clicked is not emitted by setChecked, so refresh can correct a toggle without
            // running its action.
            connect(button, &QPushButton::clicked, this, [this, id] { handleEvent(id); });
        }
        if (action->getWidth() > 0) width = action->getWidth();
        // A label is at least as wide as its text, which is never cut.
        if (action->isLabel()) width = std::max(width, control->sizeHint().width());
        control->resize(width, kControlHeight);
        control->setEnabled(action->isEnabled());
        control->show();
        actions_[id] = action;
        widths_[id] = width;
        ++id;
    }
    layoutControls();
}

void Toolbar::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    layoutControls();
}

// Widths 32, 132 and 80 need 5 + 37 + 137 + 85 = 264 pixels. In a toolbar 200 wide the limit
// becomes 200 - 16 - 5 = 179: the first two end at 37 and 174 and stay, the third would end at 259
// and moves. The strip is then 5 + 85 = 90 wide.
void Toolbar::layoutControls() {
    // Every control from x = 5 on; a toolbar not laid out yet (no width)
    // keeps them all.
    const int available = width();
    int end = kFirstX;
    for (const auto& [id, w] : widths_) end += w + kSpacing;
    const bool fits = available <= 0 || end <= available;
    const int limit = fits ? end : available - kOverflowWidth - kSpacing;

    int x = kFirstX, stripX = kFirstX;
    bool overflowing = false;
    for (const auto& [id, w] : widths_) {
        QWidget* c = control(id);
        // Once one control has moved, all later ones follow, even one narrow enough to fit, so the
        // order is kept across toolbar and strip.
        overflowing = overflowing || x + w > limit;
        QWidget* parent = overflowing ? static_cast<QWidget*>(strip_) : this;
        if (c->parentWidget() != parent) {
            // setParent hides the widget, so it has to be shown again; in a closed strip it
            // appears when the strip opens.
            c->setParent(parent);
            c->show();
        }
        if (overflowing) {
            c->setGeometry(stripX, (kStripHeight - kControlHeight) / 2, w, kControlHeight);
            stripX += w + kSpacing;
        } else {
            c->setGeometry(x, 0, w, kControlHeight);
        }
        x += w + kSpacing;
    }
    if (overflowing) {
        overflow_->setGeometry(available - kOverflowWidth, 0, kOverflowWidth, kControlHeight);
        overflow_->show();
        strip_->resize(stripX, kStripHeight);
    } else {
        overflow_->hide();
        strip_->hide();
    }
}

void Toolbar::openOverflow() {
    // isHidden asks whether the button itself was hidden, not whether it is on screen, so this
    // works before the toolbar's window is shown.
    if (overflow_->isHidden()) return;
    // Below the button, its right edge at the toolbar's.
    const QPoint corner = mapToGlobal(QPoint(width(), kControlHeight));
    // Relies on the strip width that layoutControls set from the moved controls.
    strip_->move(corner.x() - strip_->width(), corner.y());
    strip_->show();
}

bool Toolbar::inOverflow(int id) const {
    QWidget* c = control(id);
    return c && c->parentWidget() == strip_;
}

void Toolbar::handleEvent(int id) {
    auto found = actions_.find(id);
    if (found == actions_.end()) return;
    ViewAction* action = found->second;
    if (action->isChoice()) {
        auto list = choices_.find(id);
        if (list != choices_.end()) {
            const int index = list->second->currentIndex();
            // The entries are read afresh, while the list still holds those it was created with,
            // so the index is checked against the current count. The action receives the entry's
            // text, not its index.
            const std::vector<std::string> entries = action->getChoices();
            if (index >= 0 && static_cast<size_t>(index) < entries.size()) action->select(entries[static_cast<size_t>(index)]);
        }
    } else if (action->isLabel()) {
        return;  // a label does nothing
    } else if (action->isSlider()) {
        auto slider = sliders_.find(id);
        if (slider != sliders_.end()) action->setValue(slider->second->value());
    } else {
        // Qt has already flipped a clicked toggle; the refresh below sets it to what the action
        // reports, which may be the old state.
        action->execute();
    }
    // Comes before the signal, so that receivers find the controls already up to date.
    refresh();
    emit actionHandled();
}

// Updates existing controls only: it adds none, removes none and does not lay them out again.
// Looking up actions_ by id inserts nothing, because setActions stores an action for each control.
void Toolbar::refresh() {
    for (auto& [id, button] : toggles_) {
        ViewAction* action = actions_[id];
        button->setEnabled(action->isEnabled());
        syncButton(id, button, action);
        const bool checked = action->isChecked();
        if (button->isChecked() != checked) button->setChecked(checked);
    }
    for (auto& [id, button] : buttons_) {
        ViewAction* action = actions_[id];
        button->setEnabled(action->isEnabled());
        syncButton(id, button, action);
    }
    for (auto& [id, list] : choices_) {
        ViewAction* action = actions_[id];
        list->setEnabled(action->isEnabled());
        setName(list, qtext(action->getCaption()));
        // The entries stay as they were created; only the selection follows.
        const QString current = qtext(action->getCurrentChoice());
        // The index is tested too because a list without a selection has an empty text, which
        // would pass for an empty current choice. A choice that is not in the list leaves the
        // selection as it was.
        if (list->currentText() != current || list->currentIndex() < 0) {
            const int index = list->findText(current, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (index >= 0) list->setCurrentIndex(index);
        }
        setTip(list, choiceTip(action));
    }
    for (auto& [id, label] : labels_) {
        ViewAction* action = actions_[id];
        label->setEnabled(action->isEnabled());
        const QString text = qtext(action->getCaption());
        if (label->text() != text) label->setText(text);
        setTip(label, qtext(action->getToolTip()));
    }
    for (auto& [id, slider] : sliders_) {
        ViewAction* action = actions_[id];
        slider->setEnabled(action->isEnabled());
        // Keeps the upper bound from falling below 0, which std::clamp requires: a maximum of -1
        // with value 3 gives 0 and 0.
        const int maximum = std::max(0, action->getMaximum());
        const int value = std::clamp(action->getValue(), 0, maximum);
        if (slider->maximum() != maximum || slider->value() != value) {
            // Without the blocker, valueChanged would call handleEvent, which would write the
            // value back to the action and start another refresh.
            const QSignalBlocker quiet(slider);
            slider->setRange(0, maximum);
            slider->setValue(value);
        }
        setName(slider, qtext(action->getCaption()));
        setTip(slider, qtext(action->getToolTip()));
    }
}

// An id is in one map at most, so the order of the lookups does not affect the result.
QWidget* Toolbar::control(int id) const {
    if (auto t = toggles_.find(id); t != toggles_.end()) return t->second;
    if (auto b = buttons_.find(id); b != buttons_.end()) return b->second;
    if (auto c = choices_.find(id); c != choices_.end()) return c->second;
    if (auto l = labels_.find(id); l != labels_.end()) return l->second;
    if (auto s = sliders_.find(id); s != sliders_.end()) return s->second;
    return nullptr;
}

}  // namespace tavox
