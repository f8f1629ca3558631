#pragma once
// The view family: every block selected in the tree is shown by one View,
// which the Viewer owns, feeds with input and asks to draw. Everything that
// holds OpenGL objects follows the same small lifecycle (ViewResource), so
// that the Viewer can drop and rebuild them when the context goes away
// without knowing what a view contains.

#include <memory>
#include <vector>

#include "render/view_action.h"

namespace tavox {

struct OrbitCamera;

// create: build the GPU objects from the data already held (also after the
// context was re-created). release: free every GPU object and null its
// handle; the CPU-side data stays, and a second release finds nothing to do.
// render: a view draws one frame; a texture binds itself; a program binds itself.
class ViewResource {
public:
    virtual ~ViewResource() = default;
    virtual void create() = 0;
    virtual void release() = 0;
    virtual void render() = 0;
};

// Mouse buttons as a bit set, as the views receive them.
enum MouseButtons : int { kLeftButton = 1, kRightButton = 2, kMiddleButton = 4 };

// Keys reach the views as Windows virtual-key codes, from the Qt key alone
// (Viewer::virtualKeyOf is the one mapping); the character a key types is
// not passed on, as its code could be another key's ("%" is Left's 0x25).
// The keys the views act on: F and Home frame the 3D views, Left and Right
// step the animation transport, Space (when let go) plays or pauses it.
enum ViewKey : int { kKeySpace = 0x20, kKeyHome = 0x24, kKeyLeft = 0x25, kKeyRight = 0x27, kKeyF = 0x46 };

// A view: a resource that also takes the Viewer's input. After each input
// operation the Viewer draws a new frame.
class View : public virtual ViewResource {
public:
    // The view window's size in pixels: when installed and on every change.
    virtual void resize(int width, int height) = 0;
    // A key goes down / up (see ViewKey).
    virtual void keyDown(int key) = 0;
    virtual void keyUp(int key) = 0;
    // The pointer moves with buttons held / with none held.
    virtual void mouseDrag(int x, int y, int buttons) = 0;
    virtual void mouseMove(int x, int y, int buttons) = 0;
    virtual void mouseUp() = 0;
    virtual void mouseDown(int x, int y) = 0;
    // The wheel turns by `delta` (120 a notch, forward positive; a
    // high-resolution wheel sends parts of a notch).
    virtual void mouseWheel(int delta) = 0;
    // The orbit camera of a 3D view (mesh, model, animation); null for the
    // others.
    virtual OrbitCamera* orbitCamera() { return nullptr; }
};

// A view that does nothing: shown when the selected block has no view.
class ViewAdapter : public View {
public:
    void create() override {}
    void release() override {}
    void render() override {}
    void resize(int, int) override {}
    void keyDown(int) override {}
    void keyUp(int) override {}
    void mouseDrag(int, int, int) override {}
    void mouseMove(int, int, int) override {}
    void mouseUp() override {}
    void mouseDown(int, int) override {}
    void mouseWheel(int) override {}
};

// Several views shown as one (the parts of a model): every lifecycle and
// input operation goes to each element view, in list order. Owns them.
template <typename ViewT>
class MultipleViews : public View {
public:
    void add(std::unique_ptr<ViewT> view) { views_.push_back(std::move(view)); }
    const std::vector<std::unique_ptr<ViewT>>& views() const { return views_; }

    void create() override {
        for (auto& v : views_) v->create();
    }
    void release() override {
        for (auto& v : views_) v->release();
    }
    void render() override {
        for (auto& v : views_) v->render();
    }
    void resize(int w, int h) override {
        for (auto& v : views_) v->resize(w, h);
    }
    void keyDown(int k) override {
        for (auto& v : views_) v->keyDown(k);
    }
    void keyUp(int k) override {
        for (auto& v : views_) v->keyUp(k);
    }
    void mouseDrag(int x, int y, int b) override {
        for (auto& v : views_) v->mouseDrag(x, y, b);
    }
    void mouseMove(int x, int y, int b) override {
        for (auto& v : views_) v->mouseMove(x, y, b);
    }
    void mouseUp() override {
        for (auto& v : views_) v->mouseUp();
    }
    void mouseDown(int x, int y) override {
        for (auto& v : views_) v->mouseDown(x, y);
    }
    void mouseWheel(int delta) override {
        for (auto& v : views_) v->mouseWheel(delta);
    }

private:
    std::vector<std::unique_ptr<ViewT>> views_;
};

// A view that offers toolbar controls. It owns its actions; getActions hands
// out the pointers in the order the view added them.
class ViewActionable {
public:
    virtual ~ViewActionable() = default;
    virtual std::vector<ViewAction*> getActions() const;

protected:
    // Takes ownership; the action keeps its place in the offer order.
    ViewAction* addAction(std::unique_ptr<ViewAction> action);
    // Deletes every action (a view that loads again offers new ones).
    void clearActions() { actions_.clear(); }

private:
    std::vector<std::unique_ptr<ViewAction>> actions_;
};

// The shared actionable with no actions, used whenever the current view
// offers none, so that the toolbar never sees a null actionable.
ViewActionable& emptyActionable();

}  // namespace tavox
