/*
 * Runs one command line from its arguments to an exit status. parse fills Args, Cli::run sets the
 * session's byte order and picks the command's method, which loads the file into the session's
 * tree, finds the block by number or name, and either prints a reading of it or sends a
 * CommandRequest on and reports the result through finish. Wrong usage travels as a thrown
 * UsageError and ends as status 2; a file or command that fails gives 1. The byte order must be
 * set before anything is loaded, as setting it closes the open files. What this code prints goes
 * to the two streams handed to runCli.
 */
#include "cli/cli.h"

#include <cinttypes>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <ostream>
#include <thread>

#include <unistd.h>

#include "anim/animation.h"
#include "anim/pose.h"
#include "assets/edits.h"
#include "assets/output_file.h"
#include "cli/demo.h"
#include "cli/export_command.h"
#include "commands/byte_order_check.h"
#include "commands/forms.h"
#include "commands/gltf_export.h"
#include "commands/inject_hint.h"
#include "commands/listings_json.h"
#include "commands/batch_sources.h"
#include "commands/exports.h"
#include "commands/material_values.h"
#include "commands/repack.h"
#include "commands/requests.h"
#include "commands/verify.h"
#include "commands/session.h"
#include "commands/tree_readers.h"
#include "formats/bcm.h"
#include "formats/block_bytes.h"
#include "formats/json_writer.h"
#include "formats/shader_disasm.h"
#include "model/obj_import.h"

namespace tavox {

namespace {


// The usage text; the forms, and the export's choices of them, come from
// the table of forms.
std::string usage() {
    // The raw text is printed as it stands, so its line breaks and indentation are part of the
    // output. It is cut open where words from the table of forms go in. The three export forms
    // named here must match the ones exportFiles accepts for --models.
    return R"(usage: tavox [--big] COMMAND ...

Reads PC files (little-endian) by default; --big reads console files.

commands:
  tree FILE... [--long] [--layout] [--json]
                                 list each file's blocks, numbered depth-first;
                                 --layout adds below each container where its
                                 structures lie and which bytes none claims
  offsets FILE [-o OUT] [--json] the offsets listing (stdout without -o)
  extract FILE BLOCK -o OUT [--with FILE]...
                                 extract a block in the form OUT's name asks
                                 for (see forms; glTF takes the model's
                                 companions from its folder and --with)
  dump FILE BLOCK -o OUT         write a block's raw bytes
  inject FILE BLOCK --from SRC [--resize] [--dry-run]
                                 inject SRC into a block (its bytes, an OBJ's
                                 positions, a glTF model's meshes, ...; see
                                 forms); on a material value, print it.
                                 --resize: bytes of another size re-lay out
                                 the containers around them; --dry-run: a
                                 glTF model's matching, nothing written
  verify FILE... [--json]        check that each file (or each file under a
                                 folder) reads in full and that re-laying it
                                 out gives its bytes exactly
  repack FILE -o OUT             write the file re-laid out without a change
  set FILE BLOCK 0xHEX           write a material value's 4 or 8 bytes (in file
                                 order, as inject prints them), with a backup
  toggle FILE BLOCK              show or hide a mesh (in place, no backup)
  bcm FILE BLOCK [--json]        the three move lists of a BCM block
  shader FILE BLOCK              a shader block's description and disassembly
  anims FILE BLOCK [--json]      an animation block's bone count and animations
  pose FILE BLOCK [--anim NAME] [--time T]
                                 every bone's world matrix at time T (frames)
  export FILE... -o DIR [--models )" + formChoices({FormId::Glb, FormId::Gltf, FormId::Obj}) +
           R"(] [--textures png|dds|both]
         [--smd] [--filter PATTERN]... [--dry-run] [--jobs N] [--quiet]
         [--byte-order auto|little|big]
                                 export every block of the files (and of the
                                 files under the folders) named into DIR, with
                                 DIR/manifest.json mapping each file written
                                 back to its block; each file is read in the
                                 byte order it holds together in (auto), or
                                 in the one given
  import DIR [--dry-run] [--root DIR] [--force] [--resize] [--quiet]
         [--byte-order auto|little|big]
                                 put back into the game files every file of
                                 an export's DIR changed since (see
                                 DIR/manifest.json), each game file rewritten
                                 once with a backup; --dry-run lists the
                                 changes; --root: where the game files are now;
                                 --force: into game files changed since;
                                 each game file read in the byte order the
                                 export read it in (auto), or the one given
  demo DIR                       write the demo files into DIR

BLOCK is --block N (the number `tree` prints) or --name NAME (the first
block with that name, depth-first). --json prints the listing as one JSON
document; bytes of names that are not UTF-8 are written as \udc80-\udcff.

)" + formsUsageText() + R"(
options:
  --big        big-endian read mode (console files); for export, the order
               of the files whose byte order cannot be told
  --help       this text
  --version    the program's version
)";
}

