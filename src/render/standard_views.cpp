// The views built into the viewer: textures, compiled shaders, move tables,
// meshes, models and animations.

#include <type_traits>

#include "render/bcm_view.h"
#include "render/dds_view.h"
#include "render/ema_view.h"
#include "render/emg_view.h"
#include "render/emo_view.h"
#include "render/hex_view.h"
#include "render/shader_view.h"
#include "render/viewer.h"

namespace tavox {

namespace {

// The choice of a view that was just made and loaded: the view offers its
// own actions, and it draws with OpenGL when it is a GLView.
template <class V>
ViewChoice choiceOf(std::unique_ptr<V> view) {
    ViewChoice choice;
    choice.actionable = view.get();
    choice.drawsWithDevice = std::is_base_of_v<GLView, V>;
    choice.view = std::move(view);
    return choice;
}

}  // namespace

ViewChoice makeStandardView(const ViewRequest& r) {
    switch (r.block.kind()) {
        case BlockKind::Dds: {
            auto view = std::make_unique<DDSView>(r.device);
            view->load(r.mode, r.path, r.block.typeTag, r.block.offset, r.block.size);
            view->buildQuad();
            return choiceOf(std::move(view));
        }
        case BlockKind::Shader: {
            auto view = std::make_unique<ShaderView>(r.device, r.window);
            view->load(r.mode, r.path, r.block.typeTag, r.block.offset, r.block.size);
            return choiceOf(std::move(view));
        }
        case BlockKind::Bcm: {
            auto view = std::make_unique<BCMView>(r.window);
            view->load(r.mode, r.path, r.block.typeTag, r.block.offset, r.block.size);
            return choiceOf(std::move(view));
        }
        case BlockKind::Emg: {
            auto view = std::make_unique<EMGView>(r.device);
            view->setup(r.mode, r.path, r.block.offset, findMeshColourTextures(r.path, r.openFiles));
            return choiceOf(std::move(view));
        }
        case BlockKind::Emo: {
            auto view = std::make_unique<EMOView>(r.device);
            view->setupModel(r.mode, r.path, r.block, findModelCompanions(r.block, r.openFiles));
            return choiceOf(std::move(view));
        }
        case BlockKind::Ema: {
            auto view = std::make_unique<EMAView>(r.device);
            view->loadEma(r.mode, r.block);
            return choiceOf(std::move(view));
        }
        // Blocks without a view of their own show their bytes.
        case BlockKind::Unknown:
        case BlockKind::File:
        case BlockKind::Emb:
        case BlockKind::Emm:
        case BlockKind::Material:
        case BlockKind::MaterialValue: {
            ViewChoice choice;  // no toolbar controls
            choice.view = std::make_unique<HexView>(r.window, r.block);
            return choice;
        }
    }
    return {};
}

}  // namespace tavox
