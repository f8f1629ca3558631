#include "cli/install_formats.h"

namespace tavox {

void installFormats(Session& session) {
    (void)session;
}

}  // namespace tavox
