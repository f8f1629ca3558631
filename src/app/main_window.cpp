/*
 * Ties the session, the block tree, the viewer and the toolbar together. Menu choices, tree
 * signals and resizes become WindowEvents, which handleEvent passes on to the matching method. A
 * loaded file reaches the tree through the session's observer; selecting a row shows its block in
 * the viewer, whose actions then fill the toolbar. An edit reloads its file, and the relisted
 * selection comes back as an event that shows the new bytes with the camera kept. Outcomes are
 * told through the session's messages or a passing notice.
 */
#include "app/main_window.h"

#include <algorithm>
#include <filesystem>

#include <QAction>
#include <QFile>
#include <QLayout>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSettings>

#include "app/block_tree.h"
#include "app/find_bar.h"
#include "app/material_value_dialog.h"
#include "app/notice.h"
#include "app/qt_user_interface.h"
#include "commands/byte_order_check.h"
#include "commands/batch_import.h"
#include "commands/commands.h"
#include "commands/material_values.h"
#include "render/render_messages.h"
#include "render/toolbar.h"
#include "render/viewer.h"


namespace tavox {

// Without a given interface the window makes and owns a Qt one, which has to be initialised before
// session_ because session_ is built from it. With a given one, qtUi_ stays null: beginWork and
// endWork do nothing, and no value editor is installed here.
MainWindow::MainWindow(UserInterface* ui)
    : qtUi_(ui ? nullptr : std::make_unique<QtUserInterface>()), session_(ui ? *ui : *qtUi_) {
    if (qtUi_) {
        qtUi_->setOwner(this);
        editValue = [this](const std::string& name, const std::vector<uint8_t>& bytes) -> std::optional<std::vector<uint8_t>> {
            MaterialValueDialog dialog(name, bytes, this);
            // An empty result means the dialog was cancelled, and offerValueEdit then leaves the
            // file alone.
            if (dialog.exec() != QDialog::Accepted) return std::nullopt;
            return dialog.bytes();
        };
    }
    setWindowTitle(QString::fromUtf8(kCaption));

    // The menus take their check marks from session_.mode(), and addShortcuts further down looks
    // up the actions made here, so this has to come first.
    buildMenus();

    auto* client = new QWidget(this);
    setCentralWidget(client);
    toolbar_ = new Toolbar(client);
    viewer_ = new Viewer(client);
    // A render mode or an animation chosen in the toolbar shows at once.
    connect(toolbar_, &Toolbar::actionHandled, viewer_, &Viewer::redraw);
    // The controls follow what the view shows as it plays (a frame slider, a readout).
    connect(viewer_, &Viewer::frameDrawn, toolbar_, &Toolbar::followView);
    // Programs that fail to compile are reported like every other failure.
    setRenderMessageHandler([this](const std::string& text, const std::string& caption, MessageIcon icon) {
        session_.message(text, caption, icon);
    });
    tree_ = new BlockTree(client);
    tree_->hide();
    // From here on the tree hears of each file listed, replaced or closed. The destructor takes
    // the observer out again.
    session_.tree().setObserver(tree_);
    findBar_ = new FindBar(tree_);
    notice_ = new Notice(client);
    addShortcuts();

    session_.onFileListed = [this] {
        // The tree appears with the first file and stays.
        if (tree_->isHidden()) tree_->show();
        // The tree had no width while it was hidden, so the toolbar and the viewer have to move
        // aside now.
        layout();
    };
    connect(tree_, &BlockTree::selectionMoved, this,
            [this] { handleEvent({WindowEvent::Action, ids::kTree, WindowEvent::Selected}); });
    connect(tree_, &BlockTree::selectionRelisted, this,
            [this] { handleEvent({WindowEvent::Action, ids::kTree, WindowEvent::Relisted}); });
    connect(tree_, &BlockTree::itemDoubleClicked, this,
            [this] { handleEvent({WindowEvent::Action, ids::kTree, WindowEvent::DoubleClick}); });
    connect(tree_, &BlockTree::contextRequested, this,
            [this] { handleEvent({WindowEvent::Action, ids::kTree, WindowEvent::RightClick}); });
    // A view of a file that is closed goes with it.
    connect(tree_, &BlockTree::selectionClosed, this, [this] {
        // The toolbar lets go of the old view's actions before they go.
        toolbar_->clear();
        viewer_->showNothing();
        toolbar_->setActions(viewer_->getActions());
    });

    // Kept as a replaceable function so that treeEvent does not depend on a real menu. It gives
    // the id stored in the chosen action, or 0 when the menu is dismissed.
    runPopup = [](QMenu& menu, const QPoint& at) {
        QAction* chosen = menu.exec(at);
        return chosen ? chosen->data().toInt() : 0;
    };

    setAcceptDrops(true);
    layout();
}

// Members such as session_ are destroyed before the base class deletes the child widgets. The
// callbacks that lead back into this window are therefore cut first, so that nothing the session
// or the renderer reports during the teardown reaches a window already half gone.
MainWindow::~MainWindow() {
    setRenderMessageHandler({});
    session_.tree().setObserver(nullptr);
    session_.onFileListed = nullptr;
}

// The id is stored in the action for runPopup to read back. Only connected items send an event; an
// item left unconnected has its choice handled by whoever shows the menu or listens to the action.
QAction* MainWindow::addItem(QMenu* menu, const char* label, int id, bool connectToEvents) {
    QAction* action = menu->addAction(QString::fromUtf8(label));
    action->setData(id);
    if (connectToEvents)
        connect(action, &QAction::triggered, this, [this, id] { handleEvent({WindowEvent::Action, id, 0}); });
    return action;
}

void MainWindow::buildMenus() {
    // The context menu: the five commands on the selected item. Its choice
    // is returned by the menu, not sent as an event.
    contextMenu_ = new QMenu(this);
    struct Item {
        const char* label;
        int id;
    };
    // Both the context menu and the Selection menu are made from this list. Each gets actions of
    // its own, so that enableCommands can set the two independently.
    const Item selection[] = {{"Extract...", ids::kExtract},
                              {"Raw dump...", ids::kRawDump},
                              {"Inject...", ids::kInject},
                              {"Toggle visibility (no backup)", ids::kToggleVisibility},
                              {"Close file", ids::kCloseFile}};
    for (const Item& item : selection) contextActions_[item.id] = addItem(contextMenu_, item.label, item.id, false);

    QMenuBar* bar = menuBar();
    // Keeps the menu bar inside the window on platforms that would otherwise move it to the
    // desktop's own bar.
    bar->setNativeMenuBar(false);
    fileMenu_ = bar->addMenu(QStringLiteral("File"));
    menuActions_[ids::kLittleEndian] = addItem(fileMenu_, "Little Endian Read mode (PC files)", ids::kLittleEndian);
    menuActions_[ids::kBigEndian] = addItem(fileMenu_, "Big Endian Read mode (Console files)", ids::kBigEndian);
    fileMenu_->addSeparator();
    menuActions_[ids::kLoadFile] = addItem(fileMenu_, "Load file...", ids::kLoadFile);
    menuActions_[ids::kCloseAllAndLoad] = addItem(fileMenu_, "Close all and load File...", ids::kCloseAllAndLoad);
    menuActions_[ids::kImportFolder] = addItem(fileMenu_, "Import folder...", ids::kImportFolder);
    fileMenu_->addSeparator();
    menuActions_[ids::kCloseAll] = addItem(fileMenu_, "Close all files...", ids::kCloseAll);
    fileMenu_->addSeparator();
    menuActions_[ids::kExit] = addItem(fileMenu_, "Exit", ids::kExit);

    selectionMenu_ = bar->addMenu(QStringLiteral("Selection"));
    for (const Item& item : selection) menuActions_[item.id] = addItem(selectionMenu_, item.label, item.id);

    // The viewer's choice that outlives a run.
    viewMenu_ = bar->addMenu(QStringLiteral("View"));
    // This item sends no event: treeEvent reads its check mark at the next selection, so switching
    // it does not move the camera of the block on view.
    QAction* framing = addItem(viewMenu_, "Frame selection automatically", ids::kFrameAutomatically, false);
    menuActions_[ids::kFrameAutomatically] = framing;
    framing->setCheckable(true);
    // The stored choice is set before the toggled signal is connected, so reading the setting does
    // not write it back.
    framing->setChecked(
        QSettings(kSettingsOrganization, kSettingsApplication).value(kFrameAutomaticallyKey, false).toBool());
    connect(framing, &QAction::toggled, this,
            [](bool on) { QSettings(kSettingsOrganization, kSettingsApplication).setValue(kFrameAutomaticallyKey, on); });

    helpMenu_ = bar->addMenu(QStringLiteral("Help"));
    menuActions_[ids::kAbout] = addItem(helpMenu_, "About...", ids::kAbout);

    menuActions_[ids::kLittleEndian]->setCheckable(true);
    menuActions_[ids::kBigEndian]->setCheckable(true);
    menuActions_[ids::kLittleEndian]->setChecked(session_.mode() == EndianMode::Little);
    menuActions_[ids::kBigEndian]->setChecked(session_.mode() == EndianMode::Big);
}

// Null for an unknown id. The window's own code mostly uses at() or operator[] instead, which
// relies on buildMenus having entered the id.
QAction* MainWindow::menuAction(int id) const {
    auto found = menuActions_.find(id);
    return found == menuActions_.end() ? nullptr : found->second;
}

QAction* MainWindow::contextAction(int id) const {
    auto found = contextActions_.find(id);
    return found == contextActions_.end() ? nullptr : found->second;
}

void MainWindow::placeInitially() {
    move(kInitialX, kInitialY);
    resize(kInitialWidth, kInitialHeight);
}

void MainWindow::layout() {
    // W and H are the window's outer size. The children live in the client
    // area below the menu bar, which is smaller: the viewer and the toolbar
    // end at its right and bottom edges rather than running past them, where
    // the bottom of the picture (and the scroll bars of the move tables)
    // would be hidden.
    if (QLayout* frame = QMainWindow::layout()) frame->activate();
    const QSize outer = frameGeometry().size();
    const QSize client = centralWidget()->size();
    const int w = outer.width(), h = outer.height();
    const int right = std::min(w, client.width()), bottom = std::min(h, client.height());
    // A hidden tree takes no room, so the toolbar and the viewer then start at the left edge.
    const int t = tree_->isHidden() ? 0 : kTreeWidth;
    toolbar_->setGeometry(t, 0, right - t, kToolbarHeight);
    viewer_->setGeometry(t, kToolbarHeight, right - t, bottom - kToolbarHeight);
    tree_->setGeometry(0, 0, t, std::min(h - kTreeHeightMargin, client.height()));
}

void MainWindow::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    // The resize ends in layout(), which needs the toolbar, the viewer and the tree to exist
    // already.
    handleEvent({WindowEvent::Size, 0, 0});
}

