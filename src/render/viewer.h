#pragma once
// The Viewer: the OpenGL window that shows the selected block. It holds
// exactly one current view, routes the window's input to it, draws frames
// on demand (after paint requests, input and selections) on the background
// colour, and builds the view for each selected block by its kind.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <QColor>
#include <QImage>
#include <QTimer>

#include "assets/asset_block.h"
#include "assets/byte_order.h"
#include "commands/companions.h"
#include "render/gl_widget.h"
#include "render/view.h"

namespace tavox {

// What a view maker gets to build the view of a selected block.
struct ViewRequest {
    EndianMode mode;
    const std::string& path;        // the file holding the block
    const AssetBlock& block;        // the selected block
    const AssetBlock* parentBlock;  // its parent in the tree, or null
    const OpenFilesMap& openFiles;  // every open file's "File" block, by path
    GLDevice* device;               // for views that draw with OpenGL
    QWidget* window;                // the Viewer, parent of a view's child controls
};

// The view built for a block: the view, its actionable (null for none) and
// whether it draws with OpenGL.
struct ViewChoice {
    std::unique_ptr<View> view;
    ViewActionable* actionable = nullptr;
    bool drawsWithDevice = false;
};

using ViewMaker = std::function<ViewChoice(const ViewRequest&)>;

// How the camera of a new 3D view starts: as every selection starts
// (unturned, 2 units in front of the origin), as the view shown before had
// it (the block listed again after an edit: turn, distance and target stay),
// or framed as the key F frames what the view shows.
enum class CameraStart { First, Kept, Framed };

// The views of the kinds that have one: textures ("DDS"), compiled shaders,
// move tables, meshes, models and animations. Every other block shows its
// bytes in a hex listing.
ViewChoice makeStandardView(const ViewRequest& request);

class Viewer : public GLWidget, public ViewActionable {
    Q_OBJECT
public:
    // The colour every frame starts from.
    static constexpr int kBackgroundRed = 51, kBackgroundGreen = 25, kBackgroundBlue = 25;

    explicit Viewer(QWidget* parent);
    ~Viewer() override;

    // Replaces the current view by a view of `block`, chosen by its kind,
    // its camera (if it has one) started as `start` says. A camera is kept
    // only from a view that has one.
    void showBlock(EndianMode mode, const std::string& path, const AssetBlock& block, const AssetBlock* parentBlock,
                   const OpenFilesMap& openFiles, CameraStart start = CameraStart::First);
    // Replaces the current view by the empty one (the background alone).
    void showNothing();
    // What builds the views (makeStandardView unless replaced).
    void setViewMaker(ViewMaker maker) { maker_ = std::move(maker); }

    // The current view's actions.
    std::vector<ViewAction*> getActions() const override;

    void releaseResources() override;
    void createResources() override;

    // Asks for a new frame (drawn on the next paint).
    void redraw();
    // While the current view plays an animation, a new frame is asked for
    // this long after each one is drawn.
    static constexpr int kPlaybackFrameMs = 15;
    bool playbackScheduled() const { return playbackTimer_.isActive(); }

    View& currentView() { return *currentView_; }
    ViewActionable& currentActionable() { return *currentActionable_; }
    bool glActive() const { return glActive_; }
    // Draws a frame now and returns it (what the window shows).
    QImage grabFrame() { return grabFramebuffer(); }

    // The one mapping of Qt's keys to the views' key codes: the Windows
    // virtual-key code of a Qt key (0 when there is none). The views get
    // keys only through it (see ViewKey).
    static int virtualKeyOf(int qtKey);

signals:
    // A frame was drawn: what the view shows may have changed by itself
    // (an animation playing), and controls that show its state follow.
    void frameDrawn();

protected:
    void paintGL() override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    void dropView();
    void install(ViewChoice choice);

    std::unique_ptr<View> currentView_;
    bool glActive_ = false;
    ViewActionable* currentActionable_;
    ViewMaker maker_ = makeStandardView;
    QTimer playbackTimer_;
};

}  // namespace tavox
