/*
 * Builds starting inputs for the fuzz targets with the project's own writers and stores them as
 * files, one directory per target. The helpers make small meshes, shaders, textures, pictures and
 * containers in memory; writeSeedCorpora gives each result the framing its target expects, such as
 * a leading mode byte or a removed magic, and hands it to put. sampleFiles returns whole files
 * instead: it has the demo set written to a scratch directory, reads it back and adds containers
 * built here. A seed's framing has to change together with the harness that unpacks it.
 */
#include "fuzz/corpus.h"

#include "fuzz/gltf_input.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "cli/demo.h"
#include "formats/png_writer.h"
#include "model/obj_export.h"
#include "model/emg.h"
#include "support/shader_samples.h"
#include "support/writer_helpers.h"
#include "writers/anim_samples.h"
#include "writers/bcm_writer.h"
#include "writers/containers.h"
#include "writers/dds_writers.h"
#include "writers/model_writers.h"
#include "writers/shader_writer.h"

namespace tavox::fuzzing {

using namespace writers;
namespace fs = std::filesystem;

namespace {

// Keeps the two byte orders of one seed apart in the same directory, as in "little-64" and
// "big-64".
std::string prefix(EndianMode mode) { return mode == EndianMode::Big ? "big-" : "little-"; }

// The seeds of the targets that take the byte order from their first byte.
Bytes withMode(EndianMode mode, const Bytes& data, uint8_t flags = 0) {
    Bytes out(data.size() + 1);
    // Bit 0 is the byte order, which the harnesses test with data[0] & 1, so flags must leave that
    // bit alone. Flag 2 on a big-endian seed gives 3.
    out[0] = static_cast<uint8_t>((mode == EndianMode::Big ? 1 : 0) | flags);
    std::copy(data.begin(), data.end(), out.begin() + 1);
    return out;
}

// A small mesh of each vertex format, strips or lists, with texture sets
// and a bone table.
EmgDesc seedMesh(uint16_t vertexSize, bool strips) {
    EmgDesc desc;
    desc.vertexSize = vertexSize;
    desc.strips = strips;
    // Only these three sizes are described vertex by vertex. Another size gets five vertices of
    // raw filler, so size 20 makes 100 bytes of 0x3F.
    if (vertexSize == 64 || vertexSize == 40 || vertexSize == 32) {
        for (int i = 0; i < 5; ++i) {
            EmgVertexDesc v;
            v.position = {static_cast<float>(i), 0.5f * i, -0.25f * i};
            v.blendIndices = {0, 1, 0, 0};
            desc.vertices.push_back(v);
        }
    } else {
        desc.opaqueCount = 5;
        desc.opaqueVertices.assign(size_t{5} * vertexSize, 0x3F);
    }
    desc.textureSets = {{}, {1}, {1, 2, 3}};
    // Both readings of these six indices give the triangles 0 1 2 and 2 3 4, apart from winding:
    // as a list directly, as a strip with two degenerate triangles between them from the repeated
    // 2. The indices stay below the five vertices made above in either branch.
    desc.submeshes.push_back({"a", 1, {0, 1, 2, 2, 3, 4}, {0, 1}, {}});
    desc.submeshes.push_back({"second", 2, {4, 3, 2}, {}, {}});
    return desc;
}

// A shader of each kind the checker tells apart, a program of every shader
// version for the disassembler, random programs and a constant table's data.
std::vector<Bytes> shaderSeeds() {
    std::vector<Bytes> out;
    for (ShaderFlaw flaw : {ShaderFlaw::None, ShaderFlaw::NoEndToken, ShaderFlaw::VertexShaderVersion, ShaderFlaw::Version20,
                            ShaderFlaw::TruncatedInstruction, ShaderFlaw::ParameterToken}) {
        PixelShaderOptions o;
        o.flaw = flaw;
        // Only the flawless shader gets bytes after its end, so that the flawed ones differ from
        // it by their flaw and not by a tail as well.
        o.trailingBytes = flaw == ShaderFlaw::None ? 6 : 0;
        out.push_back(writePixelShader(o));
    }
    for (ShaderSample sample : kShaderSamples) out.push_back(writeShaderTokens(shaderSampleTokens(sample)));
    for (RandomShaderVersion version : kRandomShaderVersions) out.push_back(writeShaderTokens(randomShaderTokens(version, 1, 12)));
    ShaderConstantTable table;
    table.creator = "seed";
    table.target = "ps_3_0";
    ShaderConstant tint;
    tint.name = "tint";
    tint.registerCount = 1;
    tint.hasType = true;
    tint.typeClass = ConstantClass::Vector;
    tint.columns = 4;
    table.constants = {tint};
    const std::vector<uint32_t> words = constantTableWords(table, kPixelShader30);
    // The first word is left off because fuzz_shader passes its input to readConstantTable from
    // the first byte on, as a table's data.
    out.push_back(writeShaderTokens(std::vector<uint32_t>(words.begin() + 1, words.end())));
    return out;
}

// Textures of every pixel format, with mip chains, a cube map and the
// header variants of older tools.
std::vector<Bytes> ddsSeeds() {
    // The factors keep each gradient inside its own byte: the largest x, 7, gives 0xD9 in bits 16
    // to 23 and the largest y, 3, gives 0xBD in bits 8 to 15, so nothing carries into the alpha
    // above.
    const RgbaImage image = makeImage(8, 4, [](uint32_t x, uint32_t y) { return 0xFF000000u | x * 0x1F0000u | y * 0x3F00u | 0x40u; });
    std::vector<Bytes> out;
    // Walks the enum by number, which relies on its values running from 0 to A8 without holes. A
    // format placed after A8 would get no seed until this bound moves.
    for (int f = 0; f <= static_cast<int>(dds::Format::A8); ++f) {
        const auto format = static_cast<dds::Format>(f);
        // The last argument alternates between 0 and 1, so both cases are seeded without writing
        // each format twice.
        out.push_back(writeDdsImage(format, image, f % 2 == 0 ? 0 : 1));
    }
    const RgbaImage face = makeImage(4, 4, [](uint32_t x, uint32_t y) { return (x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u; });
    out.push_back(writeDdsCube(dds::Format::BC1, std::vector<RgbaImage>(6, face), 0));
    DdsHeaderOptions legacy;
    legacy.format = dds::Format::BC3;
    legacy.width = 8;
    legacy.height = 8;
    legacy.mipCount = 2;
    legacy.mipCountFlag = false;
    legacy.fourCCFlag = false;
    // The header gives a mip count of 2 with the flag for it clear, and the data of a single level
    // follows.
    out.push_back(writeDds(legacy, {encodeLevel(dds::Format::BC3, makeImage(8, 8, [](uint32_t, uint32_t) { return 0x80FF8040u; }))}));
    DdsHeaderOptions dx10;
    dx10.format = dds::Format::BC5;
    dx10.width = 4;
    dx10.height = 4;
    dx10.dxgiFormat = 83;
    out.push_back(writeDds(dx10, {encodeLevel(dds::Format::BC5, face)}));
    return out;
}

// One container holding a block of every kind the tree and the views know.
Bytes everyKind(EndianMode mode) {
    std::vector<Bytes> parts;
    // The 64-byte part is made of strips and the 40-byte one of lists, so one model shows both
    // index forms.
    for (uint16_t size : {64, 40}) parts.push_back(writeEmg(mode, seedMesh(size, size == 64)));
    Bytes emo = writeEmo(mode, parts, writeSkeletonSection(mode, dancerModelSkeleton()));
    Bytes emm = writeEmm(mode, {{"skin", {{"Gloss_W", {0, 0, 0x80, 0x3F}}, {"Colour", {1, 2, 3, 4, 5, 6, 7, 8}}}}});
    BcmDesc bcm;
    bcm.tables[0].push_back({"Hadoken", {{0, 1, 4}, {0, 2, 16, 0, 0, 1}}, std::nullopt});
    bcm.tables[1].push_back({"Jab", {}, std::nullopt});
    bcm.tables[2].push_back({"Super", {}, std::nullopt});
    // The entries reach the tree in different ways: meshes both inside a model and loose, a
    // container within the container so that the listing has to descend, and a last block that is
    // only a magic and four zero bytes, stored without a name.
    return writeEmb(mode, {{writeDdsSolid(4, 4, 0xFF808080), "grey.dds"},
                           {emo, "body.obj.emo"},
                           {writeEmg(mode, seedMesh(32, false)), "loose.emg"},
                           {emm, "body.emm"},
                           {writeDancerEma(mode), "body.obj.ema"},
                           {writeBcm(mode, bcm), "moves.bcm"},
                           {writePixelShader(), "lit.pso"},
                           {writeShaderTokens(shaderSampleTokens(ShaderSample::Pixel30)), "sample.pso"},
                           {writeEmb(mode, {{writeDdsSolid(2, 2, 0xFF0000FF), "inner.dds"}}), "inner.emb"},
                           {Bytes{'#', 'B', 'C', 'X', 0, 0, 0, 0}, std::nullopt}});
}

// Creates the directory on each call, so the first seed of a target needs no preparation. Names
// must differ within a target, since two seeds of one name would share a path.
void put(const fs::path& dir, const std::string& name, const Bytes& data) {
    fs::create_directories(dir);
    writeFile((dir / name).string(), data);
}

}  // namespace

// The result holds the little-endian files first, then the big-endian ones. Within each half the
// demo files come in name order, followed by the two containers made here, whose names must not
// occur in the demo set.
std::vector<SampleFile> sampleFiles() {
    std::vector<SampleFile> files;
    // The demo files are written to a scratch directory and read back.
    const fs::path scratch = fs::temp_directory_path() / ("tavox-samples-" + std::to_string(getpid()));
    // The process id in the directory's name keeps processes that run at the same time from
    // reading or removing each other's files.
    writeDemoFiles(scratch.string());
    for (EndianMode mode : {EndianMode::Little, EndianMode::Big}) {
        const fs::path dir = mode == EndianMode::Big ? scratch / "console" : scratch;
        std::map<std::string, Bytes> sorted;  // a stable order
        // The iterator does not descend and gives its entries in no specified order. In the
        // little-endian pass the "console" directory is itself an entry here, and the test for
        // regular files skips it.
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.is_regular_file()) sorted[entry.path().filename().string()] = readFile(entry.path().string());
        for (auto& [name, bytes] : sorted) files.push_back({name, mode, std::move(bytes)});
        files.push_back({"every_kind.emb", mode, everyKind(mode)});
        files.push_back({"unnamed.emb", mode, writeEmb(mode, {{writeDdsSolid(4, 4, 0xFF808080), std::nullopt}}, {16, 16, false})});
    }
    std::error_code ec;
    // The contents are already in memory, so a failed removal loses nothing; the error_code
    // overload reports it without throwing and the result is still returned.
    fs::remove_all(scratch, ec);
    return files;
}

namespace {

// PNG pictures of every colour type libpng's simple writer makes (grey,
// grey and alpha, RGB, RGBA, 8 and 16 bits, palettes of 2 to 256 colours
// with and without transparency), and our own export's.
std::vector<Bytes> pngSeeds() {
    std::vector<Bytes> out;
    // 13 by 7 is odd both ways, so at fewer than 8 bits a pixel the rows end within a byte. Alpha
    // is 0x40 where x + y divides by 3 and 0xFF elsewhere, which gives the formats with alpha
    // something to keep.
    const RgbaImage image = makeImage(13, 7, [](uint32_t x, uint32_t y) {
        return ((x + y) % 3 ? 0xFF000000u : 0x40000000u) | (x * 19 % 256) << 16 | (y * 37 % 256) << 8 | (x * y % 256);
    });
    out.push_back(encodePng(image.width, image.height, image.pixels.data(), image.pixels.size()));
    // Appends one picture written by libpng, or nothing if libpng refuses it; in that case the
    // later pictures move down a number, as the seeds are named by position.
    const auto write = [&](png_uint_32 format, const void* pixels, const void* colourMap, int colours) {
        png_image p{};
        p.version = PNG_IMAGE_VERSION;
        p.width = image.width;
        p.height = image.height;
        p.format = format;
        p.colormap_entries = static_cast<png_uint_32>(colours);
        png_alloc_size_t size = 0;
        // With a null buffer libpng only works out the size needed and stores it in size; the
        // second call then writes into a buffer of that size. The zero before pixels keeps 16-bit
        // samples from being reduced to 8, and the one after it means tightly packed rows.
        if (!png_image_write_to_memory(&p, nullptr, &size, 0, pixels, 0, colourMap)) return;
        Bytes png(size);
        if (png_image_write_to_memory(&p, png.data(), &size, 0, pixels, 0, colourMap)) out.push_back(png);
    };
    // 8-bit samples as they are; 16-bit ones are written as linear light.
    for (png_uint_32 format : {png_uint_32{PNG_FORMAT_GRAY}, png_uint_32{PNG_FORMAT_GA}, png_uint_32{PNG_FORMAT_RGB},
                               png_uint_32{PNG_FORMAT_RGBA}}) {
        const size_t channels = PNG_IMAGE_SAMPLE_CHANNELS(format);
        Bytes samples;
        std::vector<uint16_t> wide;
        for (size_t i = 0; i < image.pixels.size(); i += 4)
            for (size_t c = 0; c < channels; ++c) {
                // The second channel of grey and alpha is the picture's alpha, at byte 3, while
                // RGB and RGBA take byte c as it stands. Grey itself is simply byte 0.
                const uint8_t v = image.pixels[i + (channels < 3 && c == 1 ? 3 : c)];
                samples.push_back(v);
                // Multiplying by 257 repeats the byte in both halves, so 0x40 becomes 0x4040 and
                // 255 becomes 65535, the full 16-bit range.
                wide.push_back(static_cast<uint16_t>(v * 257));
            }
        write(format, samples.data(), nullptr, 0);
        write(format | PNG_FORMAT_FLAG_LINEAR, wide.data(), nullptr, 0);
    }
    // These sizes need indices of 1, 2, 4 and 8 bits, the depths a PNG palette picture can have.
    for (int colours : {2, 4, 16, 256})
        for (bool clear : {false, true}) {
            Bytes map;
            // The first component is spread over the whole range: four colours give 0, 85, 170 and
            // 255. The divisor needs at least two colours. With clear set, the odd entries become
            // half transparent.
            for (int k = 0; k < colours; ++k)
                map.insert(map.end(), {static_cast<uint8_t>(k * 255 / (colours - 1)), static_cast<uint8_t>(k * 7),
                                       static_cast<uint8_t>(255 - k), static_cast<uint8_t>(clear && k % 2 ? 0x80 : 0xFF)});
            Bytes indices;
            // One index per pixel, counting up and wrapping at the palette's size so that none
            // points past it. The 91 pixels reach only entries 0 to 90 of the 256-colour palette.
            for (size_t i = 0; i < image.pixels.size(); i += 4) indices.push_back(static_cast<uint8_t>((i / 4) % static_cast<size_t>(colours)));
            write(PNG_FORMAT_RGBA_COLORMAP, indices.data(), map.data(), colours);
        }
    return out;
}

}  // namespace

void writeSeedCorpora(const std::string& dirName) {
    // The name is taken as UTF-8 whatever the platform's own encoding is.
    const fs::path root = fs::u8path(dirName);
    // Whole files: the tree fuzzer lists each in both byte orders.
    for (const SampleFile& f : sampleFiles()) put(root / "fuzz_tree", prefix(f.mode) + f.name, f.bytes);

    for (EndianMode mode : {EndianMode::Little, EndianMode::Big}) {
        const std::string m = prefix(mode);
        // Later seeds pick from this list by position: 0 is the 64-byte mesh, 1 the 40-byte one, 2
        // the 32-byte one and 3 the 20-byte one with raw vertices. Changing the sizes below
        // changes what those seeds hold.
        std::vector<Bytes> parts;
        for (uint16_t size : {64, 40, 32, 20}) {
            parts.push_back(writeEmg(mode, seedMesh(size, size != 40)));
            put(root / "fuzz_emg", m + std::to_string(size), withMode(mode, parts.back()));
        }
        // Flag 2 sets the bit that fuzz_emg passes to readEmg as its last argument, the one
        // fuzz_emo sets to read visible parts.
        put(root / "fuzz_emg", m + "visible-only", withMode(mode, parts[0], 2));
        put(root / "fuzz_emo", m + "parts", withMode(mode, writeEmo(mode, parts)));
        put(root / "fuzz_emo", m + "dancer",
            withMode(mode, writeEmo(mode, {parts[1]}, writeSkeletonSection(mode, dancerModelSkeleton()))));
        put(root / "fuzz_emo", m + "dancer-ik",
            withMode(mode, writeEmo(mode, {parts[2]}, writeSkeletonSection(mode, dancerAnimationSkeleton(mode)))));
        put(root / "fuzz_anim", m + "dancer", withMode(mode, writeDancerEma(mode)));
        const Bytes dancer = writeEmo(mode, {parts[0], parts[1]}, writeSkeletonSection(mode, dancerModelSkeleton()));
        for (bool separate : {false, true}) {
            const std::string form = separate ? "gltf-" : "glb-";
            put(root / "fuzz_gltf", m + form + "dancer", gltfInput(mode, separate, dancer, writeDancerEma(mode)));
            put(root / "fuzz_gltf", m + form + "parts", gltfInput(mode, separate, writeEmo(mode, parts), {}));
        }
        // A bare mesh instead of a model, for the branch of exportGltfInput that looks for the
        // "#EMG" magic.
        put(root / "fuzz_gltf", m + "mesh", gltfInput(mode, false, parts[2], {}));
        // The import seeds come from a target model that is little-endian whatever the mode, so
        // they are written once and carry no byte order in their names.
        if (mode == EndianMode::Little)
            for (bool separate : {false, true})
                put(root / "fuzz_gltf_import", separate ? "gltf" : "glb", gltfImportSeed(separate));
        // The empty model gives a length of 0, so everything after the header is read as the
        // animation block.
        put(root / "fuzz_gltf", m + "animations", gltfInput(mode, false, {}, writeDancerEma(mode)));
        put(root / "fuzz_bcm", m + "sample", withMode(mode, writeBcm(mode, sampleBcm())));
    }

    const std::vector<Bytes> dds = ddsSeeds();
    for (size_t i = 0; i < dds.size(); ++i) put(root / "fuzz_dds", "dds-" + std::to_string(i), dds[i]);
    const std::vector<Bytes> pngs = pngSeeds();
    for (size_t i = 0; i < pngs.size(); ++i) put(root / "fuzz_png", "png-" + std::to_string(i), pngs[i]);
    const std::vector<Bytes> shaders = shaderSeeds();
    for (size_t i = 0; i < shaders.size(); ++i) put(root / "fuzz_shader", "shader-" + std::to_string(i), shaders[i]);

    // A batch export's manifest, as `tavox import` reads it.
    const std::string hash(64, 'a');
    // The block names its source by the path given under "sources" and lists one hash for its one
    // file; fuzz_manifest aborts on a manifest that reads with those counts unequal. The
    // stand-alone hash has 64 characters, the length of a SHA-256 in hexadecimal.
    const std::string manifest =
        R"({"complete":true,"options":{"byteOrder":"little","models":"glb","textures":"png","smd":false,"filters":[]},)"
        R"("sources":[{"path":"game/t.emb","folder":"game/t.emb","compressed":false,"listed":true,"truncated":false,)"
        R"("absolutePath":"/g/game/t.emb","sha256":")" + hash + R"("}],"blocks":[{"source":"game/t.emb","number":0,)"
        R"("treePath":"game/t.emb","type":"File","name":"t.emb","offset":0,"size":96,"action":"folder"},)"
        R"({"source":"game/t.emb","number":2,"treePath":"game/t.emb/t.dds","type":"DDS","name":"t.dds","offset":64,)"
        R"("size":32,"action":"texture","outputName":"t.dds","renamed":false,"files":["game/t.emb/t.png"],)"
        R"("sha256":[")" + hash + R"("],"status":"ok"}]})";
    put(root / "fuzz_manifest", "manifest", Bytes(manifest.begin(), manifest.end()));

    Bytes plain = writeEmb(EndianMode::Little, {{writeDdsSolid(8, 8, 0xFF102030), "t.dds"}});
    for (size_t junk : {0, 3}) {
        Bytes emz = writeEmz(plain, junk);
        // The harness writes the four bytes "#EMZ" itself, so the seed starts after them; left in,
        // they would be taken for the start of the file's content.
        put(root / "fuzz_emz", "emz-" + std::to_string(junk), Bytes(emz.begin() + 4, emz.end()));
    }

    // OBJ text as the export writes it.
    EmgMesh mesh;
    const Bytes emg = writeEmg(EndianMode::Little, seedMesh(64, false));
    InputStream in;
    in.openMemory(emg.data(), emg.size());
    if (mesh.readEmg(EndianMode::Little, in, 0, false)) {
        std::string text;
        const ObjSink sink = [&](const char* p, size_t n) {
            text.append(p, n);
            return true;
        };
        writeObjVertices(sink, mesh);
        // OBJ counts its elements from 1, hence the three ones.
        writeObjFaces(sink, mesh, ObjNumbering{1, 1, 1});
        put(root / "fuzz_obj", "exported.obj", Bytes(text.begin(), text.end()));
    }
    // Covers forms that a mesh export need not produce together: negative numbers, a space before
    // the line end, blank lines, and a face that names the same single vertex three times.
    const std::string text = "v 1.000000 -2.500000 0.000100 \n\nvt 0.5 -0.25 \n\nvn 0 0 1 \ng a\nf 1/1/1 1/1/1 1/1/1 \n";
    put(root / "fuzz_obj", "hand.obj", Bytes(text.begin(), text.end()));
}

}  // namespace tavox::fuzzing
