// The views built into the viewer: textures, compiled shaders, move tables,
// meshes, models and animations.

#include "render/bcm_view.h"
#include "render/dds_view.h"
#include "render/ema_view.h"
#include "render/emg_view.h"
#include "render/emo_view.h"
#include "render/shader_view.h"
#include "render/viewer.h"

namespace tavox {

void installStandardViews(Viewer& viewer) {
    viewer.setViewMaker("DDS", [](const ViewRequest& r) {
        auto view = std::make_unique<DDSView>(r.device);
        view->load(r.mode, r.path, r.block.typeTag, r.block.offset, r.block.size);
        view->buildQuad();
        ViewChoice choice;
        choice.actionable = view.get();
        choice.view = std::move(view);
        choice.drawsWithDevice = true;
        return choice;
    });
    viewer.setViewMaker("Shader", [](const ViewRequest& r) {
        auto view = std::make_unique<ShaderView>(r.device, r.window);
        view->load(r.mode, r.path, r.block.typeTag, r.block.offset, r.block.size);
        ViewChoice choice;
        choice.actionable = view.get();
        choice.view = std::move(view);
        choice.drawsWithDevice = true;
        return choice;
    });
    viewer.setViewMaker("#BCM", [](const ViewRequest& r) {
        auto view = std::make_unique<BCMView>(r.window);
        view->load(r.mode, r.path, r.block.typeTag, r.block.offset, r.block.size);
        ViewChoice choice;
        choice.actionable = view.get();
        choice.view = std::move(view);
        choice.drawsWithDevice = false;
        return choice;
    });
    viewer.setViewMaker("#EMG", [](const ViewRequest& r) {
        auto view = std::make_unique<EMGView>(r.device);
        view->setup(r.mode, r.path, r.block.offset, findMeshColourTextures(r.path, r.openFiles));
        ViewChoice choice;
        choice.actionable = view.get();
        choice.view = std::move(view);
        choice.drawsWithDevice = true;
        return choice;
    });
    viewer.setViewMaker("#EMO", [](const ViewRequest& r) {
        auto view = std::make_unique<EMOView>(r.device);
        view->setupModel(r.mode, r.path, r.block, findModelCompanions(r.block, r.openFiles));
        ViewChoice choice;
        choice.actionable = view.get();
        choice.view = std::move(view);
        choice.drawsWithDevice = true;
        return choice;
    });
    viewer.setViewMaker("#EMA", [](const ViewRequest& r) {
        auto view = std::make_unique<EMAView>(r.device);
        view->loadEma(r.mode, r.block);
        ViewChoice choice;
        choice.actionable = view.get();
        choice.view = std::move(view);
        choice.drawsWithDevice = true;
        return choice;
    });
}

}  // namespace tavox