// Message boxes become lines: information on the standard output, warnings
// and errors as "TEXT: TITLE" on the standard error. Nothing is ever asked:
// the arguments make the requests.
class CliInterface : public UserInterface {
public:
    // The streams are kept by reference and must outlive this object.
    CliInterface(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

    // An empty path is the answer UserInterface defines for a cancelled dialog, so code that asks
    // anyway sees a cancel instead of waiting for input.
    std::string openDialog(const std::string&, const std::string&) override { return {}; }
    std::string saveDialog(const std::string&, const std::string&) override { return {}; }
    void messageBox(const std::string& text, const std::string& title, MessageIcon icon) override {
        if (icon == MessageIcon::Information) {
            out_ << text << "\n";
            return;
        }
        err_ << text << ": " << title << "\n";
    }

private:
    std::ostream& out_;
    std::ostream& err_;
};

// What the command line said, largely unchecked. Options are not tied to commands here: each
// command reads the fields it knows and the rest have no effect, so `tree --quiet` is accepted.
struct Args {
    bool big = false;
    bool help = false;
    bool version = false;
    bool longForm = false;
    bool layout = false;
    // The command's name comes first, then its own arguments.
    std::vector<std::string> positional;
    // Optional rather than empty, so that a command can tell an option left out from one given an
    // empty value.
    std::optional<std::string> output;
    std::optional<std::string> from;
    // Kept as typed; findBlock turns it into a number and refuses what is not one.
    std::optional<std::string> blockNumber;
    std::optional<std::string> blockName;
    std::vector<std::string> with;  // --with FILE: more files to find companions in
    bool json = false;
    // export
    std::optional<std::string> models, textures, jobs, byteOrder;
    std::vector<std::string> filters;
    bool smd = false, dryRun = false, quiet = false;
    bool resize = false;
    // import
    std::optional<std::string> root;
    bool force = false;
    // Keyed by the option as it is spelled, dashes included: pose looks up "--time", not "time".
    std::map<std::string, std::string> extra;  // --anim, --time, ... for later commands
};

// Thrown for arguments that make no sense, from parse or from within a command, and caught in
// Cli::run. It does not derive from std::exception, so a handler for that type lets it through.
struct UsageError {
    std::string message;
};

// Reads from left to right. An option with one value keeps the last one given, while --with and
// --filter collect all of theirs. Throws UsageError for an unknown option or a missing value.
Args parse(const std::vector<std::string>& argv) {
    Args a;
    // Steps the loop's own index, so the value is not read again as an argument. The next argument
    // is taken whatever it looks like: `-o --json` writes to a file named "--json".
    auto value = [&](size_t& i) -> std::string {
        if (i + 1 >= argv.size()) throw UsageError{argv[i] + " needs a value"};
        return argv[++i];
    };
    bool onlyPositional = false;
    for (size_t i = 0; i < argv.size(); ++i) {
        const std::string& s = argv[i];
        // A lone "-" and an empty argument count as positional, not as options.
        if (onlyPositional || s.empty() || s[0] != '-' || s == "-") {
            a.positional.push_back(s);
        } else if (s == "--") {
            // Everything after "--" is positional, which lets a file name begin with a dash.
            onlyPositional = true;
        } else if (s == "--big") {
            a.big = true;
        } else if (s == "--little") {
            // Undoes a --big given earlier; the last of the two decides.
            a.big = false;
        } else if (s == "--help" || s == "-h") {
            a.help = true;
        } else if (s == "--version") {
            a.version = true;
        } else if (s == "--long") {
            a.longForm = true;
        } else if (s == "--layout") {
            a.layout = true;
        } else if (s == "-o" || s == "--output") {
            a.output = value(i);
        } else if (s == "--from") {
            a.from = value(i);
        } else if (s == "--block") {
            a.blockNumber = value(i);
        } else if (s == "--name") {
            a.blockName = value(i);
        } else if (s == "--with") {
            a.with.push_back(value(i));
        } else if (s == "--json") {
            a.json = true;
        } else if (s == "--models") {
            a.models = value(i);
        } else if (s == "--textures") {
            a.textures = value(i);
        } else if (s == "--jobs") {
            a.jobs = value(i);
        } else if (s == "--byte-order") {
            a.byteOrder = value(i);
        } else if (s == "--filter") {
            a.filters.push_back(value(i));
        } else if (s == "--smd") {
            a.smd = true;
        } else if (s == "--root") {
            a.root = value(i);
        } else if (s == "--force") {
            a.force = true;
        } else if (s == "--resize") {
            a.resize = true;
        } else if (s == "--dry-run") {
            a.dryRun = true;
        } else if (s == "--quiet") {
            a.quiet = true;
        } else if (s == "--anim" || s == "--time") {
            // `s` stays bound to the option itself although the call moves `i` on to the value, so
            // the key is the option's name.
            a.extra[s] = value(i);
        } else {
            throw UsageError{"unknown option " + s};
        }
    }
    return a;
}

// Visits the items of one file depth-first with their numbers and depths.
void walk(const TreeItem* item, int depth, int& number,
          const std::function<bool(const TreeItem*, int, int)>& visit) {
    // The number is used up before the children are visited: the top is 0, its first child 1, that
    // child's child 2, the next child 3. False skips only the children of this item; its siblings
    // are still visited, so a visitor that wants to stop must keep refusing.
    if (!visit(item, depth, number++)) return;
    for (const auto& child : item->children()) walk(child.get(), depth + 1, number, visit);
}

// The numbered lines of a file's items; with `layouts`, each container's
// layout below its line, indented as its children.
std::string treeLines(const TreeItem* top, bool longForm, FileLayouts* layouts) {
    std::string text;
    int number = 0;
    walk(top, 0, number, [&](const TreeItem* item, int depth, int n) {
        text.append(static_cast<size_t>(2 * depth), ' ');
        text += std::to_string(n);
        text += '\t';
        text += item->caption();
        // Offset in hexadecimal, size in decimal, then the type tag, separated by tabs. The
        // numbers have a bounded length and fit the buffer; the tag is appended on its own so that
        // its length does not matter.
        if (longForm && item->block()) {
            const AssetBlock& b = *item->block();
            char buf[96];
            std::snprintf(buf, sizeof buf, "\t0x%08" PRIX64 "\t%" PRId64 "\t", static_cast<uint64_t>(b.offset), b.size);
            text += buf;
            text += b.typeTag;
        }
        text += '\n';
        // Indented two spaces deeper than the item, where its children's lines begin: an item at
        // depth 1 has its layout behind four spaces.
        if (layouts)
            if (const auto layout = layouts->layoutOf(*item))
                text += layoutLines(*layout, std::string(static_cast<size_t>(2 * depth + 2), ' '));
        return true;
    });
    return text;
}

// One item of `tree --json` as writeTreeJson writes it, with "layout" on
// the containers.
void writeItemWithLayout(JsonWriter& j, const TreeItem& item, int64_t& number, FileLayouts& layouts) {
    // The count goes through the recursion by reference, so the numbering runs on across the whole
    // tree; this function itself does not advance it.
    j.beginObject();
    writeItemMembers(j, item, number);
    // The "layout" member is left out, not written as null, for an item that has no layout.
    if (const auto layout = layouts.layoutOf(item)) {
        j.key("layout");
        writeLayoutJson(j, *layout);
    }
    j.key("children");
    j.beginArray();
    for (const auto& child : item.children()) writeItemWithLayout(j, *child, number, layouts);
    j.endArray();
    j.endObject();
}

// A listed file opened again for the layouts of its containers.
struct ListedFile {
    // Must stay declared before `layouts`: members are built in order of declaration, and
    // `layouts` is built from the opened stream.
    InputStream in;
    FileLayouts layouts;
    ListedFile(EndianMode mode, const std::string& path) : in(opened(path)), layouts(mode, in) {}
    // A function so that the stream can be opened inside the initializer list, before `layouts` is
    // made.
    static InputStream opened(const std::string& path) {
        InputStream in;
        in.open(path);
        return in;
    }
};

// Holds one session for one command line. The command methods return the exit status, and the
// small helpers (load, findBlock, onBlock, run, finish) carry the steps they share.
class Cli {
public:
    Cli(std::ostream& out, std::ostream& err) : out_(out), err_(err), ui_(out, err), session_(ui_) {}

