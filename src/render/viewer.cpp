/*
 * Keeps one view installed at a time and turns Qt events into calls on it. A selection drops the
 * old view, has the maker build the next one, installs and sizes it, then sets its camera. Input
 * handlers only pass the event on and ask for a repaint, so drawing happens in paintGL, which also
 * keeps a playing animation going through the timer. The view, its actionable and glActive_ change
 * together, and currentView_ is null between dropView and install, so nothing run in between, the
 * maker included, may use it.
 */
#include "render/viewer.h"

#include <optional>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLFunctions_3_3_Core>
#include <QResizeEvent>
#include <QWheelEvent>

#include "render/playing_view.h"
#include "scene/orbit_camera.h"

namespace tavox {

Viewer::Viewer(QWidget* parent)
    : GLWidget(parent), currentView_(std::make_unique<ViewAdapter>()), currentActionable_(&emptyActionable()) {
    // Without tracking, Qt reports moves only while a button is held, and mouseMove would never be
    // reached.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    // Single shot, because paintGL arms it again after each frame: a slow frame delays the next
    // one instead of letting timeouts pile up.
    playbackTimer_.setSingleShot(true);
    playbackTimer_.setInterval(kPlaybackFrameMs);
    connect(&playbackTimer_, &QTimer::timeout, this, [this] { update(); });
}

Viewer::~Viewer() {
    CurrentContext current(this);
    // Released and destroyed here rather than with the members, so that both happen while the
    // context object above is still in scope.
    currentView_->release();
    currentView_.reset();
}

std::vector<ViewAction*> Viewer::getActions() const { return currentActionable_->getActions(); }

void Viewer::releaseResources() {
    CurrentContext current(this);
    currentView_->release();
}

void Viewer::createResources() {
    CurrentContext current(this);
    currentView_->create();
}

void Viewer::redraw() { update(); }

void Viewer::install(ViewChoice choice) {
    // An unset maker or a choice without a view ends here, so currentView_ is not null after an
    // install.
    if (!choice.view) {
        currentView_ = std::make_unique<ViewAdapter>();
        currentActionable_ = &emptyActionable();
        glActive_ = false;
        return;
    }
    currentView_ = std::move(choice.view);
    currentActionable_ = choice.actionable ? choice.actionable : &emptyActionable();
    glActive_ = choice.drawsWithDevice;
}

void Viewer::dropView() {
    // paintGL touches the timer only for views that draw with OpenGL, so a tick still pending for
    // the old view has to be cancelled here.
    playbackTimer_.stop();
    currentView_->release();
    currentView_.reset();
    currentActionable_ = &emptyActionable();
    glActive_ = false;
}

void Viewer::showNothing() {
    CurrentContext current(this);
    dropView();
    install({});
    currentView_->resize(width(), height());
    redraw();
}

void Viewer::showBlock(EndianMode mode, const std::string& path, const AssetBlock& block,
                       const AssetBlock* parentBlock, const OpenFilesMap& openFiles, CameraStart start) {
    CurrentContext current(this);
    // A copy, not a pointer: dropView destroys the view that holds the old camera.
    std::optional<OrbitCamera> kept;
    if (start == CameraStart::Kept)
        if (const OrbitCamera* old = currentView_->orbitCamera()) kept = *old;
    // The old view goes first, with its actions.
    dropView();

    ViewChoice choice;
    if (maker_) choice = maker_(ViewRequest{mode, path, block, parentBlock, openFiles, device(), this});
    install(std::move(choice));
    // No resize event follows a selection, so the new view has to be told the present window size
    // here.
    currentView_->resize(width(), height());
    // If Kept was asked for but the old view had no camera, neither branch applies and the new
    // camera stays as its view made it. Framed goes through the key so that it matches what
    // pressing F does.
    if (OrbitCamera* camera = currentView_->orbitCamera()) {
        if (kept)
            camera->takePose(*kept);
        else if (start == CameraStart::Framed)
            currentView_->keyDown(kKeyF);
    }
    redraw();
}

void Viewer::paintGL() {
    QOpenGLFunctions_3_3_Core* gl = device()->gl();
    // Without the functions nothing is drawn, and frameDrawn is not emitted either.
    if (!gl) return;
    gl->glClearColor(kBackgroundRed / 255.0f, kBackgroundGreen / 255.0f, kBackgroundBlue / 255.0f, 1.0f);
    gl->glClearDepth(1.0);
    gl->glClearStencil(0);
    gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // Views that show child controls instead (or nothing) leave the background.
    if (glActive_) {
        // The timer is armed after the frame is drawn, so with 15 ms between frames playback stays
        // below about 67 frames a second.
        currentView_->render();
        // An animation keeps playing without waiting for input; a paused one waits.
        if (auto* playing = dynamic_cast<PlayingView*>(currentView_.get()); playing && playing->isPlaying())
            playbackTimer_.start();
        else
            playbackTimer_.stop();
    }
    // Also sent when only the background was painted.
    emit frameDrawn();
}

void Viewer::resizeEvent(QResizeEvent* e) {
    GLWidget::resizeEvent(e);
    currentView_->resize(e->size().width(), e->size().height());
    redraw();
}

namespace {
// Left and middle held together give 1 | 4 = 5. Buttons other than these three give 0, so
// mouseMoveEvent treats a move with only such a button held as a plain move.
int buttonsOf(Qt::MouseButtons b) {
    int bits = 0;
    if (b & Qt::LeftButton) bits |= kLeftButton;
    if (b & Qt::RightButton) bits |= kRightButton;
    if (b & Qt::MiddleButton) bits |= kMiddleButton;
    return bits;
}
}  // namespace

void Viewer::mousePressEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    currentView_->mouseDown(p.x(), p.y());
    redraw();
}

