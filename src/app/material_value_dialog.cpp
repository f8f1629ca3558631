/*
 * Holds one byte string and shows it through five line edits, each tied to its own way of reading
 * the bytes. A keystroke goes to edited(), which parses that field and, if the text reads, stores
 * the new bytes and has show() rewrite the other four. The enabled state of the OK button doubles
 * as the record of whether the last typed text was readable.
 */
#include "app/material_value_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

#include "commands/material_values.h"

namespace tavox {

namespace {

// Runs parallel to kLabels: row i is labelled by kLabels[i] and converted by kReadings[i], so the
// two must be reordered together.
constexpr ValueReading kReadings[MaterialValueDialog::kFields] = {
    ValueReading::Hex, ValueReading::FloatLittle, ValueReading::FloatBig, ValueReading::IntegerLittle,
    ValueReading::IntegerBig};

}  // namespace

const std::array<const char*, MaterialValueDialog::kFields> MaterialValueDialog::kLabels = {
    "Bytes (hexadecimal)", "Float, little-endian", "Float, big-endian", "Integer, little-endian",
    "Integer, big-endian"};

MaterialValueDialog::MaterialValueDialog(const std::string& name, const std::vector<uint8_t>& bytes, QWidget* parent)
    : QDialog(parent), bytes_(bytes) {
    setWindowTitle(QString::fromStdString(name));
    auto* form = new QFormLayout(this);
    for (int i = 0; i < kFields; ++i) {
        auto* field = new QLineEdit(this);
        field->setMinimumWidth(240);
        fields_[static_cast<size_t>(i)] = field;
        form->addRow(QString::fromUtf8(kLabels[static_cast<size_t>(i)]), field);
        // textEdited fires for typing but not for setText(), so show() can fill the fields without
        // coming back into edited().
        connect(field, &QLineEdit::textEdited, this, [this, i] { edited(i); });
    }
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons_);
    // No field has index -1, so all of them are filled.
    show(-1);
}

bool MaterialValueDialog::acceptable() const { return buttons_->button(QDialogButtonBox::Ok)->isEnabled(); }

void MaterialValueDialog::edited(int index) {
    const std::string text = fields_[static_cast<size_t>(index)]->text().toStdString();
    const std::optional<std::vector<uint8_t>> read = valueFromText(text, kReadings[index], bytes_.size());
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(read.has_value());
    // Unreadable text leaves bytes_ and the other fields as they were.
    if (!read) return;
    bytes_ = *read;
    show(index);
}

// The field being typed in is skipped, since setText() would reformat its text and move the
// cursor.
void MaterialValueDialog::show(int except) {
    for (int i = 0; i < kFields; ++i)
        if (i != except) fields_[static_cast<size_t>(i)]->setText(QString::fromStdString(valueText(bytes_, kReadings[i])));
}

}  // namespace tavox
