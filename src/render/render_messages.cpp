/*
 * Passes each report to the one installed handler or, while that is empty, prints it as caption
 * and text.
 */
#include "render/render_messages.h"

#include <cstdio>

namespace tavox {

namespace {
RenderMessageHandler& handler() {
    // Built on first use, so static initialisers elsewhere may install a handler.
    static RenderMessageHandler h;
    return h;
}
}  // namespace

void setRenderMessageHandler(RenderMessageHandler h) { handler() = std::move(h); }

void showRenderMessage(const std::string& text, const std::string& caption, MessageIcon icon) {
    if (handler()) {
        handler()(text, caption, icon);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

}  // namespace tavox
