/*
 * Draws one texture on a quad with an orthographic projection and supplies the toolbar actions
 * that choose how it looks. The actions change only `alphaShow`, `ownAspect` and `mipLevel`;
 * `render` reads these on each draw and turns them into a shader value, a world matrix and the
 * texture's base level, so no change needs a new upload. `create` has to run before `render`,
 * which draws nothing while the program or the quad is missing. `levelCount` is 0 for an unparsed
 * texture, and the actions use that to disable themselves or change their text.
 */
#include "render/dds_view.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include <QOpenGLFunctions_3_3_Core>

#include "scene/lh_matrices.h"
#include "scene/shader_programs.h"

namespace tavox {

namespace {

// Position (x, y, z) and texture coordinates (u, v); 20 bytes a vertex,
// drawn as a strip of two triangles.
constexpr float kQuad[4][5] = {
    {-1, 1, 0, 0, 0},
    {1, 1, 0, 1, 0},
    {-1, -1, 0, 0, 1},
    {1, -1, 0, 1, 1},
};

}  // namespace

DDSView::DDSView(GLDevice* device)
    : GLView(device),
      texture_(device),
      quad_(device, GLBuffer::Kind::Vertex),
      quadArray_(device),
      program_(device, quadProgramTexts()) {
    // The stride is one row of kQuad, five floats or 20 bytes. The layout is set here because
    // `buildQuad` creates the array without passing one.
    quadArray_.setLayout(declarationAttributes(VertexDeclaration::Quad), sizeof kQuad[0]);
    addAction(std::make_unique<AlphaAction>(this));
    addAction(std::make_unique<AspectAction>(this));
    addAction(std::make_unique<MipLevelAction>(this));
    addAction(std::make_unique<InfoAction>(this));
}

bool DDSView::load(EndianMode mode, const std::string& path, const std::string& typeTag, int64_t offset,
                   int64_t size) {
    // The old level number belongs to the previous texture, so it goes back to 0 even if the load
    // then fails.
    mipLevel = 0;
    return texture_.load(mode, path, typeTag, offset, size);
}

int DDSView::levelCount() const {
    // The parse outlives `release` and a failed upload, so a count above 0 does not mean that a GL
    // texture exists; `render` tests the handle as well.
    return texture_.parsed() ? static_cast<int>(texture_.info().levels.size()) : 0;
}

void DDSView::buildQuad() {
    quad_.create(kQuad, sizeof kQuad);
    quadArray_.create(quad_);
    program_.create();
    // A first projection until the view gets its size.
    const int larger = std::max(width, height), smaller = std::min(width, height);
    // A size of zero on either side gives ratio 1 instead of a division by zero.
    const float r = (width == 0 || height == 0) ? 1.0f : static_cast<float>(larger) / static_cast<float>(smaller);
    projection_ = orthoLH(2 * r, 2 * r, 0.1f, 100.0f);
}

void DDSView::create() {
    texture_.create();
    buildQuad();
    updateProjection();
}

void DDSView::release() {
    texture_.release();
    quadArray_.release();
    quad_.release();
    program_.release();
}

// Gives the shorter side of the window 2 units, the size of the quad, and the longer side more in
// proportion. A window of 800×400 has sx = 2 and sy = 1, a volume of 4×2 units, so the quad covers
// 400×400 pixels in the middle. A zero side leaves the factor at 1.
void DDSView::updateProjection() {
    const float sx = (width > height && height != 0) ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
    const float sy = (width <= height && width != 0) ? static_cast<float>(height) / static_cast<float>(width) : 1.0f;
    projection_ = orthoLH(2 * sx, 2 * sy, 0.1f, 100.0f);
}

void DDSView::render() {
    QOpenGLFunctions_3_3_Core* gl = device ? device->gl() : nullptr;
    if (!gl || !program_.program() || !quadArray_.handle()) return;
    // The quad lies at z = 0; moving it to 4 puts it between the near plane at 0.1 and the far
    // plane at 100.
    world_ = Matrix4::translation({0, 0, 4});
    const int levels = levelCount();
    const dds::DdsInfo& info = texture_.info();
    if (ownAspect && levels > 0 && info.width > 0 && info.height > 0) {
        // Letterboxed inside the square: the longer side spans it.
        const float w = static_cast<float>(info.width), h = static_cast<float>(info.height);
        // A 256×128 texture is scaled by (1, 0.5) and a 128×256 one by (0.5, 1). Matrices apply
        // from left to right here, so the scaling comes before the move.
        world_ = Matrix4::scaling({w > h ? 1.0f : w / h, w > h ? h / w : 1.0f, 1.0f}) * world_;
    }
    gl->glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    gl->glDisable(GL_CULL_FACE);
    gl->glDisable(GL_BLEND);
    program_.render();
    program_.setMatrix(uniforms::kWorldViewProj, world_ * projection_ * depthToGL());
    // The shader receives the enum's numeric value, 0, 1 or 2, so reordering AlphaShow would
    // change what each state shows.
    const float display[4] = {static_cast<float>(alphaShow), 0, 0, 0};
    program_.setVector(uniforms::kDisplay, display);
    // The program's only sampler (uniforms::kPicture) reads unit 0.
    texture_.stage = 0;
    texture_.render();
    // Without a handle these calls would change GL's default texture. The settings stay in the
    // texture object after the draw.
    if (texture_.handle() && levels > 0) {
        // The level shown is the texture's base level (it is sampled without mipmapping).
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, std::clamp(mipLevel, 0, levels - 1));
        // The picture ends at the texture's edges (meshes repeat it, the
        // view does not), and texels seen larger than they are stay sharp.
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    quadArray_.bind();
    gl->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    quadArray_.unbind();
    gl->glUseProgram(0);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
}

// --- Actions --------------------------------------------------------------------------

std::string DDSView::AlphaAction::nameOf(AlphaShow show) {
    switch (show) {
        case AlphaShow::Colours: return "Colours alone";
        case AlphaShow::Checker: return "Colours over a checkerboard";
        case AlphaShow::AlphaAlone: return "Alpha alone";
    }
    return {};
}

// A value outside the enum starts the round again at Colours, so the result is one of the three
// named states.
DDSView::AlphaShow DDSView::AlphaAction::nextOf(AlphaShow show) {
    switch (show) {
        case AlphaShow::Colours: return AlphaShow::Checker;
        case AlphaShow::Checker: return AlphaShow::AlphaAlone;
        case AlphaShow::AlphaAlone: return AlphaShow::Colours;
    }
    return AlphaShow::Colours;
}

void DDSView::AlphaAction::execute() { view_->alphaShow = nextOf(view_->alphaShow); }

std::string DDSView::AlphaAction::getToolTip() const {
    // `nextOf` returns a named state for any input, so this text is not empty and next[0] can be
    // changed.
    std::string next = nameOf(nextOf(view_->alphaShow));
    // std::tolower is defined only for unsigned char values and EOF, hence the inner cast.
    next[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(next[0])));
    return nameOf(view_->alphaShow) + "; click for " + next;
}

