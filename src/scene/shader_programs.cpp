#include "scene/shader_programs.h"

#include <string>

namespace tavox {

namespace {

// --- Pieces shared by the vertex programs -----------------------------------

#define TAVOX_VERTEX_HEADER                                                    \
    "#version 330 core\n"                                                      \
    "layout(location = 0) in vec3 position;\n"                                 \
    "layout(location = 1) in vec3 normal;\n"                                   \
    "layout(location = 2) in vec2 texCoord0;\n"                                \
    "layout(location = 3) in vec3 tangent;\n"                                  \
    "layout(location = 4) in vec4 colour0;\n"                                  \
    "layout(location = 5) in uvec4 blendIndices;\n"                            \
    "layout(location = 6) in vec3 blendWeights;\n"                             \
    "uniform mat4 worldViewProj;\n"                                            \
    "vec3 unit3(vec3 v) { float l = length(v); return l > 0.0 ? v / l : v; }\n" \
    "vec4 unit4(vec4 v) { float l = length(v); return l > 0.0 ? v / l : v; }\n" \
    "vec4 glClip(vec4 c) { return vec4(c.xy, 2.0 * c.z - c.w, c.w); }\n"

// 24 bone matrices; an index past the array reads the identity.
#define TAVOX_BONES_24                                                         \
    "uniform mat4 bones[24];\n"                                                \
    "mat4 bone(uint i) { return i < 24u ? bones[i] : mat4(1.0); }\n"

// 48 bone matrices of four rows and three columns.
#define TAVOX_BONES_48                                                         \
    "uniform mat4x3 bones[48];\n"                                              \
    "mat4x3 bone(uint i) { return i < 48u ? bones[i] : mat4x3(1.0); }\n"

// Four bones: weights w0, w1, w2 and 1 - w0 - w1 - w2.
#define TAVOX_SKIN_4                                                           \
    "void skin(out vec3 p, out vec3 n, out vec3 t) {\n"                        \
    "    float w[4] = float[4](blendWeights.x, blendWeights.y, blendWeights.z,\n" \
    "                          1.0 - blendWeights.x - blendWeights.y - blendWeights.z);\n" \
    "    p = vec3(0.0); n = vec3(0.0); t = vec3(0.0);\n"                       \
    "    for (int k = 0; k < 4; ++k) {\n"                                      \
    "        p += w[k] * vec3(bone(blendIndices[k]) * vec4(position, 1.0));\n" \
    "        n += w[k] * (mat3(bone(blendIndices[k])) * normal);\n"            \
    "        t += w[k] * (mat3(bone(blendIndices[k])) * tangent);\n"           \
    "    }\n"                                                                  \
    "}\n"

// Two bones: weights w0 and 1 - w0.
#define TAVOX_SKIN_2                                                           \
    "void skin(out vec3 p, out vec3 n) {\n"                                    \
    "    float w0 = blendWeights.x;\n"                                         \
    "    mat4 b0 = bone(blendIndices.x), b1 = bone(blendIndices.y);\n"         \
    "    p = w0 * vec3(b0 * vec4(position, 1.0)) + (1.0 - w0) * vec3(b1 * vec4(position, 1.0));\n" \
    "    n = w0 * (mat3(b0) * normal) + (1.0 - w0) * (mat3(b1) * normal);\n"   \
    "}\n"

// Pair 0: 4-bone textured.
constexpr const char* kTexturedVertex = TAVOX_VERTEX_HEADER TAVOX_BONES_24 TAVOX_SKIN_4
    R"(uniform mat4 worldInverseTransposeMatrix;
out vec4 N4;
out vec2 uv;
out vec4 K;
void main() {
    vec3 p, n, t;
    skin(p, n, t);
    gl_Position = glClip(worldViewProj * vec4(p, 1.0));
    N4 = unit4(worldInverseTransposeMatrix * vec4(unit3(n), 1.0));
    uv = texCoord0;
    K = colour0;
}
)";

// Pair 1: 4-bone untextured.
constexpr const char* kUntexturedVertex = TAVOX_VERTEX_HEADER TAVOX_BONES_24 TAVOX_SKIN_4
    R"(uniform mat4 worldInverseTransposeMatrix;
out vec4 N4;
out vec4 K;
void main() {
    vec3 p, n, t;
    skin(p, n, t);
    gl_Position = glClip(worldViewProj * vec4(p, 1.0));
    N4 = unit4(worldInverseTransposeMatrix * vec4(unit3(n), 1.0));
    K = colour0;
}
)";

