/*
 * Prints a skeleton as SMD text in two passes over the same ordered bone map, first names and
 * parents, then one pose line per bone, so both sections list the same bones in the same order.
 */
#include "anim/smd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "anim/skeleton.h"
#include "assets/edits.h"

namespace tavox {

namespace {

void put(OutputFile& out, const char* text) { out.write(text, std::char_traits<char>::length(text)); }

}  // namespace

void writeSmd(EndianMode mode, OutputFile& out, const AssetBlock& block) {
    put(out, "version 1\nnodes\n");
    ModelSkeleton skeleton;
    if (!skeleton.readEmoModel(mode, block.path, block.offset)) throw SMD::Exception(block.path, kUnableToReadEmo);

    std::string line;
    char buffer[256];
    for (const auto& [index, bone] : skeleton.bones) {
        auto name = skeleton.names.find(index);
        line = std::to_string(index) + " \"" + (name != skeleton.names.end() ? name->second : std::string()) + "\" ";
        // SMD marks a bone without a parent with -1, so the unsigned kNoBone must not be printed
        // as 65535.
        line += bone.parent == kNoBone ? std::string("-1") : std::to_string(bone.parent);
        line += '\n';
        out.write(line);
    }
    put(out, "end\nskeleton\ntime 0\n");
    for (const auto& [index, bone] : skeleton.bones) {
        // Row 3 holds the translation: a bone at (1, 2, 3) is written at (-1, 3, 2).
        const auto& m = bone.bindMatrix.m;
        // The model's x is negated and its y and z swapped.
        const float px = -m[3][0], py = m[3][2], pz = m[3][1];
        const float rx = std::atan2(-m[2][1], m[1][1]);
        // Rounding can put _12 just outside [-1, 1], where asin has no value.
        const float ry = std::asin(std::clamp(m[0][1], -1.0f, 1.0f));
        // The angles are in radians. A quarter turn about the model's z has m[0][1] = 1 and prints
        // 1.570796 as the second angle, because the model's z became y.
        const float rz = -std::atan2(-m[0][2], m[0][0]);
        std::snprintf(buffer, sizeof buffer, "%u  %f %f %f %f %f %f\n", static_cast<unsigned>(index),
                      static_cast<double>(px), static_cast<double>(py), static_cast<double>(pz),
                      static_cast<double>(rx), static_cast<double>(ry), static_cast<double>(rz));
        put(out, buffer);
    }
    put(out, "end\ntriangles\n");
    put(out, "end\n");
}

}  // namespace tavox
