#pragma once
// What a command did: success, or the message box that tells why not, and
// the files it wrote. The application shows the message in a box; the
// command line prints it and takes its exit status from it.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/user_interface.h"

namespace tavox {

struct CommandResult {
    // The command did what it was asked.
    bool ok = false;
    // The box to show: why the command failed, or what it has to tell (a
    // material value, with the information icon). None when the command
    // succeeded silently or the user cancelled.
    std::optional<Message> message;
    // The files written, in the order they were written.
    std::vector<std::string> written;
    // Refused because the new bytes have another size than the block: asked
    // to, the command re-lays out the containers around them.
    bool offerResize = false;
    // What an import did, part by part (a glTF model's): the command line
    // prints it on stderr, the application adds it to its notice.
    std::string summary{};

    explicit operator bool() const { return ok; }
    // Neither done nor failed with a message: the user cancelled, or there
    // was nothing to do.
    bool cancelled() const { return !ok && !message; }

    static CommandResult done(std::vector<std::string> written = {}) { return {true, std::nullopt, std::move(written)}; }
    static CommandResult nothing() { return {}; }
    static CommandResult failed(std::string text, std::string title) {
        return {false, Message{std::move(text), std::move(title), MessageIcon::Error}, {}};
    }
    static CommandResult information(std::string text, std::string title) {
        return {true, Message{std::move(text), std::move(title), MessageIcon::Information}, {}};
    }
};

}  // namespace tavox
