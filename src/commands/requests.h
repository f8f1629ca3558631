#pragma once
// Commands as functions of requests: which command, on which block, with
// which file (where an export writes, what an import reads) and in which
// form. Running a request asks the user nothing; it returns one result.
// The menus build a request from the answers of their dialogs
// (commands.h), the command line from its arguments, tests directly.
//
// What comes around the question, in the order the menus show it: a check
// that the command can run at all (Inject first opens the block's file,
// Extract on a mesh first reads it), then the dialog, then a notice where
// the answer calls for one (a model's OBJ cannot be injected back).

#include <optional>
#include <string>
#include <vector>

#include "assets/asset_block.h"
#include "commands/command_result.h"
#include "commands/forms.h"
#include "commands/session.h"

namespace tavox {

// Shown before a model is exported as OBJ: only a single mesh's OBJ injects back.
inline constexpr const char* kEmoExportWarning = "Please choose EMG to be able to inject the file later";

// The commands by their menu ids.
enum class Command { Extract = 1, Inject = 2, ToggleVisibility = 3, CloseFile = 4, RawDump = 5 };

// Whether a command is offered for a block of this kind.
bool isCommandEnabled(Command command, BlockKind kind);

struct CommandRequest {
    Command command = Command::Extract;
    AssetBlock block;
    // Extract and Raw dump: where to write; Inject: what to read.
    std::string path;
    // How. Null: the form the path's name asks for (extractFormFor,
    // importFormFor), for Raw dump the block's bytes.
    const Form* form = nullptr;
    // Inject: new bytes of another size re-lay out the containers around them.
    bool resize = false;
    // Inject: say what would be done, write nothing.
    bool dryRun = false;
};

// Runs a request on the session's open files, in its read mode. Long work
// reports through the session's progress. After an edit the block's file is
// listed again. A form that does not apply to the block does nothing.
CommandResult runRequest(Session& session, const CommandRequest& request);

// Whether the command can start on the block before anything is asked: a
// result to report (and stop) when it cannot. Inject on a block replaced by
// a file first opens the block's file ("Unable to open"); Extract on a mesh
// first reads it (nothing is asked, nothing shown, when it cannot).
std::optional<CommandResult> checkBeforeAsking(EndianMode mode, Command command, const AssetBlock& block);
// The question the menus ask after a file of another size was refused.
inline constexpr const char* kResizeQuestion = "Re-lay out the container to fit the new size?";

// What is shown before a request runs: Extract of a model as OBJ (the form
// the request gives, else the one its path asks for) warns that only a
// single mesh's OBJ injects back; its other forms (glTF, SMD) need no
// warning.
std::optional<Message> noticeBeforeRunning(const CommandRequest& request);

// What a command asks the user for.
struct Question {
    enum class Kind { Nothing, FileToWrite, FileToRead } kind = Kind::Nothing;
    std::string proposedName;
    std::vector<FileType> types;  // the forms offered, after the dialogs' own filters
};
Question questionFor(Command command, const AssetBlock& block);

}  // namespace tavox