    // Gives 0 on success, 1 when a file or the command failed, 2 for wrong usage.
    int run(const std::vector<std::string>& argv) {
        Args a;
        try {
            a = parse(argv);
        } catch (const UsageError& e) {
            // A mistake among the options prints the usage text as well; a UsageError thrown later
            // by a command prints its message alone, since the command is known by then.
            err_ << "tavox: " << e.message << "\n" << usage();
            return 2;
        }
        // Help and version are answered before the command is asked for, so `tavox --help` works
        // alone. Asked-for help goes to the standard output with status 0, while a missing command
        // prints the same text as an error.
        if (a.help) {
            out_ << usage();
            return 0;
        }
        if (a.version) {
            out_ << "tavox " << TAVOX_VERSION << "\n";
            return 0;
        }
        if (a.positional.empty()) {
            err_ << usage();
            return 2;
        }
        // Comes before any command loads a file, because setEndianMode closes whatever is open.
        session_.setEndianMode(a.big ? EndianMode::Big : EndianMode::Little);
        const std::string command = a.positional[0];
        // What follows the command's name; each command checks for itself how many it needs.
        std::vector<std::string> rest(a.positional.begin() + 1, a.positional.end());
        try {
            if (command == "tree") return tree(a, rest);
            if (command == "offsets") return offsets(a, rest);
            if (command == "extract")
                return onBlock(a, rest, Command::Extract, [&](const AssetBlock& b) { return extract(a, b); });
            if (command == "dump")
                return onBlock(a, rest, Command::RawDump, [&](const AssetBlock& b) { return dump(a, b); });
            if (command == "inject")
                return onBlock(a, rest, Command::Inject, [&](const AssetBlock& b) { return inject(a, b); });
            if (command == "set") return set(a, rest);
            if (command == "toggle")
                return onBlock(a, rest, Command::ToggleVisibility, [&](const AssetBlock& b) { return toggle(b); });
            if (command == "anims")
                return onAnimationBlock(a, rest, [&](const AssetBlock& b, const AnimationSet& set) {
                    // JSON needs the block as well as its set, which is why this choice is made
                    // here: anims is handed the set alone.
                    if (a.json) {
                        out_ << animsJson(b, set) << "\n";
                        return 0;
                    }
                    return anims(set);
                });
            if (command == "pose")
                return onAnimationBlock(a, rest, [&](const AssetBlock&, const AnimationSet& set) { return pose(a, set); });
            if (command == "export") return exportFiles(a, rest);
            if (command == "import") return importFolder(a, rest);
            if (command == "demo") return demo(rest);
            if (command == "verify") return verify(a, rest);
            if (command == "repack") return repack(a, rest);
            if (command == "bcm") return bcm(a, rest);
            if (command == "shader") return shader(a, rest);
        } catch (const UsageError& e) {
            err_ << "tavox: " << e.message << "\n";
            return 2;
        }
        // Reached only when no name matched, as every branch above returns or throws.
        err_ << "tavox: unknown command " << command << "\n" << usage();
        return 2;
    }

private:
    // Prints what the command has to say; the exit status follows from it.
    int finish(const CommandResult& result) { return session_.report(result) ? 0 : 1; }

