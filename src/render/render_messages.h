#pragma once
// How rendering reports what the user must see (a program that does not
// compile): through a handler that the application points at its message
// boxes. Without one, reports go to the standard error stream, so that
// nothing ever waits for a click where no one is looking (tests, tools).

#include <functional>
#include <string>

#include "commands/user_interface.h"

namespace tavox {

using RenderMessageHandler =
    std::function<void(const std::string& text, const std::string& caption, MessageIcon icon)>;

// Installs the handler; an empty one restores the standard error stream.
void setRenderMessageHandler(RenderMessageHandler handler);
void showRenderMessage(const std::string& text, const std::string& caption, MessageIcon icon);

}  // namespace tavox
