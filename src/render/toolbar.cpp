#include "render/toolbar.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QComboBox>
#include <QIcon>
#include <QImage>
#include <QPushButton>
#include <QStyle>

#include "render/text.h"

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
}  // namespace

QString Toolbar::choiceTip(ViewAction* action) {
    const QString caption = qtext(action->getCaption());
    const QString current = qtext(action->getCurrentChoice());
    return current.isEmpty() ? caption : caption + QStringLiteral(": ") + current;
}

Toolbar::Toolbar(QWidget* parent) : QWidget(parent) {
    initRenderResources();
    setWindowTitle(QStringLiteral("Toolbar"));
    setGeometry(0, 0, 0, 0);
    show();
}

QImage Toolbar::loadBitmap(int id) {
    initRenderResources();
    QImage image(QStringLiteral(":/bitmaps/%1.xpm").arg(id));
    if (image.isNull()) return {};
    // Toolbar bitmaps are 256-colour pictures.
    image = image.convertToFormat(QImage::Format_Indexed8);
    if (image.colorCount() < 256) image.setColorCount(256);
    return image;
}

void Toolbar::applyCaption(QPushButton* button, ViewAction* action) {
    const QString caption = qtext(action->getCaption());
    button->setAccessibleName(caption);
    // A button showing its bitmap shows the caption as its tip; the others show it as text.
    if (button->icon().isNull()) {
        button->setText(caption);
    } else {
        button->setToolTip(caption);
    }
}

void Toolbar::setActions(const std::vector<ViewAction*>& actions) {
    for (auto& [id, c] : toggles_) delete c;
    for (auto& [id, c] : buttons_) delete c;
    for (auto& [id, c] : choices_) delete c;
    toggles_.clear();
    buttons_.clear();
    choices_.clear();
    actions_.clear();

    int x = kFirstX;
    int id = kFirstId;
    for (ViewAction* action : actions) {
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
            list->view()->setMinimumWidth(widest + 2 * list->view()->frameWidth() + 16 +
                                          list->view()->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
            choices_[id] = list;
            control = list;
            width = kChoiceWidth;
            connect(list, qOverload<int>(&QComboBox::activated), this, [this, id](int) { handleEvent(id); });
        } else {
            button = new QPushButton(this);
            buttons_[id] = button;
            control = button;
        }
        if (button) {
            button->setFocusPolicy(Qt::NoFocus);
            const int bitmap = action->getBitmapId();
            if (bitmap != -1) {
                QImage image = loadBitmap(bitmap);
                if (!image.isNull()) {
                    button->setIcon(QIcon(QPixmap::fromImage(image)));
                    // A toggle's bitmap leaves a margin in which its state shows.
                    button->setIconSize(action->isToggle() ? image.size().scaled(kButtonWidth - 8, kControlHeight - 6,
                                                                                   Qt::KeepAspectRatio)
                                                           : image.size());
                }
            }
            applyCaption(button, action);
            connect(button, &QPushButton::clicked, this, [this, id] { handleEvent(id); });
        }
        control->setGeometry(x, 0, width, kControlHeight);
        control->setEnabled(action->isEnabled());
        control->show();
        actions_[id] = action;
        x += width + kSpacing;
        ++id;
    }
}

void Toolbar::handleEvent(int id) {
    auto found = actions_.find(id);
    if (found == actions_.end()) return;
    ViewAction* action = found->second;
    if (action->isChoice()) {
        auto list = choices_.find(id);
        if (list != choices_.end()) {
            const int index = list->second->currentIndex();
            const std::vector<std::string> entries = action->getChoices();
            if (index >= 0 && static_cast<size_t>(index) < entries.size()) action->select(entries[static_cast<size_t>(index)]);
        }
    } else {
        action->execute();
    }
    refresh();
    emit actionHandled();
}

void Toolbar::refresh() {
    for (auto& [id, button] : toggles_) {
        ViewAction* action = actions_[id];
        button->setEnabled(action->isEnabled());
        applyCaption(button, action);
        button->setChecked(action->isChecked());
    }
    for (auto& [id, button] : buttons_) {
        ViewAction* action = actions_[id];
        button->setEnabled(action->isEnabled());
        applyCaption(button, action);
    }
    for (auto& [id, list] : choices_) {
        ViewAction* action = actions_[id];
        list->setEnabled(action->isEnabled());
        list->setAccessibleName(qtext(action->getCaption()));
        // The entries stay as they were created; only the selection follows.
        const QString current = qtext(action->getCurrentChoice());
        const int index = list->findText(current, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0) list->setCurrentIndex(index);
        list->setToolTip(choiceTip(action));
    }
}

QWidget* Toolbar::control(int id) const {
    if (auto t = toggles_.find(id); t != toggles_.end()) return t->second;
    if (auto b = buttons_.find(id); b != buttons_.end()) return b->second;
    if (auto c = choices_.find(id); c != choices_.end()) return c->second;
    return nullptr;
}

}  // namespace tavox