    // Loads a file as the application does; false (with the message) when it cannot be listed.
    TreeItem* load(const std::string& path) {
        // Null tells the caller to give status 1; the message is already printed. The item
        // returned belongs to the session's tree and is valid only while the tree keeps it.
        if (!session_.loadFile(path)) {
            err_ << kUnableToOpen << ": " << path << "\n";
            return nullptr;
        }
        // A notice, not a failure: the file stays listed as it was read.
        tellOtherByteOrder(path);
        // Relies on a newly loaded file being the last of the top-level items.
        return session_.tree().topLevelItems().back().get();
    }

    // The read mode stays as asked; a file that holds together only in the
    // other byte order is told on the standard error, as the application's
    // notice does.
    void tellOtherByteOrder(const std::string& path) {
        // Silent when the file does not call for the other order. repack calls this too, without
        // listing the file.
        if (!inOtherByteOrder(session_.mode(), path)) return;
        const EndianMode fits = otherOrder(session_.mode());
        err_ << "tavox: " << path << " is " << otherByteOrderText(fits) << "; read it" << cliOrderHint(fits) << "\n";
    }

    int tree(const Args& a, const std::vector<std::string>& files) {
        if (files.empty()) throw UsageError{"tree needs at least one FILE"};
        // The JSON listing is not given --long, which affects only the text lines.
        if (a.json) return treeJson(files, a.layout);
        int rc = 0;
        for (const std::string& path : files) {
            TreeItem* top = load(path);
            if (!top) {
                // A file that cannot be listed does not stop the others; it only makes the final
                // status 1.
                rc = 1;
                continue;
            }
            // Opened a second time only for --layout, and kept in this scope because treeLines
            // uses its layouts through a pointer.
            std::optional<ListedFile> listed;
            if (a.layout) listed.emplace(session_.mode(), path);
            out_ << treeLines(top, a.longForm, listed ? &listed->layouts : nullptr);
            // Tells about the latest listing, so it must be asked before the next file is loaded.
            if (session_.tree().lastListingTruncated())
                err_ << "tavox: " << path << ": the listing was cut short (the file nests blocks without end)\n";
        }
        return rc;
    }

    // {"files": [...]}: each file listed as writeTreeJson writes it, with
    // the layouts of its containers when asked.
    int treeJson(const std::vector<std::string>& files, bool layout) {
        int rc = 0;
        JsonWriter j(JsonStrings::ByteExact);
        j.beginObject();
        j.key("files");
        j.beginArray();
        for (const std::string& path : files) {
            TreeItem* top = load(path);
            if (!top) {
                // The file gets no entry in the array. Its message is on the standard error, so
                // the standard output still holds one whole document.
                rc = 1;
                continue;
            }
            const bool truncated = session_.tree().lastListingTruncated();
            if (layout) {
                ListedFile listed(session_.mode(), path);
                j.beginObject();
                j.member("path", top->caption());
                j.member("truncated", truncated);
                j.key("root");
                // Starts at 0 for each file, as the text listing does, so the numbers serve as
                // --block N.
                int64_t number = 0;
                writeItemWithLayout(j, *top, number, listed.layouts);
                j.endObject();
            } else {
                writeTreeJson(j, *top, truncated);
            }
            if (truncated)
                err_ << "tavox: " << path << ": the listing was cut short (the file nests blocks without end)\n";
        }
        j.endArray();
        j.endObject();
        // Printed in one go once every file has been listed.
        out_ << j.text() << "\n";
        return rc;
    }

    int offsets(const Args& a, const std::vector<std::string>& files) {
        if (files.size() != 1) throw UsageError{"offsets needs one FILE"};
        TreeItem* top = load(files[0]);
        if (!top) return 1;
        // The JSON form is written here directly; the text form with -o goes through an Extract
        // request instead, like a listing extracted from the menu.
        if (a.json) {
            const std::string text = offsetsJson(*top->block()) + "\n";
            if (!a.output) {
                out_ << text;
                return 0;
            }
            OutputFile file;
            const bool ok = file.create(*a.output) && file.write(text);
            // close() stands first so that it runs even after a failed create or write, and so
            // that an error that shows only at closing counts too.
            if (!file.close() || !ok) {
                err_ << kUnableToWrite << ": " << *a.output << "\n";
                return 1;
            }
            return 0;
        }
        if (!a.output) {
            out_ << offsetsListing(*top->block());
            return 0;
        }
        // The form is named outright, so the output file's name does not decide what is written.
        return finish(runRequest(session_, {Command::Extract, *top->block(), *a.output, &formOf(FormId::Offsets)}));
    }