// Both marks are set each time because clicking a checkable item flips its mark before the event
// arrives. Choosing Little while it is already on would otherwise leave neither item ticked.
void MainWindow::setEndianMode(EndianMode mode) {
    session_.setEndianMode(mode);
    menuActions_[ids::kLittleEndian]->setChecked(mode == EndianMode::Little);
    menuActions_[ids::kBigEndian]->setChecked(mode == EndianMode::Big);
}

std::string MainWindow::openDialog(const std::string& initialDir, const std::string& defaultName) {
    return session_.openDialog(initialDir, defaultName);
}

std::string MainWindow::saveDialog(const std::string& initialDir, const std::string& defaultName) {
    return session_.saveDialog(initialDir, defaultName);
}

bool MainWindow::loadFile(const std::string& path) {
    beginWork();
    // The byte order check stays inside the work span too, while the notice waits until the work
    // has ended. The notice does not affect the result: a file listed in the wrong mode still
    // counts as loaded.
    const bool loaded = session_.loadFile(path);
    // The read mode stays as chosen: a file that holds together only in the
    // other byte order is told, with the read mode that fits it.
    const bool otherOrder = loaded && inOtherByteOrder(session_.mode(), path);
    endWork();
    if (otherOrder) {
        // Qualified because the local flag hides the function of the same name. In Little mode a
        // file that fits Big is reported with the label of the Big Endian item, taken from the
        // menu so that the two texts agree.
        const EndianMode fits = tavox::otherOrder(session_.mode());
        const QString mode = menuActions_[fits == EndianMode::Big ? ids::kBigEndian : ids::kLittleEndian]->text();
        notice_->post(QStringLiteral("%1 is %2; choose \"%3\" in the File menu")
                          .arg(QFile::decodeName(QByteArray::fromStdString(path)),
                               QString::fromStdString(otherByteOrderText(fits)), mode),
                      viewer_->geometry(), Notice::kLongShowMs);
    }
    return loaded;
}

