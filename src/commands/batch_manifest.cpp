/*
 * Turns a batch plan and its outcomes into the JSON manifest and puts that file in the output
 * folder. writeManifestJson walks the sources, then the blocks, and hands the text to a sink in
 * pieces. It reads outcomes by the same index as plan.blocks, so the two vectors must line up.
 * writeManifest passes a sink that writes a file in the work folder, and moves that file under the
 * output folder after it has closed without error.
 */
#include "commands/batch_manifest.h"

#include <cstdio>

#include "assets/edits.h"
#include "assets/placement.h"
#include "commands/batch_plan.h"
#include "formats/json_writer.h"

namespace tavox {

namespace {

const char* textureFormName(TextureForm f) {
    switch (f) {
        case TextureForm::Png: return "png";
        case TextureForm::Dds: return "dds";
        case TextureForm::Both: return "both";
    }
    return "";
}

}  // namespace

bool writeManifestJson(const BatchPlan& plan, const std::vector<BlockOutcome>& outcomes, const BatchOptions& options,
                       bool complete, const TextSink& sink) {
    JsonWriter j(JsonStrings::ByteExact);
    j.beginObject();
    j.member("complete", complete);
    j.key("options");
    j.beginObject();
    j.member("byteOrder", byteOrderName(options.mode));
    j.member("autoByteOrder", options.autoByteOrder);
    j.member("models", std::string(formOf(options.models).name));
    j.member("textures", textureFormName(options.textures));
    j.member("smd", options.smd);
    j.key("filters");
    j.beginArray();
    for (const std::string& f : options.filters) j.string(f);
    j.endArray();
    j.endObject();

    j.key("sources");
    j.beginArray();
    for (const BatchSource& s : plan.sources) {
        j.beginObject();
        j.member("path", s.path);
        j.member("folder", s.folder);
        j.member("compressed", s.compressed);
        j.member("listed", s.listed);
        j.member("truncated", s.truncated);
        j.member("absolutePath", s.absolutePath);
        j.member("sha256", s.sha256);
        // The stored message has no path, so it is added here: "Unable to open" becomes "Unable to
        // open: " and the source's path.
        if (!s.message.empty()) j.member("message", s.message + ": " + s.path);
        j.member("byteOrder", byteOrderName(s.mode));
        // The order found is written beside the order used for reading, as the two can differ;
        // without the automatic check there is nothing to show.
        if (s.orderChecked) j.member("byteOrderFound", byteOrderName(s.found));
        j.endObject();
    }
    j.endArray();

    // plan.jobs holds indices into plan.blocks. The flags spare a search of that list for each
    // block.
    std::vector<bool> isJob(plan.blocks.size(), false);
    for (size_t k : plan.jobs) isJob[k] = true;
    j.key("blocks");
    j.beginArray();
    for (size_t i = 0; i < plan.blocks.size(); ++i) {
        const PlannedBlock& p = plan.blocks[i];
        const AssetBlock& b = *p.block;
        j.beginObject();
        j.member("source", plan.sources[p.source].path);
        j.member("number", p.number);
        j.member("treePath", p.treePath);
        j.member("type", b.typeTag);
        j.member("name", b.name);
        j.member("offset", b.offset);
        j.member("size", b.size);
        j.member("action", batchActionName(p.action));
        // p.within is an index over the blocks of all sources, while the manifest shows numbers
        // that start again at 0 in each source. With five blocks in the first source, index 7 is
        // number 2 of the second.
        if (p.within >= 0) j.member("within", plan.blocks[static_cast<size_t>(p.within)].number);
        // A block inside an exported one carries that block's name in the plan, which would read
        // here as an output of its own.
        if (!p.name.empty() && p.action != BatchAction::Within) {
            j.member("outputName", p.name);
            j.member("renamed", p.name != b.name);
        }
        if (!p.outputs.empty()) {
            const BlockOutcome& o = outcomes[i];
            j.key("files");
            j.beginArray();
            for (const std::string& f : o.files) j.string(f);
            j.endArray();
            j.key("sha256");
            j.beginArray();
            for (const std::string& h : o.sha256) j.string(h);
            j.endArray();
            // Tested before the status, because the run gives no outcome to a block outside
            // plan.jobs.
            if (!isJob[i])
                j.member("status", "filtered out");
            else if (o.status == BlockOutcome::Status::Ok)
                j.member("status", o.suspect.empty() ? "ok" : "suspect");
            else if (o.status == BlockOutcome::Status::Failed)
                j.member("status", "failed");
            else
                j.member("status", "not done");
            if (o.status == BlockOutcome::Status::Failed) j.member("message", o.message);
            if (o.status == BlockOutcome::Status::Ok && !o.suspect.empty()) j.member("message", o.suspect);
        }
        j.endObject();
        // The text goes out block by block: its size grows with the number of blocks.
        if (j.text().size() >= (16u << 10) && !sink(j.take())) return false;
    }
    j.endArray();
    j.endObject();
    // The rest since the last piece went out, or the whole text when it never reached 16384 bytes
    // (16 << 10).
    std::string text = j.take();
    text += '\n';
    return sink(text);
}

std::string writeManifest(const std::string& outputDir, const WorkFolder& work, const BatchPlan& plan,
                          const std::vector<BlockOutcome>& outcomes, const BatchOptions& options, bool complete) {
    const std::string temporary = work.path() + "/" + kManifestName;
    const std::string target = joinPath(outputDir, kManifestName);
    {
        // The inner scope ends the output file's life before the file is moved.
        OutputFile out;
        if (!out.create(temporary, target)) {
            std::remove(temporary.c_str());
            return std::string(kUnableToCreate) + ": " + target;
        }
        const bool ok = writeManifestJson(plan, outcomes, options, complete,
                                          [&](std::string_view piece) { return out.write(piece.data(), piece.size()); });
        // close() stands first so that it runs even when a write was refused, and the file is
        // closed before it is removed.
        if (!out.close() || !ok) {
            std::remove(temporary.c_str());
            return std::string(kUnableToWrite) + ": " + target;
        }
    }
    std::vector<std::string> moved;
    PlacementError error;
    if (!moveUnder(outputDir, {{temporary, kManifestName}}, moved, error)) {
        std::remove(temporary.c_str());
        return error.message + ": " + target;
    }
    return {};
}

}  // namespace tavox