    // Gives an item of the tree or throws UsageError, so callers need no null test. When both
    // options are given, the number decides and the name is ignored.
    const TreeItem* findBlock(const TreeItem* top, const Args& a) {
        const TreeItem* found = nullptr;
        int number = 0;
        if (a.blockNumber) {
            char* end = nullptr;
            long wanted = std::strtol(a.blockNumber->c_str(), &end, 10);
            // The whole text must be a number: "12x" leaves `end` on the x and is refused, as an
            // empty text and a negative number are.
            if (a.blockNumber->empty() || *end || wanted < 0) throw UsageError{"--block needs a number"};
            walk(top, 0, number, [&](const TreeItem* item, int, int n) {
                if (n == wanted) found = item;
                return !found;
            });
            if (!found) throw UsageError{"no block " + *a.blockNumber + " in " + top->caption()};
        } else if (a.blockName) {
            walk(top, 0, number, [&](const TreeItem* item, int, int) {
                // The test of `found` keeps the first match: after a hit, walk still visits the
                // following siblings, and a later block of the same name would otherwise replace
                // it.
                if (!found && item->block() && item->block()->name == *a.blockName) found = item;
                return !found;
            });
            if (!found) throw UsageError{"no block named " + *a.blockName + " in " + top->caption()};
        } else {
            throw UsageError{"choose a block with --block N or --name NAME"};
        }
        return found;
    }

    // Runs a command of the "Selection" menu on one block, when the menu offers it for the block's type.
    int onBlock(const Args& a, const std::vector<std::string>& files, Command command,
                const std::function<int(const AssetBlock&)>& act) {
        // The steps shared by the commands on one block: load, find, check that the menu would
        // offer the command for this type, then act. `act` runs only when all of them passed, and
        // its result is the exit status.
        if (files.size() != 1) throw UsageError{"the command needs one FILE"};
        TreeItem* top = load(files[0]);
        if (!top) return 1;
        const TreeItem* item = findBlock(top, a);
        if (!item->block()) return 1;
        AssetBlock block = *item->block();  // the tree may be rebuilt by the command
        if (!isCommandEnabled(command, block.kind())) {
            err_ << "tavox: " << a.positional[0] << " does not apply to a block of type \"" << block.typeTag << "\"\n";
            return 1;
        }
        return act(block);
    }

    // The request of a command that asks for nothing more than the arguments
    // say, after the check and the notice the menus show around the question.
    CommandResult run(const CommandRequest& request) {
        // A refusal returns before the notice is shown and before the request runs.
        if (std::optional<CommandResult> refused = checkBeforeAsking(session_.mode(), request.command, request.block))
            return *refused;
        // Printed by CliInterface as a line; nothing waits for an answer, so the request follows
        // at once.
        if (std::optional<Message> notice = noticeBeforeRunning(request))
            session_.message(notice->text, notice->title, notice->icon);
        return runRequest(session_, request);
    }

    int extract(const Args& a, const AssetBlock& b) {
        // Checked here and not in parse, so the file is already loaded and the block found when
        // this is thrown; nothing has been written yet.
        if (!a.output) throw UsageError{"extract needs -o OUT"};
        // The output's name and the block's type choose the form together; the result can be null.
        const Form* form = extractFormFor(b.kind(), *a.output);
        // glTF takes the model's companions from its folder and --with.
        if (form && (form->id == FormId::Glb || form->id == FormId::Gltf)) listCompanionFiles(session_, b.path, a.with);
        const CommandResult result = run({Command::Extract, b, *a.output, form});
        // A cancelled result is given its own line and status 1 here instead of going through
        // finish.
        if (result.cancelled()) {
            err_ << "Nothing extracted for a block of type \"" << b.typeTag << "\"\n";
            return 1;
        }
        return finish(result);
    }

    int dump(const Args& a, const AssetBlock& b) {
        if (!a.output) throw UsageError{"dump needs -o OUT"};
        // Raw bytes need no form, hence the null.
        return finish(run({Command::RawDump, b, *a.output, nullptr}));
    }