bool MainWindow::reloadFile(const std::string& path) { return session_.reloadFile(path); }

void MainWindow::onFilesDropped(const std::vector<std::string>& names) {
    // Each file as if chosen with "Load file..."; one that fails is skipped.
    for (const std::string& name : names) loadFile(name);
}

// Calls come in pairs with endWork, with no return between them. The callers end the work before
// they show a message or ask a question.
void MainWindow::beginWork() {
    if (qtUi_) qtUi_->beginWork();
}

void MainWindow::endWork() {
    if (qtUi_) qtUi_->endWork();
}

std::string MainWindow::aboutText() {
    // TAVOX_VERSION has to be a quoted string literal, since it is joined to its neighbours at
    // compile time.
    return std::string(kCaption) + "\nVersion " TAVOX_VERSION
                                   "\n\n"
                                   "Copyright (C) 2026 Quillbrook.\n\n"
                                   "This program is provided \"as is\", without warranty of any kind, express or "
                                   "implied, including but not limited to the warranties of merchantability and "
                                   "fitness for a particular purpose. You use it at your own risk: keep copies of "
                                   "the files you edit.";
}

void MainWindow::about() { session_.message(aboutText(), kAboutTitle, MessageIcon::Information); }

// The one entry point for window events. Flags matter only for the tree, where they tell a
// selection, a relisting, a double click and a right click apart; unknown types and ids are
// ignored.
void MainWindow::handleEvent(const WindowEvent& event) {
    if (event.type == WindowEvent::Size) {
        layout();
        return;
    }
    if (event.type != WindowEvent::Action) return;
    switch (event.id) {
        case ids::kExtract:
        case ids::kInject:
        case ids::kToggleVisibility:
        case ids::kCloseFile:
        case ids::kRawDump: runSelectionCommand(event.id); break;
        case ids::kLittleEndian: setEndianMode(EndianMode::Little); break;
        case ids::kBigEndian: setEndianMode(EndianMode::Big); break;
        case ids::kLoadFile: loadChosenFiles(); break;
        case ids::kExit: close(); break;
        case ids::kAbout: about(); break;
        case ids::kTree: treeEvent(event.flags); break;
        case ids::kCloseAll: session_.tree().closeAll(); break;
        case ids::kImportFolder: importFolder(); break;
        case ids::kCloseAllAndLoad: {
            // Every file is closed, even when the dialog is then cancelled.
            session_.tree().closeAll();
            std::string path = openDialog(session_.lastOpenPath, "");
            if (!path.empty()) loadFile(path);
            break;
        }
        default: break;
    }
}