// Pairs 2 to 4 (24 bones) and 3 (48 bones): 4-bone tangent space.
#define TAVOX_TANGENT_SPACE_MAIN                                               \
    "uniform mat4 worldInverseTransposeMatrix;\n"                              \
    "out vec4 N4;\n"                                                           \
    "out vec2 uv;\n"                                                           \
    "out vec4 T4;\n"                                                           \
    "out vec3 binormal;\n"                                                     \
    "out vec4 K;\n"                                                            \
    "vec4 tangentSpace(out vec3 p) {\n"                                        \
    "    vec3 n, t;\n"                                                         \
    "    skin(p, n, t);\n"                                                     \
    "    vec4 clip = worldViewProj * vec4(p, 1.0);\n"                          \
    "    N4 = unit4(worldInverseTransposeMatrix * vec4(unit3(n), 1.0));\n"     \
    "    T4 = unit4(worldInverseTransposeMatrix * vec4(unit3(t), 1.0));\n"     \
    "    binormal = cross(N4.xyz, T4.xyz);\n"                                  \
    "    uv = texCoord0;\n"                                                    \
    "    K = colour0;\n"                                                       \
    "    return clip;\n"                                                       \
    "}\n"

constexpr const char* kTangentVertex24 = TAVOX_VERTEX_HEADER TAVOX_BONES_24 TAVOX_SKIN_4 TAVOX_TANGENT_SPACE_MAIN
    R"(void main() {
    vec3 p;
    gl_Position = glClip(tangentSpace(p));
}
)";

constexpr const char* kTangentVertex48 = TAVOX_VERTEX_HEADER TAVOX_BONES_48
    // The same skinning with the 4 x 3 bones.
    "void skin(out vec3 p, out vec3 n, out vec3 t) {\n"
    "    float w[4] = float[4](blendWeights.x, blendWeights.y, blendWeights.z,\n"
    "                          1.0 - blendWeights.x - blendWeights.y - blendWeights.z);\n"
    "    p = vec3(0.0); n = vec3(0.0); t = vec3(0.0);\n"
    "    for (int k = 0; k < 4; ++k) {\n"
    "        mat4x3 b = bone(blendIndices[k]);\n"
    "        p += w[k] * (b * vec4(position, 1.0));\n"
    "        n += w[k] * (mat3(b) * normal);\n"
    "        t += w[k] * (mat3(b) * tangent);\n"
    "    }\n"
    "}\n" TAVOX_TANGENT_SPACE_MAIN
    R"(void main() {
    vec3 p;
    gl_Position = glClip(tangentSpace(p));
}
)";

// Pair 5: tangent space with the shadow-map coordinate and the screen position.
constexpr const char* kShadowedVertex = TAVOX_VERTEX_HEADER TAVOX_BONES_24 TAVOX_SKIN_4 TAVOX_TANGENT_SPACE_MAIN
    R"(uniform vec4 Resolution;
uniform mat4 TexTransform;
out vec4 shadowCoord;
out vec4 screenPos;
void main() {
    vec3 p;
    vec4 clip = tangentSpace(p);
    gl_Position = glClip(clip);
    screenPos = clip * Resolution;
    shadowCoord = TexTransform * vec4(p, 1.0);
}
)";

// Pair 6: 2-bone textured (the normal goes through worldViewProj).
constexpr const char* kTwoBoneTexturedVertex = TAVOX_VERTEX_HEADER TAVOX_BONES_24 TAVOX_SKIN_2
    R"(out vec4 N4;
