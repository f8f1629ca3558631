#include "support/hostile_files.h"

#include <algorithm>
#include <string>

#include "formats/shader_ctab.h"
#include "formats/shader_isa.h"
#include "writers/dds_writers.h"

namespace tavox::writers::hostile {

namespace {

size_t clampCount(size_t n) { return std::min<size_t>(n, 0xFFFF); }

// An EMG block at `at` whose submesh table lists `count` submeshes that all
// point at one submesh record; its name is a long run of letters.
void sharedSubmeshMesh(ByteWriter& w, size_t at, size_t count, uint16_t indexCount) {
    w.padTo(at);
    w.magic("#EMG");
    w.u16(0);
    w.u16(1);
    w.padTo(at + 16);
    const size_t table = 96;
    const size_t submesh = table + 4 * count;
    // The mesh header (offsets from at + 16).
    w.u16(0);
    w.u16(0);
    w.u16(0);  // no texture sets
    w.u16(0);
    w.u32(0);
    w.u32(0);
    w.u16(0);   // no vertices
    w.u16(32);
    w.u32(0);
    w.u16(0);
    w.u16(static_cast<uint16_t>(count));
    w.u32(static_cast<uint32_t>(table - 16));
    w.padTo(at + table);
    for (size_t i = 0; i < count; ++i) w.u32(static_cast<uint32_t>(submesh - 16));
    for (int i = 0; i < 4; ++i) w.f32(0);
    w.u16(0);
    w.u16(indexCount);
    w.u16(0);
    w.fixedString(std::string(32, 'n'), 32);
    w.pad(size_t{2} * indexCount);
}

}  // namespace

// EMB containers nested as deep as the tree goes, each with an entry table
// that runs to the end of the file: entry 0 of each points at the next.
Bytes nestedContainers(EndianMode mode, size_t size) {
    ByteWriter w(mode);
    constexpr size_t kStep = 48;
    for (size_t level = 0; level < 70; ++level) {
        const size_t at = level * kStep;
        w.padTo(at);
        w.magic("#EMB");
        w.u16(0);
        w.u16(16);  // the table right after the header
        w.u32(0);
        w.u32(static_cast<uint32_t>((size - at - 16) / 8));
        w.u32(static_cast<uint32_t>(kStep - 16));  // entry 0: the next container
        w.u32(64);
    }
    w.padTo(size);
    return w.take();
}

// A container whose entries all point at one mesh with as many submeshes
// (and so names in its caption) as fit.
Bytes meshListedOverAndOver(EndianMode mode, size_t size) {
    ByteWriter w(mode);
    const size_t entries = size / 4 / 8;
    const size_t mesh = 32 + 8 * entries + 64;
    w.magic("#EMB");
    w.u16(0);
    w.u16(32);
    w.u32(0);
    w.u32(static_cast<uint32_t>(entries));
    w.padTo(32);
    for (size_t i = 0; i < entries; ++i) {
        w.u32(static_cast<uint32_t>(mesh - (32 + 8 * i)));
        w.u32(64);
    }
    w.u32(0);  // no names
    sharedSubmeshMesh(w, mesh, clampCount((size - mesh - 200) / 4), 0);
    w.padTo(size);
    return w.take();
}

// A model whose part table points every part at one mesh with many names.
Bytes modelOfOneSharedPart(EndianMode mode, size_t size) {
    ByteWriter w(mode);
    const size_t parts = clampCount(size / 2 / 4);
    const size_t mesh = 48 + 4 * parts + 16;
    w.magic("#EMO");
    w.u16(0);
    w.u16(32);
    w.padTo(32);
    w.u16(static_cast<uint16_t>(parts));
    w.padTo(40);
    for (size_t i = 0; i < parts; ++i) w.u32(static_cast<uint32_t>(mesh - 48));
    sharedSubmeshMesh(w, mesh, clampCount((size - mesh - 200) / 4), 0);
    w.padTo(size);
    return w.take();
}

// Materials that all start at one material whose values run to the end.
Bytes materialsSharingValues(EndianMode mode, size_t size) {
    ByteWriter w(mode);
    const size_t count = clampCount(size / 4 / 4);
    const size_t material = 16 + 4 + 4 * count;
    w.magic("#EMM");
    w.u16(0);
    w.u16(16);
    w.padTo(16);
    w.u16(static_cast<uint16_t>(count));
    w.u16(0);
    for (size_t i = 0; i < count; ++i) w.u32(static_cast<uint32_t>(material - 16));
    w.fixedString("shared", 32);
    while (w.size() + 40 <= size) {
        w.fixedString("Value", 32);
        w.pad(8, 0x11);
    }
    w.padTo(size);
    return w.take();
}

// A mesh whose submeshes all share one index array as long as fits.
Bytes meshWithSharedArrays(EndianMode mode, size_t size) {
    ByteWriter w(mode);
    const auto indices = static_cast<uint16_t>(clampCount((size - 200) / 4));
    sharedSubmeshMesh(w, 0, clampCount((size - 200 - 2 * size_t{indices}) / 4), indices);
    w.padTo(size);
    return w.take();
}

// A model skeleton whose bones all name one long run of letters.
Bytes skeletonSharingOneName(EndianMode mode, size_t size) {
    ByteWriter w(mode);
    const size_t bones = clampCount((size - 600) / 84);
    const size_t s = 48;
    w.magic("#EMO");
    w.u16(0);
    w.u16(32);
    w.padTo(16);
    w.u32(static_cast<uint32_t>(s));
    w.padTo(32);
    w.u16(0);  // no parts
    w.padTo(s);
    const size_t boneTable = 48, nameTable = boneTable + 80 * bones, name = nameTable + 4 * bones;
    w.u16(static_cast<uint16_t>(bones));
    w.u16(0);
    w.u16(0);
    w.u16(0);
    w.u32(static_cast<uint32_t>(boneTable));
    w.u32(static_cast<uint32_t>(nameTable));
    w.padTo(s + boneTable);
    for (size_t b = 0; b < bones; ++b) {
        w.u16(static_cast<uint16_t>(b == 0 ? 0xFFFF : b - 1));  // a chain
        w.pad(10);
        w.f32(1);
        for (int k = 0; k < 16; ++k) w.f32(k % 5 == 0 ? 1.0f : 0.0f);
    }
    for (size_t b = 0; b < bones; ++b) w.u32(static_cast<uint32_t>(name));
    w.pad(500, 'b');
    w.padTo(size);
    return w.take();
}

// An EMA block whose animations all point at one animation, whose tracks
// all point at one track with as many keys as fit, and whose name is as
// long as a counted string goes.
Bytes animationsSharingEverything(EndianMode mode, size_t size) {
    ByteWriter w(mode);
    const size_t animations = clampCount(size / 16);
    const size_t a = 32 + 4 * animations;
    const size_t tracks = clampCount(size / 16);
    const size_t track = 20 + 4 * tracks;                       // from a
    const size_t keys = clampCount(size / 16);
    const size_t name = track + 8 + 6 * keys;                   // from a
    const size_t values = name + 10 + 256;                      // from a
    w.magic("#EMA");
    w.u16(0);
    w.u16(32);
    w.u32(0);
    w.u32(0);  // no skeleton
    w.u16(static_cast<uint16_t>(animations));
    w.padTo(32);
    for (size_t i = 0; i < animations; ++i) w.u32(static_cast<uint32_t>(a));
    w.u16(100);
    w.u16(static_cast<uint16_t>(tracks));
    w.u32(static_cast<uint32_t>((size - a - values) / 4));
    w.u32(0);
    w.u32(static_cast<uint32_t>(name));
    w.u32(static_cast<uint32_t>(values));
    for (size_t i = 0; i < tracks; ++i) w.u32(static_cast<uint32_t>(track));
    w.u16(0);
    w.u8(1);
    w.u8(0x60);  // x axis, wide times and indices
    w.u16(static_cast<uint16_t>(keys));
    w.u16(0);
    for (size_t k = 0; k < keys; ++k) w.u16(static_cast<uint16_t>(k));
    for (size_t k = 0; k < keys; ++k) w.u32(static_cast<uint32_t>(k) | 0x40000000u);
    w.padTo(a + name + 10);
    w.u8(255);
    w.pad(255, 'w');
    w.padTo(size);
    return w.take();
}

// Three move tables whose names all point at one long name.
Bytes movesSharingOneName(EndianMode mode, size_t size) {
    ByteWriter w(mode);
    const size_t moves = clampCount((size - 400) / 4 / 2);
    const size_t names = 48, records = names + 4 * moves, name = 40;
    w.magic("#BCM");
    w.u16(0);
    w.u16(0);
    w.u16(0);
    for (int t = 0; t < 3; ++t) w.u16(static_cast<uint16_t>(moves));
    w.u32(0);
    w.u32(0);
    w.u32(static_cast<uint32_t>(records));
    for (int t = 0; t < 3; ++t) {
        w.u32(static_cast<uint32_t>(names));
        w.u32(0);
    }
    for (size_t m = 0; m < moves; ++m) w.u32(static_cast<uint32_t>(name));
    while (w.size() + 196 <= size) {
        w.pad(192, 4);
        w.u32(16);
    }
    w.padTo(size);
    // The name: letters from byte 40 on run into the tables (no NUL for a while).
    Bytes bytes = w.take();
    std::fill(bytes.begin() + name, bytes.begin() + names, 'm');
    return bytes;
}

// One animation whose track offsets point one byte apart into a run of
// 0x21 bytes: each track there claims 0x2121 wide keys, which fit.
Bytes overlappingTracks(EndianMode mode, size_t size) {
    ByteWriter w(mode);
    const size_t run = size / 2;
    const size_t tracks = clampCount((size - run - 128) / 4);
    w.magic("#EMA");
    w.u16(0);
    w.u16(32);
    w.u32(0);
    w.u32(0);  // no skeleton
    w.u16(1);
    w.padTo(32);
    w.u32(36);  // the animation
    const size_t a = w.size();
    w.u16(100);
    w.u16(static_cast<uint16_t>(tracks));
    w.u32(0);
    w.u32(0);
    w.u32(0);
    w.u32(0);
    const size_t runAt = a + 20 + 4 * tracks;
    for (size_t i = 0; i < tracks; ++i) w.u32(static_cast<uint32_t>(runAt - a + i));
    w.pad(run, 0x21);
    w.padTo(size);
    return w.take();
}

// A table of as many moves as the header holds, their names one byte
// apart in a run of letters that ends only near the end of the file.
Bytes overlappingMoveNames(EndianMode mode, size_t size) {
    ByteWriter w(mode);
    const size_t moves = clampCount((size - 48) / 8);
    const size_t run = 48 + 4 * moves;
    w.magic("#BCM");
    w.u16(0), w.u16(0), w.u16(0);
    w.u16(0), w.u16(static_cast<uint16_t>(moves)), w.u16(0);
    w.u32(0), w.u32(0), w.u32(0), w.u32(0), w.u32(0), w.u32(48), w.u32(0), w.u32(0);
    for (size_t m = 0; m < moves; ++m) w.u32(static_cast<uint32_t>(run + m));
    w.pad(size - run - 1, 'o');
    w.padTo(size);
    return w.take();
}

// A model skeleton whose bone names lie one byte apart in one long run.
Bytes overlappingBoneNames(EndianMode mode, size_t size) {
    ByteWriter w(mode);
    const size_t bones = clampCount(size / 4 / 84);
    const size_t s = 48;
    w.magic("#EMO");
    w.u16(0);
    w.u16(32);
    w.padTo(16);
    w.u32(static_cast<uint32_t>(s));
    w.padTo(32);
    w.u16(0);  // no parts
    w.padTo(s);
    const size_t boneTable = 48, nameTable = boneTable + 80 * bones, names = nameTable + 4 * bones;
    w.u16(static_cast<uint16_t>(bones));
    w.u16(0);
    w.u16(0);
    w.u16(0);
    w.u32(static_cast<uint32_t>(boneTable));
    w.u32(static_cast<uint32_t>(nameTable));
    w.padTo(s + boneTable);
    for (size_t b = 0; b < bones; ++b) {
        w.u16(static_cast<uint16_t>(b == 0 ? 0xFFFF : b - 1));
        w.pad(10);
        w.f32(1);
        for (int k = 0; k < 16; ++k) w.f32(k % 5 == 0 ? 1.0f : 0.0f);
    }
    for (size_t b = 0; b < bones; ++b) w.u32(static_cast<uint32_t>(names + b));
    w.pad(size - s - names - 1, 'b');
    w.padTo(size);
    return w.take();
}

// A BC4 texture one block wide and as tall as fits: the largest picture per byte.
Bytes tallTexture(EndianMode, size_t size) {
    DdsHeaderOptions o;
    o.format = dds::Format::BC4;
    o.width = 4;
    o.height = static_cast<uint32_t>((size - 128) / 8 * 4);
    o.mipCount = 0;
    Bytes bytes = ddsHeader(o);
    bytes.resize(size, 0x5A);
    return bytes;
}

// A shader stream of empty comments with no end token.
Bytes endlessComments(EndianMode, size_t size) {
    ByteWriter w(EndianMode::Little);
    w.u32(kPixelShader30);
    while (w.size() + 4 <= size) w.u32(commentToken(0));
    return w.take();
}

Bytes faultsInDeepBlocks(EndianMode, size_t size) {
    ByteWriter w(EndianMode::Little);
    w.u32(kPixelShader30);
    for (int k = 0; k < 16; ++k) {  // rep aL
        w.u32(withLength(instructionToken(ShaderOp::Rep), 1));
        w.u32(sourceToken(ShaderRegister::Loop, 0));
    }
    while (w.size() + 4 <= size) w.u32(0x000000C8);  // an unknown opcode without operands
    return w.take();
}

Bytes constantsSharingOneName(EndianMode, size_t size) {
    ByteWriter w(EndianMode::Little);
    w.u32(kPixelShader30);
    constexpr size_t kMaxWords = 0x7FFF;
    constexpr uint32_t kNameLength = 1000;
    while (w.size() + 4 * 64 <= size) {
        const size_t words = std::min(kMaxWords, (size - w.size()) / 4 - 1);
        const size_t data = 4 * words - 4;  // after "CTAB"
        const uint32_t typeOffset = 28;
        const uint32_t nameOffset = typeOffset + 16;
        const uint32_t records = nameOffset + kNameLength + 1;
        const uint32_t count = data > records ? static_cast<uint32_t>((data - records) / 20) : 0;
        const size_t start = w.size();
        w.u32(commentToken(static_cast<uint32_t>(words)));
        w.magic("CTAB");
        w.u32(28);
        w.u32(nameOffset);  // creator
        w.u32(kPixelShader30);
        w.u32(count);
        w.u32(records);
        w.u32(0);
        w.u32(nameOffset);  // target
        w.u16(static_cast<uint16_t>(ConstantClass::Vector));  // a float4 vector
        w.u16(static_cast<uint16_t>(ConstantType::Float));
        w.u16(1);
        w.u16(4);
        w.u16(1);
        w.u16(0);
        w.u32(0);
        w.pad(kNameLength, 'n');
        w.u8(0);
        for (uint32_t k = 0; k < count; ++k) {
            w.u32(nameOffset);
            w.u16(static_cast<uint16_t>(ConstantRegisterSet::Float4));
            w.u16(static_cast<uint16_t>(k));
            w.u16(1);
            w.u16(0);
            w.u32(typeOffset);
            w.u32(0);
        }
        w.padTo(start + 4 + data + 4);
    }
    return w.take();
}

// OBJ text of vertex lines.
Bytes vertexLines(EndianMode, size_t size) {
    std::string text;
    while (text.size() + 40 < size) text += "v 1 2 3\nvn 0 0 1\nvt 0.5 0.5\nf 1 1 1\n";
    return Bytes(text.begin(), text.end());
}

}  // namespace tavox::writers::hostile
