#pragma once
// The dialog that edits a material value after Inject has shown it: its
// bytes in hexadecimal and, beside them, the same bytes read as
// little-endian and big-endian 32-bit floats and integers. Typing in any
// field updates the others as soon as it reads as a value; OK is offered
// only while every field does.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <QDialog>

class QDialogButtonBox;
class QLineEdit;

namespace tavox {

class MaterialValueDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kFields = 5;
    // The fields' labels, in the order they stand.
    static const std::array<const char*, kFields> kLabels;

    MaterialValueDialog(const std::string& name, const std::vector<uint8_t>& bytes, QWidget* parent = nullptr);

    // The bytes the fields stand for (the last ones that read).
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    QLineEdit* field(int index) const { return fields_[static_cast<size_t>(index)]; }
    bool acceptable() const;

private:
    void edited(int index);
    void show(int except);

    std::vector<uint8_t> bytes_;
    std::array<QLineEdit*, kFields> fields_{};
    QDialogButtonBox* buttons_ = nullptr;
};

}  // namespace tavox