out vec2 uv;
void main() {
    vec3 p, n;
    skin(p, n);
    gl_Position = glClip(worldViewProj * vec4(p, 1.0));
    N4 = unit4(worldViewProj * vec4(unit3(n), 1.0));
    uv = texCoord0;
}
)";

// Pair 7: 2-bone untextured.
constexpr const char* kTwoBoneVertex = TAVOX_VERTEX_HEADER TAVOX_BONES_24 TAVOX_SKIN_2
    R"(out vec4 N4;
void main() {
    vec3 p, n;
    skin(p, n);
    gl_Position = glClip(worldViewProj * vec4(p, 1.0));
    N4 = unit4(worldViewProj * vec4(unit3(n), 1.0));
}
)";

// --- Pixel programs -----------------------------------------------------------
// The head light: in view space -z points toward the viewer.

constexpr const char* kTexturedLitPixel = R"(#version 330 core
in vec4 N4;
in vec2 uv;
in vec4 K;
uniform sampler2D ambiantTexture;
out vec4 colour;
void main() {
    colour = texture(ambiantTexture, uv) * K * 2.5 * (-N4.z);
}
)";

constexpr const char* kVertexColourLitPixel = R"(#version 330 core
in vec4 N4;
in vec4 K;
out vec4 colour;
void main() {
    colour = K * 2.5 * (-N4.z);
}
)";

// The light of the normal-mapped pairs: the map's normal in the vertex's
// tangent frame, its facing toward the viewer.
#define TAVOX_BUMP_PIXEL_HEADER                                                \
    "#version 330 core\n"                                                      \
    "in vec4 N4;\n"                                                            \
    "in vec2 uv;\n"                                                            \
    "in vec4 T4;\n"                                                            \
    "in vec3 binormal;\n"                                                      \
    "in vec4 K;\n"                                                             \
    "uniform sampler2D ambiantTexture;\n"                                      \
    "uniform sampler2D bumpTexture;\n"                                         \
    "out vec4 colour;\n"                                                       \
    "float bumpedLight() {\n"                                                  \
    "    vec3 b = 2.5 * (texture(bumpTexture, uv).xyz - 0.5);\n"               \
    "    vec3 B = b.z * N4.xyz + b.x * T4.xyz + b.y * binormal;\n"             \
    "    float l = length(B);\n"                                               \
    "    return l > 0.0 ? -B.z / l : 0.0;\n"                                   \
    "}\n"

constexpr const char* kNormalMapCutPixel = TAVOX_BUMP_PIXEL_HEADER R"(void main() {
    float L = bumpedLight();
    colour = 0.01 * texture(ambiantTexture, uv) + step(0.3, L) * K * L;
}
)";

constexpr const char* kTexturedNormalMapPixel = TAVOX_BUMP_PIXEL_HEADER R"(void main() {
    float L = bumpedLight();
    colour = texture(ambiantTexture, uv) * K * L;
}
)";

constexpr const char* kInkPixel = TAVOX_BUMP_PIXEL_HEADER R"(void main() {
    float L = bumpedLight();
    colour = step(0.45, L) * texture(ambiantTexture, uv) * K * L;
}
)";

// The shadow coordinate comes in the texture space of the shadow matrix
// (v downward, texel centres half a texel in, as Direct3D 9 samples); the
// OpenGL map has t upward and its texels where they were rasterised, so
// the lookup moves back half a texel and turns t over.
constexpr const char* kShadowedInkPixel = TAVOX_BUMP_PIXEL_HEADER R"(in vec4 shadowCoord;
in vec4 screenPos;
uniform sampler2DShadow ShadowMapSampler;
uniform sampler3D JitterSampler;
uniform vec4 FilterSize;
uniform vec4 JitterScale;
const float kHalfTexel = 0.5 / 1024.0;
float litFraction(vec2 offset) {
    vec4 q = vec4(shadowCoord.xy + offset, shadowCoord.zw);
    return textureProj(ShadowMapSampler, vec4(q.x - kHalfTexel * q.w, (1.0 + kHalfTexel) * q.w - q.y, q.z, q.w));
}
void main() {
    float r = shadowCoord.w * FilterSize.w;
    vec3 j = vec3(screenPos.x * JitterScale.x, screenPos.y * JitterScale.y, 0.0);
    float sum = 0.0;
    for (int i = 0; i < 8; ++i) {
        vec4 J = 2.0 * texture(JitterSampler, j) - 1.0;
        j.z += 0.03125;
        sum += litFraction(J.xy * r);
        sum += litFraction(J.zw * r);
    }
    float S = 0.4 + 0.6 * (sum / 16.0);
    float L = bumpedLight();
    colour = step(0.45, L) * texture(ambiantTexture, uv) * K * L * S;
}
)";

