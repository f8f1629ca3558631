/*
 * Connects the format code to a session: reader functions go into its tree's reader table, and
 * export, import and display functions into its command hooks. Both are filled by plain assignment
 * through references, so a repeated call only stores the same functions again.
 */
#include "cli/install_formats.h"

#include "anim/smd.h"
#include "model/emg.h"
#include "model/emm.h"
#include "model/emo.h"
#include "model/obj_export.h"
#include "model/obj_import.h"
#include "commands/gltf_export.h"
#include "commands/texture_export.h"

namespace tavox {

void installFormats(Session& session) {
    TreeReaders& readers = session.tree().readers();
    readers.emo = listEmoParts;
    session.hooks().writeDdsPng = writeDdsPng;

    // Models, meshes and materials.
    readers.emg = listEmg;
    readers.emm = listEmm;
    readers.material = listMaterial;
    CommandHooks& hooks = session.hooks();
    hooks.exportEmg = exportEmgToObj;
    hooks.exportEmo = exportEmoModel;
    hooks.injectEmg = injectEmgCommand;
    hooks.showMaterialValue = showMaterialValue;
    hooks.exportSmd = exportSmd;
    hooks.exportGltf = exportGltfCommand;
}

}  // namespace tavox
