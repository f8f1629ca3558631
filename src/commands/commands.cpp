/*
 * Runs a menu command as one exchange with the user: check, question, dialog, notice, run, and a
 * second run when the first offers to resize. The entry points lead into askAndRun, except that
 * closing a file goes straight to the tree. A single request carries the block and the chosen path
 * through both runs, so the retry does not ask for the path again.
 */
#include "commands/commands.h"

namespace tavox {

namespace {

// Asks what the command needs, then runs it; `proposed` replaces the
// proposed name when it is not empty.
CommandResult askAndRun(Session& session, Command command, const AssetBlock& block, const std::string& proposed = {}) {
    // Comes before any dialog, so the user does not pick a file for a command that would be
    // refused.
    if (std::optional<CommandResult> refused = checkBeforeAsking(session.mode(), command, block)) return *refused;
    const Question question = questionFor(command, block);
    // Extract with nothing to ask has nothing to write. Other commands without a question go on
    // with an empty path.
    if (question.kind == Question::Kind::Nothing && command == Command::Extract) return CommandResult::nothing();
    CommandRequest request{command, block, {}, nullptr};
    const std::string name = proposed.empty() ? question.proposedName : proposed;
    switch (question.kind) {
        case Question::Kind::Nothing: break;
        case Question::Kind::FileToWrite: request.path = session.saveDialog(session.lastSavePath, name, question.types); break;
        case Question::Kind::FileToRead:
            request.path = session.openDialog(session.lastSavePath, name, question.types);
            break;
    }
    // An empty path means a cancelled dialog only if a dialog was shown.
    if (question.kind != Question::Kind::Nothing && request.path.empty()) return CommandResult::nothing();
    if (std::optional<Message> notice = noticeBeforeRunning(request))
        session.message(notice->text, notice->title, notice->icon);
    CommandResult result = runRequest(session, request);
    if (!result.offerResize) return result;
    // The refusal as it is, then the offer to make room for the new size.
    session.report(result);
    // The refusal has just been reported, so declining returns nothing() instead of the refusal,
    // which a caller could show a second time.
    if (!session.ui().question(kResizeQuestion, block.path)) return CommandResult::nothing();
    request.resize = true;
    // There is one retry only: its result is returned as it is, even if it offers a resize again.
    return runRequest(session, request);
}

}  // namespace

CommandResult runCommand(Session& session, Command command, TreeItem* item) {
    // Holding the shared pointer keeps the block alive while askAndRun works on a reference to it,
    // even if the tree drops it meanwhile.
    const std::shared_ptr<AssetBlock> block = session.tree().blockForItem(item);
    if (!block) return CommandResult::nothing();
    // Handled here because closing needs the tree item, which askAndRun does not receive.
    if (command == Command::CloseFile) {
        session.tree().closeFile(item);
        return CommandResult::done();
    }
    return askAndRun(session, command, *block);
}

CommandResult extractBlock(Session& session, const AssetBlock& block) {
    return askAndRun(session, Command::Extract, block);
}

CommandResult injectBlock(Session& session, const AssetBlock& block) {
    return askAndRun(session, Command::Inject, block);
}

CommandResult rawDump(Session& session, const AssetBlock& block, const std::string& defaultName) {
    return askAndRun(session, Command::RawDump, block, defaultName);
}

CommandResult toggleVisibility(Session& session, const AssetBlock& block) {
    return askAndRun(session, Command::ToggleVisibility, block);
}

}  // namespace tavox