constexpr const char* kTextureFacingPixel = R"(#version 330 core
in vec4 N4;
in vec2 uv;
uniform sampler2D ambiantTexture;
out vec4 colour;
void main() {
    colour = texture(ambiantTexture, uv) * N4.z;
}
)";

constexpr const char* kFacingPixel = R"(#version 330 core
in vec4 N4;
out vec4 colour;
void main() {
    colour = vec4(N4.z);
}
)";

// --- The depth program and the lines ------------------------------------------

constexpr const char* kDepthVertex = R"(#version 330 core
layout(location = 0) in vec3 position;
uniform mat4 WorldViewProj;
uniform mat4 TexTransform;
out vec3 depthCoord;
void main() {
    vec4 clip = WorldViewProj * vec4(position, 1.0);
    gl_Position = vec4(clip.xy, 2.0 * clip.z - clip.w, clip.w);
    depthCoord = clip.xyz;
}
)";

constexpr const char* kDepthPixel = R"(#version 330 core
in vec3 depthCoord;
out vec4 colour;
void main() {
    colour = vec4(depthCoord.z / 100.0);
}
)";

constexpr const char* kLineVertex = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 4) in vec4 colour0;
uniform mat4 worldViewProj;
out vec4 K;
void main() {
    vec4 clip = worldViewProj * vec4(position, 1.0);
    gl_Position = vec4(clip.xy, 2.0 * clip.z - clip.w, clip.w);
    K = colour0;
}
)";

constexpr const char* kLinePixel = R"(#version 330 core
in vec4 K;
out vec4 colour;
void main() {
    colour = K;
}
)";

constexpr const char* kQuadVertex = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 2) in vec2 texCoord;
uniform mat4 worldViewProj;
out vec2 uv;
void main() {
    gl_Position = worldViewProj * vec4(position, 1.0);
    uv = texCoord;
}
)";

// display.x chooses what shows: 0 the colours alone, 1 the colours over a
// grey checkerboard of 8-pixel squares (grey 204 and 153) by their alpha,
// 2 the alpha alone as grey.
constexpr const char* kQuadPixel = R"(#version 330 core
in vec2 uv;
uniform sampler2D picture;
uniform vec4 display;
out vec4 colour;
void main() {
    vec4 texel = texture(picture, uv);
    if (display.x > 1.5) {
        colour = vec4(vec3(texel.a), 1.0);
    } else if (display.x > 0.5) {
        vec2 square = floor(gl_FragCoord.xy / 8.0);
        float grey = mod(square.x + square.y, 2.0) < 0.5 ? 204.0 / 255.0 : 153.0 / 255.0;
        colour = vec4(mix(vec3(grey), texel.rgb, texel.a), 1.0);
    } else {
        colour = vec4(texel.rgb, 1.0);
    }
}
)";

// --- The wireframe programs ---------------------------------------------------------

// A program text after its "#version" line.
std::string bodyOf(const char* text) {
    const std::string s(text);
    return s.substr(s.find('\n') + 1);
}

// The pair's vertex program, which also hands on the vertex's corner number
// as one of the three corners' weights, interpolated on the screen.
std::string wireframeVertex(const char* vertex) {
    return std::string("#version 330 core\n"
                       "layout(location = 7) in float wireCorner;\n"
                       "noperspective out vec3 wireWeights;\n"
                       "#define main shade\n") +
           bodyOf(vertex) +
           "#undef main\n"
           "void main() {\n"
           "    shade();\n"
           "    wireWeights = vec3(equal(vec3(wireCorner), vec3(0.0, 1.0, 2.0)));\n"
           "}\n";
}

