#pragma once
#include "assets/session.h"

namespace tavox {
// Installs every format's tree readers and commands into a session.
void installFormats(Session& session);
}