    int inject(const Args& a, const AssetBlock& b) {
        // A material value is only printed, so it is the one type that needs no source; `from` is
        // then empty.
        if (b.kind() != BlockKind::MaterialValue && !a.from) throw UsageError{"inject needs --from SRC"};
        const std::string from = a.from.value_or("");
        CommandRequest request{Command::Inject, b, from, nullptr};
        request.resize = a.resize;
        request.dryRun = a.dryRun;
        const CommandResult result = run(request);
        // The summary goes to the standard error, ahead of the message that finish prints.
        err_ << result.summary;
        // The status is settled here; the hints that follow only add lines and leave it as it is.
        const int status = finish(result);
        const Form* form = importFormFor(b.kind(), from);
        // The hint depends on the source: a picture is told that the texture changes its
        // dimensions, a glTF model is told about the containers, and the last branch compares
        // plain byte counts.
        if (result.offerResize && form && form->id == FormId::PngPicture) {
            err_ << "--resize makes a texture of the picture's dimensions and re-lays out the containers around it\n";
        } else if (result.offerResize && form && (form->id == FormId::GlbModel || form->id == FormId::GltfModel)) {
            err_ << "--resize re-lays out the containers around them\n";
        } else if (result.offerResize) {
            InputStream source;
            // -1 stands for a source that cannot be opened, so the line below is printed all the
            // same.
            const int64_t size = source.open(from) ? source.size() : -1;
            err_ << "The file has " << size << " bytes, the block " << b.size
                 << ": --resize re-lays out the containers around it\n";
        }
        // The refusal is recognised by its text, so the message must go on using this very
        // constant for the hint to appear.
        if (b.kind() == BlockKind::Emg && result.message && result.message->text == kVertexCountRefusal) {
            const std::string hint = vertexCountHint(session_.mode(), b, from);
            if (!hint.empty()) err_ << hint << "\n";
        }
        return status;
    }

    // A material value's new bytes, printed back as inject prints the value.
    int set(const Args& a, const std::vector<std::string>& rest) {
        // The count and the digits are checked before onBlock loads the file, so a mistyped value
        // touches nothing.
        if (rest.size() != 2) throw UsageError{"set needs FILE and the value's bytes (0x and 8 or 16 digits)"};
        const std::optional<std::vector<uint8_t>> bytes = parseHexBytes(rest[1]);
        // The digits are bytes in file order: 0x0000803F is 00 00 80 3F, which as a little-endian
        // float is 1.0.
        if (!bytes) throw UsageError{"set needs the value's bytes as hexadecimal digits, as 0x0000803F"};
        return onBlock(a, {rest[0]}, Command::Inject, [&](const AssetBlock& b) {
            // The Inject check in onBlock lets through every type that can be injected into, so
            // the one type meant here is tested again.
            if (b.kind() != BlockKind::MaterialValue) {
                err_ << "tavox: set applies to a material value, not a block of type \"" << b.typeTag << "\"\n";
                return 1;
            }
            const CommandResult result = setMaterialValue(session_.mode(), b, *bytes);
            if (!result) return finish(result);
            // Runs only after the write succeeded, and its status is the command's.
            return finish(showMaterialValue(session_.mode(), b));
        });
    }

    int toggle(const AssetBlock& b) { return finish(run({Command::ToggleVisibility, b, {}, nullptr})); }

    // The three listings of the BCM view, one after the other.
    int bcm(const Args& a, const std::vector<std::string>& files) {
        // Does not go through onBlock, as no menu command stands behind this listing; the type is
        // checked here instead.
        if (files.size() != 1) throw UsageError{"bcm needs one FILE"};
        TreeItem* top = load(files[0]);
        if (!top) return 1;
        const TreeItem* item = findBlock(top, a);
        if (!item->block()) return 1;
        // A reference is enough, since nothing below reloads or rebuilds the tree; onBlock has to
        // take a copy.
        const AssetBlock& b = *item->block();
        if (b.kind() != BlockKind::Bcm) {
            err_ << "tavox: the block is not a BCM block (type \"" << b.typeTag << "\")\n";
            return 1;
        }
        BCMTables tables;
        if (!readBcmTables(session_.mode(), b.path, b.offset, tables)) {
            err_ << "tavox: the BCM header cannot be read: " << b.path << "\n";
            return 1;
        }
        if (a.json) {
            out_ << bcmJson(b, tables) << "\n";
            return 0;
        }
        // The table's index picks the list, 0 to 2, and the listings follow each other without a
        // separator from here.
        for (int t = 0; t < 3; ++t) out_ << bcmListing(tables, t);
        return 0;
    }

    // The shader view's text: the stream's description and its disassembly.
    int shader(const Args& a, const std::vector<std::string>& files) {
        if (files.size() != 1) throw UsageError{"shader needs one FILE"};
        TreeItem* top = load(files[0]);
        if (!top) return 1;
        const TreeItem* item = findBlock(top, a);
        if (!item->block()) return 1;
        const AssetBlock& b = *item->block();
        if (b.kind() != BlockKind::Shader) {
            err_ << "tavox: the block is not a shader block (type \"" << b.typeTag << "\")\n";
            return 1;
        }
        // An empty block is described as such, as the view does.
        std::vector<uint8_t> bytes;
        // Any result other than Ok ends the command, so the listing below is made from a block
        // that was read in full.
        if (readBlock(session_.mode(), b.path, b.offset, b.size, bytes) != BlockRead::Ok) {
            err_ << "tavox: the shader block cannot be read: " << b.path << "\n";
            return 1;
        }
        out_ << shaderListing(bytes.data(), bytes.size());
        return 0;
    }