void Viewer::mouseReleaseEvent(QMouseEvent*) {
    currentView_->mouseUp();
    redraw();
}

void Viewer::mouseMoveEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    const int buttons = buttonsOf(e->buttons());
    if (buttons)
        currentView_->mouseDrag(p.x(), p.y(), buttons);
    else
        currentView_->mouseMove(p.x(), p.y(), 0);
    redraw();
}

void Viewer::wheelEvent(QWheelEvent* e) {
    // Vertical turns only, in eighths of a degree: 120 a notch.
    const int delta = e->angleDelta().y();
    // Accepted before the zero test, so that a purely sideways turn is not passed on to the parent
    // widget either.
    e->accept();
    if (delta == 0) return;
    currentView_->mouseWheel(delta);
    redraw();
}

void Viewer::keyPressEvent(QKeyEvent* e) {
    // The key alone: the character it types is not passed on, since its
    // code could be another key's ("%" typed is not Left, nor "$" Home).
    currentView_->keyDown(virtualKeyOf(e->key()));
    redraw();
}

void Viewer::keyReleaseEvent(QKeyEvent* e) {
    // Qt sends releases while a key is held down too; dropping them lets Space, which acts on
    // release, toggle once per press.
    if (e->isAutoRepeat()) return;
    currentView_->keyUp(virtualKeyOf(e->key()));
    redraw();
}

int Viewer::virtualKeyOf(int key) {
    // Letters and digits keep their codes (F is kKeyF); F1 to F24 count from 0x70.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) return key;
    // Relies on Qt numbering F1 to F24 in a row: F3 gives 0x70 + 2 = 0x72.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 0x70 + (key - Qt::Key_F1);
    switch (key) {
        case Qt::Key_Backspace: return 0x08;
        case Qt::Key_Tab: return 0x09;
        case Qt::Key_Return:
        case Qt::Key_Enter: return 0x0D;
        case Qt::Key_Shift: return 0x10;
        case Qt::Key_Control: return 0x11;
        case Qt::Key_Alt: return 0x12;
        case Qt::Key_Pause: return 0x13;
        case Qt::Key_Escape: return 0x1B;
        case Qt::Key_Space: return kKeySpace;
        case Qt::Key_PageUp: return 0x21;
        case Qt::Key_PageDown: return 0x22;
        case Qt::Key_End: return 0x23;
        case Qt::Key_Home: return kKeyHome;
        case Qt::Key_Left: return kKeyLeft;
        case Qt::Key_Up: return 0x26;
        case Qt::Key_Right: return kKeyRight;
        case Qt::Key_Down: return 0x28;
        case Qt::Key_Insert: return 0x2D;
        case Qt::Key_Delete: return 0x2E;
        case Qt::Key_Plus: return 0xBB;
        case Qt::Key_Comma: return 0xBC;
        case Qt::Key_Minus: return 0xBD;
        case Qt::Key_Period: return 0xBE;
        default: return 0;
    }
}

}  // namespace tavox
