/*
 * Carries out file choices, messages and progress display with Qt dialogs parented to owner_. The
 * single-file calls go through runDialog(), which sets up a fresh dialog with configureDialog()
 * and returns an empty string when nothing usable was chosen. Progress rests on clock_ and
 * progressDialog_: beginWork() starts the clock, progress() creates the dialog once the delay has
 * passed, and endWork() resets both. Message boxes and questions call endWork() before they
 * appear.
 */
#include "app/qt_user_interface.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>

#include "render/text.h"

namespace tavox {

const QStringList& QtUserInterface::fileFilters() {
    static const QStringList filters{QStringLiteral("All (*.* *)"), QStringLiteral("Tavox Model (*.cos.emz)")};
    return filters;
}

QtUserInterface::~QtUserInterface() { delete progressDialog_.data(); }

namespace {
// Both directions use QFile's file-name encoding, so a chosen path names the same file when it is
// passed in again.
QString qpath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }
std::string stdpath(const QString& path) { return QFile::encodeName(path).toStdString(); }
}  // namespace

void QtUserInterface::configureDialog(QFileDialog& dialog, bool save, const std::string& initialDir,
                                      const std::string& defaultName, bool several,
                                      const std::vector<FileType>& types) {
    // Our own dialog (not the desktop's), so that its name field can be bounded.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // The filter list then shows "All" rather than "All (*.* *)".
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    // The kinds of file the command writes follow the usual two.
    QStringList filters = fileFilters();
    // A description "Image" with the pattern "*.png" becomes the filter "Image (*.png)".
    for (const FileType& t : types)
        filters << QStringLiteral("%1 (%2)").arg(QString::fromStdString(t.description), QString::fromStdString(t.pattern));
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(fileFilters().front());
    if (save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // Qt asks before an existing file is replaced; runDialog() adds just the read-only check.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    // The remembered path is the last file chosen: its folder is where the dialog opens.
    QString dir = qpath(initialDir);
    QFileInfo info(dir);
    // Anything that is not an existing folder is replaced by its parent, so /a/b/model.emz opens
    // /a/b. An empty path skips this and falls back to the working directory.
    if (!dir.isEmpty() && !info.isDir()) dir = info.absolutePath();
    dialog.setDirectory(dir.isEmpty() ? QStringLiteral(".") : dir);
    // This is the object name of the line edit inside Qt's own dialog, so the lookup depends on
    // DontUseNativeDialog above. If it is not found, no limit is set.
    if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        name->setMaxLength(kMaxFileNameLength);
    QString proposed = textFromBytes(defaultName).left(kMaxFileNameLength - 1);
    if (!proposed.isEmpty()) dialog.selectFile(proposed);
}

// Repeats only for a read-only save target. Each round builds a new dialog, which starts again
// from initialDir and defaultName, not from the refused choice.
std::string QtUserInterface::runDialog(bool save, const std::string& initialDir, const std::string& defaultName,
                                       const std::vector<FileType>& types) {
    for (;;) {
        QFileDialog dialog(owner_);
        configureDialog(dialog, save, initialDir, defaultName, false, types);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
        const QString chosen = dialog.selectedFiles().front();
        QFileInfo info(chosen);
        // isWritable() is false for a file that does not exist, so without exists() every new name
        // would be refused.
        if (save && info.exists() && !info.isWritable()) {
            // A read-only file is not accepted: ask again.
            QMessageBox::warning(owner_, dialog.windowTitle(),
                                 QStringLiteral("%1\nThis file is set to read-only.\nTry again with a different file name.")
                                     .arg(info.fileName()));
            continue;
        }
        if (!save && !info.isFile()) return {};
        return stdpath(chosen);
    }
}

std::string QtUserInterface::openDialog(const std::string& initialDir, const std::string& defaultName) {
    return runDialog(false, initialDir, defaultName);
}

std::string QtUserInterface::saveDialog(const std::string& initialDir, const std::string& defaultName) {
    return runDialog(true, initialDir, defaultName);
}

std::string QtUserInterface::openDialogWithTypes(const std::string& initialDir, const std::string& defaultName,
                                                 const std::vector<FileType>& types) {
    return runDialog(false, initialDir, defaultName, types);
}

std::string QtUserInterface::saveDialogWithTypes(const std::string& initialDir, const std::string& defaultName,
                                                 const std::vector<FileType>& types) {
    return runDialog(true, initialDir, defaultName, types);
}

std::vector<std::string> QtUserInterface::openFilesDialog(const std::string& initialDir) {
    QFileDialog dialog(owner_);
    configureDialog(dialog, false, initialDir, "", true);
    if (dialog.exec() != QDialog::Accepted) return {};
    // The names come in the order they were chosen.
    std::vector<std::string> chosen;
    // Choices that are not files are dropped, so the list can be empty even after the dialog was
    // accepted.
    for (const QString& name : dialog.selectedFiles())
        if (QFileInfo(name).isFile()) chosen.push_back(stdpath(name));
    return chosen;
}

void QtUserInterface::messageBox(const std::string& text, const std::string& title, MessageIcon icon) {
    QMessageBox::Icon qicon = icon == MessageIcon::Information ? QMessageBox::Information
                              : icon == MessageIcon::Warning   ? QMessageBox::Warning
                                                               : QMessageBox::Critical;
    // The work (if any) is over once something is reported.
    endWork();
    QMessageBox box(qicon, textFromBytes(title), textFromBytes(text), QMessageBox::Ok, owner_);
    box.exec();
}

std::string QtUserInterface::folderDialog(const std::string& initialDir) {
    const QString chosen = QFileDialog::getExistingDirectory(owner_, QString(), QString::fromStdString(initialDir));
    return chosen.isEmpty() ? std::string() : stdpath(chosen);
}

bool QtUserInterface::question(const std::string& text, const std::string& title) {
    endWork();
    QMessageBox box(QMessageBox::Question, textFromBytes(title), textFromBytes(text), QMessageBox::Yes | QMessageBox::No,
                    owner_);
    // Enter declines unless the user moves to Yes, and closing the box also returns false.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

// endWork() has to come first: it removes a dialog left from earlier work, but it also invalidates
// the clock.
void QtUserInterface::beginWork() {
    endWork();
    clock_.start();
}

void QtUserInterface::endWork() {
    clock_.invalidate();
    if (progressDialog_) {
        progressDialog_->hide();
        // The object lives on until control returns to the event loop, while the pointer is
        // cleared at once so that the next progress() starts afresh.
        progressDialog_->deleteLater();
        progressDialog_ = nullptr;
    }
}

void QtUserInterface::progress(const std::string& label, int64_t done, int64_t total) {
    // A total of zero or less also ends the work, which keeps zero out of the division below.
    if (total <= 0 || done >= total) {
        endWork();
        return;
    }
    // Without a beginWork() the delay counts from the first report.
    if (!clock_.isValid()) clock_.start();
    if (!progressDialog_ && clock_.elapsed() >= kProgressDelayMs) {
        progressDialog_ = new QProgressDialog(owner_);
        progressDialog_->setWindowTitle(QStringLiteral("Quillbrook's Tavox Assets Explorer"));
        progressDialog_->setCancelButton(nullptr);
        progressDialog_->setRange(0, 1000);
        // clock_ has already measured the delay, so Qt must not add its own.
        progressDialog_->setMinimumDuration(0);
        // With auto-close and auto-reset off, reaching the maximum does not take the dialog down;
        // endWork() does.
        progressDialog_->setAutoClose(false);
        progressDialog_->setAutoReset(false);
        progressDialog_->setWindowModality(Qt::WindowModal);
        progressDialog_->show();
    }
    if (progressDialog_) {
        progressDialog_->setLabelText(textFromBytes(label));
        // Scales to thousandths in 64 bits before narrowing: 3 of 8 gives 375. As done is below
        // total here, the result stays under 1000.
        progressDialog_->setValue(static_cast<int>(done * 1000 / total));
        // Lets the dialog repaint while the caller's work occupies this thread. Clicks and keys
        // stay queued, so they cannot start another command in the middle of it.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

}  // namespace tavox