// runSelectionCommand casts a menu id straight to a Command, so the two sets of numbers must stay
// equal.
static_assert(ids::kExtract == static_cast<int>(Command::Extract) && ids::kInject == static_cast<int>(Command::Inject) &&
              ids::kToggleVisibility == static_cast<int>(Command::ToggleVisibility) &&
              ids::kCloseFile == static_cast<int>(Command::CloseFile) && ids::kRawDump == static_cast<int>(Command::RawDump));

void MainWindow::runSelectionCommand(int id) {
    TreeItem* item = tree_->selectedItem();
    // The shared pointer keeps the block alive through the command, which may close or relist its
    // file. The kind is still read from it afterwards, whereas `item` may be gone by then and is
    // not used again.
    const std::shared_ptr<AssetBlock> block = session_.tree().blockForItem(item);
    // With nothing selected, a menu item or shortcut that is still enabled ends here.
    if (!block) return;
    beginWork();
    const CommandResult result = runCommand(session_, static_cast<Command>(id), item);
    endWork();
    session_.report(result);
    confirm(id, result);
    // For a material value, Inject can succeed with a message that holds the present bytes as hex
    // text. That message is reported first, and the same text then supplies the editor's starting
    // value.
    if (id == ids::kInject && block->kind() == BlockKind::MaterialValue && result.ok && result.message)
        offerValueEdit(*block, *result.message);
}

