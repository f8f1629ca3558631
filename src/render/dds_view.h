#pragma once
// The view of a texture block: the texture on a quad, shown as the largest
// centred square that fits the window, whatever the texture's proportions.
// Its toolbar: "Alpha" (colours alone, over a checkerboard, or the alpha
// alone), "1:1" (the texture's own proportions, letterboxed inside the
// square), the mip level shown, and a label naming the texture.

#include <string>

#include "render/dds_texture.h"
#include "render/gl_device.h"
#include "anim/transform.h"
#include "render/gl_objects.h"
#include "render/shader.h"

namespace tavox {

class DDSView : public GLView, public ViewActionable {
public:
    // What the picture shows of the texture's colours and alpha.
    enum class AlphaShow { Colours, Checker, AlphaAlone };
    static constexpr int kAlphaWidth = 44;
    static constexpr int kInfoWidth = 170;

    explicit DDSView(GLDevice* device);
    ~DDSView() override = default;  // the Viewer releases first

    // Reads the texture of the block (see DDSTexture::load); the first mip
    // level shows.
    bool load(EndianMode mode, const std::string& path, const std::string& typeTag, int64_t offset, int64_t size);
    // Creates the quad's buffers and program and sets a first projection.
    void buildQuad();

    void create() override;
    void release() override;
    void render() override;
    void updateProjection() override;

    DDSTexture& texture() { return texture_; }
    const Matrix4& projection() const { return projection_; }
    const Matrix4& world() const { return world_; }

    AlphaShow alphaShow = AlphaShow::Colours;
    // The texture's own proportions instead of a square.
    bool ownAspect = false;
    // The mip level shown; held inside the texture's levels when drawn.
    int mipLevel = 0;
    // The number of mip levels (0 when the texture cannot be read).
    int levelCount() const;

    // The toolbar actions.
    class AlphaAction;
    class AspectAction;
    class MipLevelAction;
    class InfoAction;

private:
    DDSTexture texture_;
    GLBuffer quad_;
    GLVertexArray quadArray_;
    Shader program_;
    Matrix4 projection_;
    Matrix4 world_;
};

// A toggle of three states, pressed while it shows more than the colours:
// colours alone, then over a checkerboard, then the alpha alone, and round.
class DDSView::AlphaAction : public ViewAction {
public:
    explicit AlphaAction(DDSView* view) : view_(view) {}
    void execute() override;
    bool isEnabled() const override { return view_->levelCount() > 0; }
    bool isToggle() const override { return true; }
    bool isChecked() const override { return view_->alphaShow != AlphaShow::Colours; }
    int getWidth() const override { return kAlphaWidth; }
    std::string getCaption() const override { return "Alpha"; }
    // "Colours alone; click for colours over a checkerboard"
    std::string getToolTip() const override;
    static std::string nameOf(AlphaShow show);
    static AlphaShow nextOf(AlphaShow show);

private:
    DDSView* view_;
};

class DDSView::AspectAction : public ViewAction {
public:
    explicit AspectAction(DDSView* view) : view_(view) {}
    void execute() override { view_->ownAspect = !view_->ownAspect; }
    bool isEnabled() const override { return view_->levelCount() > 0; }
    bool isToggle() const override { return true; }
    bool isChecked() const override { return view_->ownAspect; }
    std::string getCaption() const override { return "1:1"; }
    std::string getToolTip() const override { return "The texture's own proportions"; }

private:
    DDSView* view_;
};

// "Mip 0 (256×128)", one entry a level; disabled for a single level.
class DDSView::MipLevelAction : public ViewAction {
public:
    explicit MipLevelAction(DDSView* view) : view_(view) {}
    void select(const std::string& choice) override;
    void execute() override {}
    bool isEnabled() const override { return view_->levelCount() > 1; }
    bool isChoice() const override { return true; }
    std::vector<std::string> getChoices() const override;
    std::string getCurrentChoice() const override;
    std::string getCaption() const override { return "Mip level"; }

private:
    DDSView* view_;
};

// "256×128 DXT5, 9 mips", or "Unreadable texture"; its tip is the whole
// text too.
class DDSView::InfoAction : public ViewAction {
public:
    explicit InfoAction(DDSView* view) : view_(view) {}
    void execute() override {}
    bool isLabel() const override { return true; }
    int getWidth() const override { return kInfoWidth; }
    std::string getCaption() const override;
    std::string getToolTip() const override { return getCaption(); }

private:
    DDSView* view_;
};

}  // namespace tavox