// Finds the level by its text, and the position in the list becomes the level number. A text that
// is not in the list leaves the level unchanged; if two were equal the first would win.
void DDSView::MipLevelAction::select(const std::string& choice) {
    const std::vector<std::string> choices = getChoices();
    const auto found = std::find(choices.begin(), choices.end(), choice);
    if (found != choices.end()) view_->mipLevel = static_cast<int>(found - choices.begin());
}

// Entry i must stay level i, since `select` turns positions back into level numbers.
std::vector<std::string> DDSView::MipLevelAction::getChoices() const {
    std::vector<std::string> choices;
    const int levels = view_->levelCount();
    for (int i = 0; i < levels; ++i) choices.push_back(dds::levelText(view_->texture_.info(), static_cast<size_t>(i)));
    return choices;
}

std::string DDSView::MipLevelAction::getCurrentChoice() const {
    const int levels = view_->levelCount();
    if (levels == 0) return {};
    // Clamped in the same way as in `render`, so the text names the level that is drawn.
    return dds::levelText(view_->texture_.info(), static_cast<size_t>(std::clamp(view_->mipLevel, 0, levels - 1)));
}

std::string DDSView::InfoAction::getCaption() const {
    return view_->levelCount() > 0 ? dds::describe(view_->texture_.info()) : dds::kUnreadableTexture;
}

}  // namespace tavox