// Nothing is written when the text is not hex bytes, when no editor is set, when the edit is
// cancelled or when the bytes come back unchanged.
void MainWindow::offerValueEdit(const AssetBlock& block, const Message& shown) {
    const std::optional<std::vector<uint8_t>> before = parseHexBytes(shown.text);
    if (!before || !editValue) return;
    const std::optional<std::vector<uint8_t>> after = editValue(shown.title, *before);
    if (!after || *after == *before) return;
    const CommandResult result = setMaterialValue(session_.mode(), block, *after);
    // Reloading replaces the file's blocks in the tree. `block` stays usable because the caller
    // holds a shared pointer to it.
    if (result.ok) reloadFile(block.path);
    session_.report(result);
    confirm(ids::kInject, result);
}

// Works in two passes over the same folder: a dry run that finds out what would change, then, once
// the user agrees, the run that writes. Up to the question no game file has been touched.
void MainWindow::importFolder() {
    const std::string dir = session_.ui().folderDialog(session_.lastOpenPath);
    if (dir.empty()) return;
    // The game files are looked for first beside the open files.
    std::vector<std::string> open;
    // The paths are copied because the reloads at the end change the session's map, which must not
    // happen while it is being walked.
    for (const auto& [path, file] : session_.tree().openFilesMap()) open.push_back(path);
    ImportOptions options;
    // Uses the folder of the first open file in the map's order; with no file open the root keeps
    // its default.
    if (!open.empty()) options.root = std::filesystem::path(open.front()).parent_path().string();
    options.dryRun = true;
    beginWork();
    const ImportRun dry = runImport(dir, options);
    endWork();
    // A refusal concerns the whole run, unlike the message of a single target, so there is nothing
    // to offer.
    if (!dry.refusal.empty()) {
        session_.message(dry.refusal, kImportTitle);
        return;
    }
    std::string list, refused;
    size_t changes = 0;
    for (const ImportTarget& t : dry.targets) {
        for (const ImportChange& c : t.changes) list += importChangeLine(dry.manifest, t, c) + "\n";
        // A target with a message cannot be imported, and its changes do not count. One target
        // with 3 changes and no message beside one with 2 changes and a message gives 3, so the
        // question is asked; the second target alone gives 0.
        if (t.message.empty()) changes += t.changes.size();
        else refused += dry.manifest.sources[t.source].path + ": " + t.message + "\n";
    }
    // Zero has two meanings: without refused targets the folder matches the game files, and with
    // them each change found was turned down.
    if (changes == 0) {
        session_.message(refused.empty() ? "Nothing changed since the export" : "Nothing can be put back:\n" + refused,
                         kImportTitle, refused.empty() ? MessageIcon::Information : MessageIcon::Error);
        return;
    }
    std::string question = "Put these changes into the game files (each keeps a backup)?\n\n" + list;
    if (!refused.empty()) question += "\nLeft as they are:\n" + refused;
    if (!session_.ui().question(question, kImportTitle)) return;
    options.dryRun = false;
    beginWork();
    // The folder is examined again rather than the dry run's result being applied, so what is
    // reported below comes from this run and may differ from the list shown.
    const ImportRun run = runImport(dir, options);
    endWork();
    // Open files that changed are listed again in their places.
    std::string failures;
    size_t files = 0;
    // Targets are judged one by one: a failed one adds to the failures while those done are still
    // reloaded and counted. A partly successful import therefore shows both the message and the
    // notice.
    for (const ImportTarget& t : run.targets) {
        if (!t.message.empty()) failures += run.manifest.sources[t.source].path + ": " + t.message + "\n";
        if (!t.done) continue;
        ++files;
        std::error_code ec;
        // equivalent() compares the files themselves, so a relative path or a link to the same
        // file matches although the spelling differs. With the error code it returns false for a
        // missing file instead of throwing.
        for (const std::string& path : open)
            if (std::filesystem::equivalent(path, t.path, ec)) reloadFile(path);
    }
    if (!run.refusal.empty()) failures += run.refusal + "\n";
    if (!failures.empty()) session_.message(failures, kImportTitle);
    if (files)
        notice_->post(QStringLiteral("Imported into %1 files (backups kept)").arg(files), viewer_->geometry());
}