    // Runs a command on an "#EMA" block's animation set.
    int onAnimationBlock(const Args& a, const std::vector<std::string>& files,
                         const std::function<int(const AssetBlock&, const AnimationSet&)>& act) {
        // Loads, finds and reads the set, then hands it to `act`. The set lives in this call, so
        // `act` must not keep a reference to it.
        if (files.size() != 1) throw UsageError{"the command needs one FILE"};
        TreeItem* top = load(files[0]);
        if (!top) return 1;
        const TreeItem* item = findBlock(top, a);
        if (!item->block()) return 1;
        const AssetBlock& b = *item->block();
        // Tested before reading, so that another type of block is named as such instead of failing
        // as an unreadable file.
        if (b.kind() != BlockKind::Ema) {
            err_ << "tavox: the block is not an animation block (type \"" << b.typeTag << "\")\n";
            return 1;
        }
        AnimationSet set;
        if (!readAnimationSet(session_.mode(), b.path, b.offset, set)) {
            err_ << kUnableToOpen << ": " << b.path << "\n";
            return 1;
        }
        return act(b, set);
    }

    int anims(const AnimationSet& set) {
        // First the bone count, then one line per animation: name, duration and number of tracks,
        // separated by tabs.
        out_ << "bones\t" << set.skeleton.boneCount() << "\n";
        for (const Animation& anim : set.animations)
            out_ << anim.name << "\t" << anim.duration << "\t" << anim.tracks.size() << "\n";
        return 0;
    }

    // Every bone's world matrix, row by row, as computePose gives it.
    int pose(const Args& a, const AnimationSet& set) {
        // Without --time the pose is taken at frame 0.
        float t = 0;
        if (auto it = a.extra.find("--time"); it != a.extra.end()) {
            char* end = nullptr;
            t = std::strtof(it->second.c_str(), &end);
            // As for --block, the whole text must be a number: "3s" is refused. This is thrown
            // before anything is printed.
            if (it->second.empty() || *end) throw UsageError{"--time needs a number"};
        }
        auto anim = a.extra.find("--anim");
        // Without --anim the name of the reference pose is handed to computePose in place of an
        // animation's.
        const std::string name = anim != a.extra.end() ? anim->second : std::string(kReferencePose);
        Pose pose;
        const std::vector<Matrix4>& world = computePose(set, pose, name, t);
        std::string line;
        char number[64];
        for (size_t i = 0; i < world.size(); ++i) {
            // Matrices and names share the bone's index, so the skeleton must have a name for
            // every matrix.
            line = std::to_string(i) + "\t" + set.skeleton.names[i] + "\t";
            // k counts through the rows: k = 6 is row 1, column 2. Every number but the first
            // brings its own space, so the line has none at its end. The largest float takes 46
            // characters with six decimals, which the buffer holds with sign and space.
            for (int k = 0; k < 16; ++k) {
                std::snprintf(number, sizeof number, k ? " %.6f" : "%.6f",
                              static_cast<double>(world[i].m[k / 4][k % 4]));
                line += number;
            }
            line += '\n';
            out_ << line;
        }
        return 0;
    }

    // Turns the options into one BatchRequest. Every option is checked before runExport is called,
    // so a wrong one leaves the output folder untouched.
    int exportFiles(const Args& a, const std::vector<std::string>& files) {
        if (files.empty()) throw UsageError{"export needs at least one FILE"};
        if (!a.output) throw UsageError{"export needs -o DIR"};
        BatchRequest r;
        r.inputs = files;
        r.outputDir = *a.output;
        // Each file in the order it holds together in, unless an order is
        // given; --big makes big-endian the order of undecided files.
        r.options.mode = session_.mode();
        r.options.autoByteOrder = true;
        if (a.byteOrder) {
            if (*a.byteOrder == "little" || *a.byteOrder == "big") {
                // A named order turns the detection off and also overrides --big: `--big
                // --byte-order little` reads every file as little-endian.
                r.options.autoByteOrder = false;
                r.options.mode = *a.byteOrder == "big" ? EndianMode::Big : EndianMode::Little;
            } else if (*a.byteOrder != "auto") {
                throw UsageError{"--byte-order takes auto, little or big"};
            }
        }
        if (a.models) {
            const Form* form = formNamed(*a.models, FormDirection::Export);
            // The table of forms also knows names that are no model form, so a name it finds must
            // still be one of these three.
            if (!form || (form->id != FormId::Glb && form->id != FormId::Gltf && form->id != FormId::Obj))
                throw UsageError{"--models takes glb, gltf or obj"};
            r.options.models = form->id;
        }
        if (a.textures) {
            if (*a.textures == "png") r.options.textures = TextureForm::Png;
            else if (*a.textures == "dds") r.options.textures = TextureForm::Dds;
            else if (*a.textures == "both") r.options.textures = TextureForm::Both;
            else throw UsageError{"--textures takes png, dds or both"};
        }
        r.options.smd = a.smd;
        r.options.filters = a.filters;
        // hardware_concurrency may return 0 when the number is unknown; at least one job is asked
        // for.
        r.options.jobs = std::max(1u, std::thread::hardware_concurrency());
        if (a.jobs) {
            char* end = nullptr;
            const long n = std::strtol(a.jobs->c_str(), &end, 10);
            // Refuses trailing characters, an empty text and numbers outside 1 to 1024, which also
            // keeps the cast below from changing the value.
            if (a.jobs->empty() || *end || n < 1 || n > 1024) throw UsageError{"--jobs needs a number from 1 to 1024"};
            r.options.jobs = static_cast<unsigned>(n);
        }
        r.dryRun = a.dryRun;
        r.quiet = a.quiet;
        // True only when errors really go to the process's standard error and that is a terminal.
        // A caller that passes its own stream gets false even when run from a terminal.
        const bool terminal = &err_ == &std::cerr && ::isatty(2);
        return runExport(r, out_, err_, terminal);
    }

