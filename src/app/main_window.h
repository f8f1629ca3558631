#pragma once
// The main window: the tree of open files on the left, the toolbar and the
// viewer of the selected block on the right, the "File", "Selection" and
// "Help" menus, the tree's context menu, and file drops. It turns menu,
// tree and context-menu events into the commands of the session.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QMainWindow>

#include "app/file_drop.h"
#include "commands/session.h"

class QAction;
class QMenu;

namespace tavox {

class BlockTree;
class FindBar;
class Notice;
class QtUserInterface;
class Toolbar;
class Viewer;

// Command ids of the menus, the context menu and the tree.
namespace ids {
inline constexpr int kExtract = 1;
inline constexpr int kInject = 2;
inline constexpr int kToggleVisibility = 3;
inline constexpr int kCloseFile = 4;
inline constexpr int kRawDump = 5;
inline constexpr int kLittleEndian = 10;
inline constexpr int kBigEndian = 11;
inline constexpr int kLoadFile = 1003;
inline constexpr int kExit = 1004;
inline constexpr int kAbout = 1005;
inline constexpr int kTree = 1006;
inline constexpr int kCloseAll = 1007;
inline constexpr int kCloseAllAndLoad = 1008;
inline constexpr int kImportFolder = 1009;
inline constexpr int kFrameAutomatically = 1010;
}  // namespace ids

// An event of the window: its type, the command id and flags.
struct WindowEvent {
    enum Type { Size = 1, Idle = 3, Action = 4 };
    int type = Action;
    int id = 0;
    // Tree events: 0 the selection changed, 1 a right click, 2 a double
    // click, 3 the selected item listed again after an edit.
    enum TreeFlags { Selected = 0, RightClick = 1, DoubleClick = 2, Relisted = 3 };
    int flags = 0;
};

class MainWindow : public QMainWindow, public FileDropHandler {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Quillbrook's Tavox Assets Explorer";
    static constexpr const char* kAboutTitle = "About Tavox File Viewer";
    static constexpr int kInitialX = 20, kInitialY = 20, kInitialWidth = 640, kInitialHeight = 540;
    static constexpr int kTreeWidth = 300, kToolbarHeight = 32, kTreeHeightMargin = 50;
    // Where the choices that outlive a run are kept (QSettings), and under which key.
    static constexpr const char* kSettingsOrganization = "Quillbrook";
    static constexpr const char* kSettingsApplication = "Tavox Assets Explorer";
    static constexpr const char* kFrameAutomaticallyKey = "viewer/frameSelectionAutomatically";

    // With no interface given, the Qt dialogs and message boxes are used.
    explicit MainWindow(UserInterface* ui = nullptr);
    ~MainWindow() override;

    // Places the window at (20, 20) with the size 640 x 540.
    void placeInitially();

    void handleEvent(const WindowEvent& event);
    void setEndianMode(EndianMode mode);
    void layout();
    std::string openDialog(const std::string& initialDir, const std::string& defaultName);
    std::string saveDialog(const std::string& initialDir, const std::string& defaultName);
    bool loadFile(const std::string& path);
    bool reloadFile(const std::string& path);
    void onFilesDropped(const std::vector<std::string>& names) override;

    // Enables or grays the five commands of the context menu (or of the
    // "Selection" menu) for a block of this kind.
    void enableCommands(bool contextMenu, BlockKind kind);

    // The text of the About box.
    static std::string aboutText();

    // Shows the context menu at a point and returns the chosen command id (0
    // when dismissed). Tests put a scripted chooser in its place.
    std::function<int(QMenu& menu, const QPoint& at)> runPopup;
    // Offers to edit a material value Inject has shown (its name and bytes):
    // the new bytes, or none when the user cancelled. With the Qt interface
    // the value dialog; with another interface (tests) nothing is offered
    // unless a test sets it.
    std::function<std::optional<std::vector<uint8_t>>(const std::string& name, const std::vector<uint8_t>& bytes)>
        editValue;

    // "Import folder...": the folder of a batch export chosen, its changes
    // listed (the dry run) and, once confirmed, put back into the game files,
    // looked for first in the open files' folder; open files changed are
    // listed again in their places.
    void importFolder();
    static constexpr const char* kImportTitle = "Import folder";

    Session& session() { return session_; }
    Toolbar& toolbar() { return *toolbar_; }
    Viewer& viewer() { return *viewer_; }
    BlockTree& tree() { return *tree_; }
    QMenu& fileMenu() { return *fileMenu_; }
    QMenu& selectionMenu() { return *selectionMenu_; }
    QMenu& viewMenu() { return *viewMenu_; }
    QMenu& helpMenu() { return *helpMenu_; }
    QMenu& contextMenu() { return *contextMenu_; }
    FindBar& findBar() { return *findBar_; }
    Notice& notice() { return *notice_; }
    // The item with this id in the menu bar's menus / in the context menu.
    QAction* menuAction(int id) const;
    QAction* contextAction(int id) const;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void buildMenus();
    QAction* addItem(QMenu* menu, const char* label, int id, bool connectToEvents = true);
    void treeEvent(int flags);
    void runSelectionCommand(int id);
    // Confirms a command that succeeded quietly, over the viewer.
    void confirm(int id, const CommandResult& result);
    // After Inject showed a material value: the value dialog, then the bytes written.
    void offerValueEdit(const AssetBlock& block, const Message& shown);
    void addShortcuts();
    void loadChosenFiles();
    void about();
    void beginWork();
    void endWork();

    std::unique_ptr<QtUserInterface> qtUi_;
    Session session_;
    Toolbar* toolbar_ = nullptr;
    Viewer* viewer_ = nullptr;
    BlockTree* tree_ = nullptr;
    QMenu* fileMenu_ = nullptr;
    QMenu* selectionMenu_ = nullptr;
    QMenu* viewMenu_ = nullptr;
    QMenu* helpMenu_ = nullptr;
    QMenu* contextMenu_ = nullptr;
    FindBar* findBar_ = nullptr;
    Notice* notice_ = nullptr;
    std::map<int, QAction*> menuActions_;
    std::map<int, QAction*> contextActions_;
    bool acceptingDrag_ = false;
};

}  // namespace tavox
