#include "cli/install_formats.h"

#include "model/emo.h"
#include "render/texture_export.h"

namespace tavox {

void installFormats(Session& session) {
    TreeReaders& readers = session.tree().readers();
    readers.emo = listEmoParts;
    session.hooks().writeDdsPng = writeDdsPng;
}

}  // namespace tavox
