#include "cli/install_formats.h"

#include "model/emo.h"

namespace tavox {

void installFormats(Session& session) {
    TreeReaders& readers = session.tree().readers();
    readers.emo = listEmoParts;
}

}  // namespace tavox
