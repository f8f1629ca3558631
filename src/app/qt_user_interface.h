#pragma once
// The user interface of the desktop application: the file dialogs, the
// message boxes and a progress dialog for long work, all owned by the main
// window. Tests put a scripted interface in its place.

#include <QElapsedTimer>
#include <QPointer>
#include <QProgressDialog>
#include <QStringList>

#include "commands/session.h"

class QFileDialog;
class QWidget;

namespace tavox {

class QtUserInterface : public UserInterface {
public:
    // File types of both dialogs, "All" selected first. "*.*" is how every
    // file is named where the game runs; here a name need not hold a dot,
    // so "*" is added to the same entry.
    static const QStringList& fileFilters();
    static constexpr int kMaxFileNameLength = 260;
    // Long work shows its progress once it has lasted this long.
    static constexpr int kProgressDelayMs = 500;

    explicit QtUserInterface(QWidget* owner = nullptr) : owner_(owner) {}
    ~QtUserInterface() override;
    void setOwner(QWidget* owner) { owner_ = owner; }

    std::string openDialog(const std::string& initialDir, const std::string& defaultName) override;
    std::string saveDialog(const std::string& initialDir, const std::string& defaultName) override;
    std::vector<std::string> openFilesDialog(const std::string& initialDir) override;
    std::string openDialogWithTypes(const std::string& initialDir, const std::string& defaultName,
                                    const std::vector<FileType>& types) override;
    std::string saveDialogWithTypes(const std::string& initialDir, const std::string& defaultName,
                                    const std::vector<FileType>& types) override;
    void messageBox(const std::string& text, const std::string& title, MessageIcon icon) override;
    bool question(const std::string& text, const std::string& title) override;
    std::string folderDialog(const std::string& initialDir) override;
    void progress(const std::string& label, int64_t done, int64_t total) override;

    // A command starts: the clock of the progress dialog starts with it.
    void beginWork();
    // The command ended: the progress dialog (if shown) goes.
    void endWork();
    // The dialog as the open or save command shows it (for the tests, which never run it).
    static void configureDialog(QFileDialog& dialog, bool save, const std::string& initialDir,
                                const std::string& defaultName, bool several = false,
                                const std::vector<FileType>& types = {});
    QProgressDialog* progressDialog() const { return progressDialog_; }

private:
    std::string runDialog(bool save, const std::string& initialDir, const std::string& defaultName,
                          const std::vector<FileType>& types = {});

    QWidget* owner_;
    QElapsedTimer clock_;
    QPointer<QProgressDialog> progressDialog_;
};

}  // namespace tavox