void MainWindow::confirm(int id, const CommandResult& result) {
    // No notice after a failure, when the result carried a message of its own, or when there is
    // neither a written file nor a summary to tell of.
    if (!result.ok || result.message || (result.written.empty() && result.summary.empty())) return;
    QString files;
    // Names are joined with commas, so a.bin and b.bin become "a.bin, b.bin". decodeName turns the
    // file system's bytes into text.
    for (const std::string& f : result.written) files += (files.isEmpty() ? "" : ", ") + QFile::decodeName(QByteArray::fromStdString(f));
    QString text;
    switch (id) {
        case ids::kInject:
            // An inject may report written files, a summary or both; the summary goes on a new
            // line only when the first sentence is there.
            if (!files.isEmpty()) text = QStringLiteral("Injected into %1 (backup kept)").arg(files);
            // A glTF model's summary: what became of each part.
            if (!result.summary.empty())
                text += (text.isEmpty() ? "" : "\n") + QString::fromStdString(result.summary).trimmed();
            break;
        case ids::kToggleVisibility: text = QStringLiteral("Visibility toggled in %1").arg(files); break;
        default: text = QStringLiteral("Written: %1").arg(files); break;
    }
    notice_->post(text, viewer_->geometry());
}

void MainWindow::loadChosenFiles() {
    // A cancelled dialog gives an empty list, so nothing happens. Each file loads by itself, and a
    // failure does not stop the rest.
    for (const std::string& path : session_.openFilesDialog(session_.lastOpenPath)) loadFile(path);
}

void MainWindow::addShortcuts() {
    // Standard keys on the existing menu items; their labels stay as they are.
    const std::pair<int, QKeySequence> keys[] = {
        {ids::kLoadFile, QKeySequence(Qt::CTRL | Qt::Key_O)}, {ids::kExtract, QKeySequence(Qt::CTRL | Qt::Key_E)},
        {ids::kInject, QKeySequence(Qt::CTRL | Qt::Key_I)},   {ids::kCloseFile, QKeySequence(Qt::CTRL | Qt::Key_W)},
        {ids::kExit, QKeySequence(Qt::CTRL | Qt::Key_Q)},     {ids::kAbout, QKeySequence(Qt::Key_F1)}};
    // Only the menu bar's actions get keys. The same key on the context menu's twin action as well
    // would be ambiguous to Qt, which then triggers neither.
    for (const auto& [id, key] : keys) {
        menuActions_.at(id)->setShortcut(key);
        menuActions_.at(id)->setShortcutContext(Qt::WindowShortcut);
    }
    // Finding in the tree, from anywhere in the window.
    auto addKey = [this](const QKeySequence& key, auto slot) {
        auto* action = new QAction(this);
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, slot);
        // These actions are in no menu, and a shortcut works only once its action has been added
        // to a widget.
        addAction(action);
    };
    addKey(QKeySequence(Qt::CTRL | Qt::Key_F), [this] {
        // The bar is a child of the tree and could not be seen before the first file has brought
        // the tree up.
        if (!tree_->isHidden()) findBar_->open();
    });
    // F3 also works with the bar closed, repeating the last text; with no text it does nothing.
    addKey(QKeySequence(Qt::Key_F3), [this] { findBar_->findNext(false); });
    addKey(QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { findBar_->findNext(true); });
}