// The pair's pixel program, run on a triangle only for the pixels of its
// edges' lines on its side: a one-pixel line takes, in each row or column
// along it, the pixel whose centre lies within half a pixel of it across
// its major axis; a centre exactly half a pixel away is the line's on its
// lower side (left of a line nearer upright, below another), as OpenGL's
// lines have it. A corner's weight falls to 0 at the edge across from it,
// by its slope along x and along y each pixel; over the steeper of the two
// it is how many pixels the centre lies from the edge across the edge's
// major axis. Drawing lines ("drawingLines" x = 1), it keeps every pixel.
std::string wireframePixel(const char* pixel) {
    return std::string("#version 330 core\n"
                       "noperspective in vec3 wireWeights;\n"
                       "uniform vec4 drawingLines;\n"
                       "#define main shade\n") +
           bodyOf(pixel) +
           "#undef main\n"
           "void main() {\n"
           "    vec3 slopeX = dFdx(wireWeights), slopeY = dFdy(wireWeights);\n"
           "    vec3 upright = vec3(greaterThanEqual(abs(slopeX), abs(slopeY)));\n"
           "    vec3 across = wireWeights / max(abs(slopeX), abs(slopeY));\n"
           "    vec3 lowerSide = mix(vec3(lessThan(slopeY, vec3(0.0))), vec3(lessThan(slopeX, vec3(0.0))), upright);\n"
           "    vec3 limit = mix(vec3(0.4998), vec3(0.5002), lowerSide);\n"
           "    if (drawingLines.x < 0.5 && !any(lessThan(across, limit))) discard;\n"
           "    shade();\n"
           "}\n";
}

}  // namespace

const std::array<ProgramTexts, 8>& meshProgramTexts() {
    static const std::array<ProgramTexts, 8> pairs{{
        {kTexturedVertex, kTexturedLitPixel, VertexDeclaration::V64},
        {kUntexturedVertex, kVertexColourLitPixel, VertexDeclaration::V64},
        {kTangentVertex24, kNormalMapCutPixel, VertexDeclaration::V64},
        {kTangentVertex48, kTexturedNormalMapPixel, VertexDeclaration::V64},
        {kTangentVertex24, kInkPixel, VertexDeclaration::V64},
        {kShadowedVertex, kShadowedInkPixel, VertexDeclaration::V64},
        {kTwoBoneTexturedVertex, kTextureFacingPixel, VertexDeclaration::V40},
        {kTwoBoneVertex, kFacingPixel, VertexDeclaration::V40},
    }};
    return pairs;
}

const ProgramTexts& depthProgramTexts() {
    static const ProgramTexts texts{kDepthVertex, kDepthPixel, VertexDeclaration::D24};
    return texts;
}

const ProgramTexts& lineProgramTexts() {
    static const ProgramTexts texts{kLineVertex, kLinePixel, VertexDeclaration::Line};
    return texts;
}

const ProgramTexts& quadProgramTexts() {
    static const ProgramTexts texts{kQuadVertex, kQuadPixel, VertexDeclaration::Quad};
    return texts;
}

const ProgramTexts& wireframeProgramTexts(int pair) {
    static const std::string vertex1 = wireframeVertex(kUntexturedVertex), pixel1 = wireframePixel(kVertexColourLitPixel);
    static const std::string vertex7 = wireframeVertex(kTwoBoneVertex), pixel7 = wireframePixel(kFacingPixel);
    static const ProgramTexts texts1{vertex1.c_str(), pixel1.c_str(), VertexDeclaration::V64, true};
    static const ProgramTexts texts7{vertex7.c_str(), pixel7.c_str(), VertexDeclaration::V40, true};
    return pair == 7 ? texts7 : texts1;
}

}  // namespace tavox