    int importFolder(const Args& a, const std::vector<std::string>& dirs) {
        // Unlike export, import is not handed the session's byte order, so --big has no effect on
        // it; --byte-order is the way to name one.
        if (dirs.size() != 1) throw UsageError{"import needs one DIR"};
        ImportOptions o;
        // An empty root stands for --root not given.
        o.root = a.root.value_or("");
        o.force = a.force;
        o.resize = a.resize;
        o.dryRun = a.dryRun;
        // For "auto", as without the option, o.byteOrder is left as it was made.
        if (a.byteOrder && *a.byteOrder != "auto") {
            if (*a.byteOrder != "little" && *a.byteOrder != "big") throw UsageError{"--byte-order takes auto, little or big"};
            o.byteOrder = *a.byteOrder == "big" ? EndianMode::Big : EndianMode::Little;
        }
        return runImportCommand(dirs[0], o, a.quiet, out_, err_);
    }

    // One line per problem on the standard output (or one JSON document);
    // 1 when any file has one.
    int verify(const Args& a, const std::vector<std::string>& files) {
        if (files.empty()) throw UsageError{"verify needs at least one FILE"};
        // Every file is checked before the first line is printed, because the JSON document opens
        // with the overall verdict.
        std::vector<VerifyReport> reports;
        // A folder stands for the files under it, as for `export`.
        for (const BatchSource& s : gatherBatchSources(files, {}, session_.mode()))
            reports.push_back(verifyFile(session_.mode(), s.path));
        bool any = false;
        for (const VerifyReport& r : reports) any = any || !r.problems.empty();
        if (a.json) {
            JsonWriter j(JsonStrings::ByteExact);
            j.beginObject();
            j.member("ok", !any);
            j.key("files");
            j.beginArray();
            for (const VerifyReport& r : reports) {
                j.beginObject();
                j.member("path", r.path);
                j.member("compressed", r.compressed);
                j.key("problems");
                j.beginArray();
                for (const VerifyProblem& p : r.problems) {
                    j.beginObject();
                    // A negative number marks a problem that belongs to no block; "block" and
                    // "treePath" are then left out.
                    if (p.number >= 0) {
                        j.member("block", p.number);
                        j.member("treePath", p.treePath);
                    }
                    j.member("problem", p.what);
                    j.endObject();
                }
                j.endArray();
                j.endObject();
            }
            j.endArray();
            j.endObject();
            out_ << j.text() << "\n";
        } else {
            // A file without problems prints nothing, so a run that finds none is silent and gives
            // status 0.
            for (const VerifyReport& r : reports)
                for (const VerifyProblem& p : r.problems) out_ << verifyLine(r, p) << "\n";
        }
        return any ? 1 : 0;
    }

    int repack(const Args& a, const std::vector<std::string>& files) {
        // Works on the stream directly and lists nothing in the session's tree; only the session's
        // byte order is used.
        if (files.size() != 1) throw UsageError{"repack needs one FILE"};
        if (!a.output) throw UsageError{"repack needs -o OUT"};
        InputStream in;
        if (!in.open(files[0])) {
            err_ << kUnableToOpen << ": " << files[0] << "\n";
            return 1;
        }
        // Asked after the file opened, so a path that cannot be opened gets a single message.
        tellOtherByteOrder(files[0]);
        const FileRebuild rebuilt = relayoutFile(session_.mode(), in);
        if (!rebuilt.ok) {
            err_ << kUnableToRelayout << ": " << rebuilt.problem << ": " << files[0] << "\n";
            return 1;
        }
        // The rebuilt bytes may be ranges of the original file, read only while writing, so `in`
        // must stay open until this returns.
        return finish(writeFileWith(*a.output, [&](OutputFile& out) { return writeSegments(in, rebuilt.bytes, out); }));
    }

    int demo(const std::vector<std::string>& dirs) {
        if (dirs.size() != 1) throw UsageError{"demo needs one DIR"};
        try {
            // The files are all written before the loop starts, so names are printed only when
            // writeDemoFiles came back without an exception.
            for (const std::string& f : writeDemoFiles(dirs[0])) out_ << f << "\n";
        } catch (const std::exception& e) {
            err_ << "tavox: " << e.what() << "\n";
            return 1;
        }
        return 0;
    }

    // References to the caller's streams, which must outlive this object.
    std::ostream& out_;
    std::ostream& err_;
    // Must stay declared before `session_`, which keeps a reference to it: it is then built first
    // and destroyed last.
    CliInterface ui_;
    Session session_;
};

}  // namespace

// Each call makes its own session, so no open file or read mode carries over from one call to the
// next. The return value is the process's exit status.
int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Cli cli(out, err);
    return cli.run(args);
}

}  // namespace tavox