void MainWindow::enableCommands(bool contextMenu, BlockKind kind) {
    // at() below requires each of the five ids in both maps, which buildMenus fills from one list.
    const auto& actions = contextMenu ? contextActions_ : menuActions_;
    const std::pair<int, Command> commands[] = {{ids::kExtract, Command::Extract},
                                                {ids::kInject, Command::Inject},
                                                {ids::kToggleVisibility, Command::ToggleVisibility},
                                                {ids::kCloseFile, Command::CloseFile},
                                                {ids::kRawDump, Command::RawDump}};
    for (const auto& [id, command] : commands) actions.at(id)->setEnabled(isCommandEnabled(command, kind));
}

// A right click opens the context menu and leaves the view as it is; the other tree events show
// the selected block. A right click on another row first arrives as a plain selection, so by the
// time the menu opens the view and the Selection menu already match that row.
void MainWindow::treeEvent(int flags) {
    TreeItem* item = tree_->selectedItem();
    std::shared_ptr<AssetBlock> block = session_.tree().blockForItem(item);
    if (!block) return;
    const bool rightClick = flags == WindowEvent::RightClick;
    enableCommands(rightClick, block->kind());
    if (rightClick) {
        const int chosen = runPopup ? runPopup(*contextMenu_, tree_->selectedLabelCorner()) : 0;
        // Only ids from kExtract to kRawDump are run, as only those are valid for the cast to
        // Command.
        if (chosen >= ids::kExtract && chosen <= ids::kRawDump) runSelectionCommand(chosen);
        return;
    }
    std::shared_ptr<AssetBlock> parent = session_.tree().blockForItem(item->parent());
    // A block listed again after an edit keeps the camera it was seen with;
    // a new selection starts as the first frame, or framed when chosen so.
    const CameraStart camera = flags == WindowEvent::Relisted ? CameraStart::Kept
                               : menuActions_.at(ids::kFrameAutomatically)->isChecked() ? CameraStart::Framed
                                                                                       : CameraStart::First;
    // As when a file is closed, the toolbar drops the old view's actions before showBlock replaces
    // that view, and takes the new ones afterwards. Swapping these steps would leave it holding
    // actions of a view that is gone.
    toolbar_->clear();
    viewer_->showBlock(session_.mode(), block->path, *block, parent.get(), session_.tree().openFilesMap(), camera);
    toolbar_->setActions(viewer_->getActions());
}

// --- Drag and drop ----------------------------------------------------------

void MainWindow::dragEnterEvent(QDragEnterEvent* e) {
    // Remembered for the moves that follow, so the dragged data need not be searched again at each
    // one.
    acceptingDrag_ = offersFiles(e->mimeData());
    if (!acceptingDrag_) {
        e->setDropAction(Qt::IgnoreAction);
        e->ignore();
        return;
    }
    // Accept the drag as a whole, so that the effect follows the keys while
    // it moves; with Shift or Control held the effect is none.
    e->setDropAction(dropEffect(e->possibleActions(), e->modifiers()));
    e->accept();
    activateWindow();
    setFocus();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* e) {
    // Worked out anew at each move: pressing Shift turns the effect to none, and releasing it
    // brings copy or move back without the drag having to enter again.
    const Qt::DropAction effect = acceptingDrag_ ? dropEffect(e->possibleActions(), e->modifiers()) : Qt::IgnoreAction;
    e->setDropAction(effect);
    if (effect == Qt::IgnoreAction)
        e->ignore();
    else
        e->accept();
}

void MainWindow::dragLeaveEvent(QDragLeaveEvent* e) { e->accept(); }

void MainWindow::dropEvent(QDropEvent* e) {
    // The keys and the data are checked once more, because the drop itself decides and Shift may
    // have been pressed since the last move.
    const Qt::DropAction effect =
        acceptingDrag_ && offersFiles(e->mimeData()) ? dropEffect(e->possibleActions(), e->modifiers()) : Qt::IgnoreAction;
    if (effect == Qt::IgnoreAction) {
        e->setDropAction(Qt::IgnoreAction);
        e->ignore();
        return;
    }
    std::vector<std::string> names = droppedFiles(e->mimeData());
    // The action is set first and then accepted with plain accept(), which keeps it.
    // acceptProposedAction() would put the source's own proposal back, and that could be a move
    // where copy was chosen.
    e->setDropAction(effect);
    e->accept();
    onFilesDropped(names);
}

}  // namespace tavox
