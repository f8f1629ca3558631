#include "scene/shader_programs.h"

namespace tavox {

namespace {

using namespace uniforms;

// --- Declarations -------------------------------------------------------------
// Every constant, sampler and vertex input is declared here from its name
// or location, so that the texts and the code that sets them agree.

constexpr const char* kVersion = "#version 330 core\n";

std::string uniform(const char* type, const char* name) {
    return std::string("uniform ") + type + ' ' + name + ";\n";
}

std::string input(unsigned location, const char* type, const char* name) {
    return "layout(location = " + std::to_string(location) + ") in " + type + ' ' + name + ";\n";
}

// The head light's response to a unit direction d of the view space (-z
// toward the viewer): d with 1 - 2 d.z as a fourth component, normalised
// as four components; -z of the result is the facing the pixel programs
// light with. It is the curve the lit programs have always shown at the
// first frame (the camera 2 units from the point it turns about), and it
// depends on the direction alone, so that a mesh is as bright at every
// distance and wherever the camera looks. A zero direction (a mesh without
// normals) gives (0, 0, 0, 1).
constexpr const char* kHeadLight =
    "vec4 headLight(vec3 d) { vec4 v = vec4(d, 1.0 - 2.0 * d.z); return v / length(v); }\n";

// --- Pieces shared by the vertex programs -----------------------------------

std::string vertexHeader() {
    return kVersion + input(kPositionAttribute, "vec3", "position") + input(kNormalAttribute, "vec3", "normal") +
           input(kTexCoordAttribute, "vec2", "texCoord0") + input(kTangentAttribute, "vec3", "tangent") +
           input(kColourAttribute, "vec4", "colour0") + input(kBlendIndicesAttribute, "uvec4", "blendIndices") +
           input(kBlendWeightsAttribute, "vec3", "blendWeights") + uniform("mat4", kWorldViewProj) +
           "vec3 unit3(vec3 v) { float l = length(v); return l > 0.0 ? v / l : v; }\n"
           "vec4 glClip(vec4 c) { return vec4(c.xy, 2.0 * c.z - c.w, c.w); }\n" +
           kHeadLight;
}

// What every mesh vertex program hands on for the light: N4, the normal
// as the head light sees it (see kHeadLight), and the position turned as
// the view turns it (not moved), from which the pixel programs take the
// faces' own normals where a mesh has none.
std::string lightOutputs() {
    return uniform("mat4", kWorldInverseTransposeMatrix) + R"(out vec4 N4;
out vec3 turnedPosition;
// A direction of the mesh turned into the view (the view's rotation: the
// upper 3 x 3 of the inverse transpose of the camera's view matrix).
vec3 turned(vec3 v) { return mat3(worldInverseTransposeMatrix) * v; }
void light(vec3 p, vec3 n) {
    N4 = headLight(unit3(turned(n)));
    turnedPosition = turned(p);
}
)";
}

// `count` bone matrices of `type` (mat4, or mat4x3 for four rows of three
// columns); an index past the array reads the identity.
std::string bones(const std::string& type, int count) {
    const std::string n = std::to_string(count);
    return "uniform " + type + ' ' + kBones + '[' + n + "];\n" + type + " bone(uint i) { return i < " + n + "u ? " +
           kBones + "[i] : " + type + "(1.0); }\n";
}

// Four bones: weights w0, w1, w2 and 1 - w0 - w1 - w2.
constexpr const char* kSkin4 = R"(void skin(out vec3 p, out vec3 n, out vec3 t) {
    float w[4] = float[4](blendWeights.x, blendWeights.y, blendWeights.z,
                          1.0 - blendWeights.x - blendWeights.y - blendWeights.z);
    p = vec3(0.0); n = vec3(0.0); t = vec3(0.0);
    for (int k = 0; k < 4; ++k) {
        p += w[k] * vec3(bone(blendIndices[k]) * vec4(position, 1.0));
        n += w[k] * (mat3(bone(blendIndices[k])) * normal);
        t += w[k] * (mat3(bone(blendIndices[k])) * tangent);
    }
}
)";

// The same with the bones of four rows and three columns.
constexpr const char* kSkin4x3 = R"(void skin(out vec3 p, out vec3 n, out vec3 t) {
    float w[4] = float[4](blendWeights.x, blendWeights.y, blendWeights.z,
                          1.0 - blendWeights.x - blendWeights.y - blendWeights.z);
    p = vec3(0.0); n = vec3(0.0); t = vec3(0.0);
    for (int k = 0; k < 4; ++k) {
        mat4x3 b = bone(blendIndices[k]);
        p += w[k] * (b * vec4(position, 1.0));
        n += w[k] * (mat3(b) * normal);
        t += w[k] * (mat3(b) * tangent);
    }
}
)";

// Two bones: weights w0 and 1 - w0.
constexpr const char* kSkin2 = R"(void skin(out vec3 p, out vec3 n) {
    float w0 = blendWeights.x;
    mat4 b0 = bone(blendIndices.x), b1 = bone(blendIndices.y);
    p = w0 * vec3(b0 * vec4(position, 1.0)) + (1.0 - w0) * vec3(b1 * vec4(position, 1.0));
    n = w0 * (mat3(b0) * normal) + (1.0 - w0) * (mat3(b1) * normal);
}
)";

std::string fourBoneHeader() { return vertexHeader() + bones("mat4", 24) + kSkin4; }
std::string twoBoneHeader() { return vertexHeader() + bones("mat4", 24) + kSkin2; }

// --- Vertex programs ----------------------------------------------------------

// TexturedLit: 4-bone textured.
std::string texturedVertex() {
    return fourBoneHeader() + lightOutputs() + R"(out vec2 uv;
out vec4 K;
void main() {
    vec3 p, n, t;
    skin(p, n, t);
    gl_Position = glClip(worldViewProj * vec4(p, 1.0));
    light(p, n);
    uv = texCoord0;
    K = colour0;
}
)";
}

// VertexColourLit: 4-bone untextured.
std::string untexturedVertex() {
    return fourBoneHeader() + lightOutputs() + R"(out vec4 K;
void main() {
    vec3 p, n, t;
    skin(p, n, t);
    gl_Position = glClip(worldViewProj * vec4(p, 1.0));
    light(p, n);
    K = colour0;
}
)";
}

// The tangent space of the normal-mapped pairs, after the skinning: the
// tangent goes to the head light as the normal does.
std::string tangentSpace() {
    return lightOutputs() + R"(out vec2 uv;
out vec4 T4;
out vec3 binormal;
out vec4 K;
vec4 tangentSpace(out vec3 p) {
    vec3 n, t;
    skin(p, n, t);
    vec4 clip = worldViewProj * vec4(p, 1.0);
    light(p, n);
    T4 = headLight(unit3(turned(t)));
    binormal = cross(N4.xyz, T4.xyz);
    uv = texCoord0;
    K = colour0;
    return clip;
}
)";
}

constexpr const char* kTangentSpaceMain = R"(void main() {
    vec3 p;
    gl_Position = glClip(tangentSpace(p));
}
)";

// NormalMapCut and InkNormalMap: 4-bone tangent space, 24 bones.
std::string tangentVertex24() { return fourBoneHeader() + tangentSpace() + kTangentSpaceMain; }

// TexturedNormalMap: the same with 48 bones of four rows and three columns.
std::string tangentVertex48() { return vertexHeader() + bones("mat4x3", 48) + kSkin4x3 + tangentSpace() + kTangentSpaceMain; }

// ShadowedInk: tangent space with the shadow-map coordinate and the screen position.
std::string shadowedVertex() {
    return fourBoneHeader() + tangentSpace() + uniform("vec4", kResolution) + uniform("mat4", kTexTransform) +
           R"(out vec4 shadowCoord;
out vec4 screenPos;
void main() {
    vec3 p;
    vec4 clip = tangentSpace(p);
    gl_Position = glClip(clip);
    screenPos = clip * Resolution;
    shadowCoord = TexTransform * vec4(p, 1.0);
}
)";
}

// TwoBoneTextured: 2-bone textured, lit as the 4-bone pairs are.
std::string twoBoneTexturedVertex() {
    return twoBoneHeader() + lightOutputs() + R"(out vec2 uv;
void main() {
    vec3 p, n;
    skin(p, n);
    gl_Position = glClip(worldViewProj * vec4(p, 1.0));
    light(p, n);
    uv = texCoord0;
}
)";
}

// TwoBoneFacing: 2-bone untextured.
std::string twoBoneVertex() {
    return twoBoneHeader() + lightOutputs() + R"(void main() {
    vec3 p, n;
    skin(p, n);
    gl_Position = glClip(worldViewProj * vec4(p, 1.0));
    light(p, n);
}
)";
}

// --- Pixel programs -----------------------------------------------------------
// The head light: in view space -z points toward the viewer.

// The normal every lit pixel program lights with (litNormal): N4 as the
// vertices give it or, where they give none (a vertex format without
// normals), the face's own normal, turned toward the viewer, through the
// same head light. The face's normal comes from how the turned position
// changes across the screen; it is taken before anything is discarded.
std::string lightInputs() {
    return std::string("in vec4 N4;\nin vec3 turnedPosition;\n") + kHeadLight + R"(vec4 litNormal() {
    vec3 across = cross(dFdx(turnedPosition), dFdy(turnedPosition));
    float l = length(across);
    // Seen from the front the change across the screen turns away from the
    // viewer; a line or a point (no area) faces the viewer.
    vec4 face = headLight(l > 0.0 ? -across / l : vec3(0.0, 0.0, -1.0));
    return dot(N4.xyz, N4.xyz) > 1e-12 ? N4 : face;
}
// The facing of the 64-byte pairs' light (0.79 straight on).
float facing(vec4 N) { return 2.5 * (-N.z); }
)";
}

std::string texturedLitPixel() {
    return std::string(kVersion) + lightInputs() + "in vec2 uv;\nin vec4 K;\n" + uniform("sampler2D", kAmbiantTexture) +
           R"(out vec4 colour;
void main() {
    colour = texture(ambiantTexture, uv) * K * facing(litNormal());
}
)";
}

std::string vertexColourLitPixel() {
    return std::string(kVersion) + lightInputs() + R"(in vec4 K;
out vec4 colour;
void main() {
    colour = K * facing(litNormal());
}
)";
}

// The light of the normal-mapped pairs: the map's normal in the vertex's
// tangent frame, its facing toward the viewer.
std::string bumpPixelHeader() {
    return std::string(kVersion) + lightInputs() + "in vec2 uv;\nin vec4 T4;\nin vec3 binormal;\nin vec4 K;\n" +
           uniform("sampler2D", kAmbiantTexture) + uniform("sampler2D", kBumpTexture) + R"(out vec4 colour;
float bumpedLight() {
    vec4 N = litNormal();
    vec3 b = 2.5 * (texture(bumpTexture, uv).xyz - 0.5);
    vec3 B = b.z * N.xyz + b.x * T4.xyz + b.y * binormal;
    float l = length(B);
    return l > 0.0 ? -B.z / l : 0.0;
}
)";
}

std::string normalMapCutPixel() {
    return bumpPixelHeader() + R"(void main() {
    float L = bumpedLight();
    colour = 0.01 * texture(ambiantTexture, uv) + step(0.3, L) * K * L;
}
)";
}

std::string texturedNormalMapPixel() {
    return bumpPixelHeader() + R"(void main() {
    float L = bumpedLight();
    colour = texture(ambiantTexture, uv) * K * L;
}
)";
}

std::string inkPixel() {
    return bumpPixelHeader() + R"(void main() {
    float L = bumpedLight();
    colour = step(0.45, L) * texture(ambiantTexture, uv) * K * L;
}
)";
}

// The shadow coordinate comes in the texture space of the shadow matrix
// (v downward, texel centres half a texel in, as Direct3D 9 samples); the
// OpenGL map has t upward and its texels where they were rasterised, so
// the lookup moves back half a texel and turns t over.
//
// The 16 lookups reach up to 1/128 of the map (8 texels) around the
// pixel, further than the pass's depth bias covers on a surface that is
// not square to the light: compared with the pixel's own depth there, the
// surface would shade itself in a random half of the lookups (a grain on
// lit surfaces). Each lookup therefore compares with the depth the pixel's
// own plane has where it looks (the depth's slope across the map, from
// how the coordinate changes across the screen); where the plane is, the
// depth is the pixel's own, so shadows fall where they fell.
std::string shadowedInkPixel() {
    return bumpPixelHeader() + "in vec4 shadowCoord;\nin vec4 screenPos;\n" +
           uniform("sampler2DShadow", kShadowMapSampler) + uniform("sampler3D", kJitterSampler) +
           uniform("vec4", kFilterSize) + uniform("vec4", kJitterScale) + R"(const float kHalfTexel = 0.5 / 1024.0;
vec2 depthSlope;  // the change of the pixel's depth per unit of the map's u and v
float litFraction(vec2 offset) {
    vec4 q = vec4(shadowCoord.xy + offset, shadowCoord.zw);
    float depth = q.z + dot(depthSlope, offset);
    return textureProj(ShadowMapSampler, vec4(q.x - kHalfTexel * q.w, (1.0 + kHalfTexel) * q.w - q.y, depth, q.w));
}
// The slope solves [du dv] * slope = dz for the changes along x and y of
// the screen; none where the pixel's plane is seen edge-on from the light.
vec2 planeSlope() {
    vec3 c = shadowCoord.xyz / shadowCoord.w;
    vec3 cx = dFdx(c), cy = dFdy(c);
    float det = cx.x * cy.y - cx.y * cy.x;
    if (abs(det) < 1e-12) return vec2(0.0);
    return vec2(cy.y * cx.z - cx.y * cy.z, cx.x * cy.z - cy.x * cx.z) / det;
}
void main() {
    depthSlope = planeSlope();
    float L = bumpedLight();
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
    colour = step(0.45, L) * texture(ambiantTexture, uv) * K * L * S;
}
)";
}

// The 2-bone pairs light as TexturedLit and VertexColourLit do, their
// vertices having no colour.
std::string textureFacingPixel() {
    return std::string(kVersion) + lightInputs() + "in vec2 uv;\n" + uniform("sampler2D", kAmbiantTexture) +
           R"(out vec4 colour;
void main() {
    colour = texture(ambiantTexture, uv) * facing(litNormal());
}
)";
}

std::string facingPixel() {
    return std::string(kVersion) + lightInputs() + R"(out vec4 colour;
void main() {
    colour = vec4(facing(litNormal()));
}
)";
}

// --- The depth program, the lines and the quad ----------------------------------

std::string depthVertex() {
    return kVersion + input(kPositionAttribute, "vec3", "position") + uniform("mat4", kDepthWorldViewProj) +
           uniform("mat4", kTexTransform) + R"(out vec3 depthCoord;
void main() {
    vec4 clip = WorldViewProj * vec4(position, 1.0);
    gl_Position = vec4(clip.xy, 2.0 * clip.z - clip.w, clip.w);
    depthCoord = clip.xyz;
}
)";
}

std::string depthPixel() {
    return std::string(kVersion) + R"(in vec3 depthCoord;
out vec4 colour;
void main() {
    colour = vec4(depthCoord.z / 100.0);
}
)";
}

std::string lineVertex() {
    return kVersion + input(kPositionAttribute, "vec3", "position") + input(kColourAttribute, "vec4", "colour0") +
           uniform("mat4", kWorldViewProj) + R"(out vec4 K;
void main() {
    vec4 clip = worldViewProj * vec4(position, 1.0);
    gl_Position = vec4(clip.xy, 2.0 * clip.z - clip.w, clip.w);
    K = colour0;
}
)";
}

std::string linePixel() {
    return std::string(kVersion) + R"(in vec4 K;
out vec4 colour;
void main() {
    colour = K;
}
)";
}

std::string quadVertex() {
    return kVersion + input(kPositionAttribute, "vec3", "position") + input(kTexCoordAttribute, "vec2", "texCoord") +
           uniform("mat4", kWorldViewProj) + R"(out vec2 uv;
void main() {
    gl_Position = worldViewProj * vec4(position, 1.0);
    uv = texCoord;
}
)";
}

// display.x chooses what shows: 0 the colours alone, 1 the colours over a
// grey checkerboard of 8-pixel squares (grey 204 and 153) by their alpha,
// 2 the alpha alone as grey.
std::string quadPixel() {
    return std::string(kVersion) + "in vec2 uv;\n" + uniform("sampler2D", kPicture) + uniform("vec4", kDisplay) +
           R"(out vec4 colour;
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
}

// --- The wireframe programs ---------------------------------------------------------

// A program text after its "#version" line.
std::string bodyOf(const std::string& text) { return text.substr(text.find('\n') + 1); }

// The pair's vertex program, which also hands on the vertex's corner number
// as one of the three corners' weights, interpolated on the screen.
std::string wireframeVertex(const std::string& vertex) {
    return kVersion + input(kWireCornerAttribute, "float", "wireCorner") +
           "noperspective out vec3 wireWeights;\n"
           "#define main shade\n" +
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
// major axis. Drawing lines (drawingLines x = 1), it keeps every pixel.
// The pair's own program runs first, while every pixel of the triangle is
// still there to take the changes across the screen from.
std::string wireframePixel(const std::string& pixel) {
    return std::string(kVersion) + "noperspective in vec3 wireWeights;\n" + uniform("vec4", kDrawingLines) +
           "#define main shade\n" + bodyOf(pixel) +
           "#undef main\n"
           "void main() {\n"
           "    shade();\n"
           "    vec3 slopeX = dFdx(wireWeights), slopeY = dFdy(wireWeights);\n"
           "    vec3 upright = vec3(greaterThanEqual(abs(slopeX), abs(slopeY)));\n"
           "    vec3 across = wireWeights / max(abs(slopeX), abs(slopeY));\n"
           "    vec3 lowerSide = mix(vec3(lessThan(slopeY, vec3(0.0))), vec3(lessThan(slopeX, vec3(0.0))), upright);\n"
           "    vec3 limit = mix(vec3(0.4998), vec3(0.5002), lowerSide);\n"
           "    if (drawingLines.x < 0.5 && !any(lessThan(across, limit))) discard;\n"
           "}\n";
}

}  // namespace

const std::array<ProgramTexts, kProgramPairCount>& meshProgramTexts() {
    // In the order of the pairs' numbers.
    static const std::array<ProgramTexts, kProgramPairCount> pairs{{
        {texturedVertex(), texturedLitPixel(), VertexDeclaration::V64},
        {untexturedVertex(), vertexColourLitPixel(), VertexDeclaration::V64},
        {tangentVertex24(), normalMapCutPixel(), VertexDeclaration::V64},
        {tangentVertex48(), texturedNormalMapPixel(), VertexDeclaration::V64},
        {tangentVertex24(), inkPixel(), VertexDeclaration::V64},
        {shadowedVertex(), shadowedInkPixel(), VertexDeclaration::V64},
        {twoBoneTexturedVertex(), textureFacingPixel(), VertexDeclaration::V40},
        {twoBoneVertex(), facingPixel(), VertexDeclaration::V40},
    }};
    return pairs;
}

const ProgramTexts& meshProgramTexts(ProgramPair pair) { return meshProgramTexts()[static_cast<size_t>(pair)]; }

const ProgramTexts& depthProgramTexts() {
    static const ProgramTexts texts{depthVertex(), depthPixel(), VertexDeclaration::D24};
    return texts;
}

const ProgramTexts& lineProgramTexts() {
    static const ProgramTexts texts{lineVertex(), linePixel(), VertexDeclaration::Line};
    return texts;
}

const ProgramTexts& quadProgramTexts() {
    static const ProgramTexts texts{quadVertex(), quadPixel(), VertexDeclaration::Quad};
    return texts;
}

const ProgramTexts& wireframeProgramTexts(ProgramPair pair) {
    const auto wireframeOf = [](ProgramPair drawn) {
        const ProgramTexts& texts = meshProgramTexts(drawn);
        return ProgramTexts{wireframeVertex(texts.vertex), wireframePixel(texts.pixel), texts.declaration, true};
    };
    static const ProgramTexts fourBone = wireframeOf(ProgramPair::VertexColourLit);
    static const ProgramTexts twoBone = wireframeOf(ProgramPair::TwoBoneFacing);
    return pair == ProgramPair::TwoBoneFacing ? twoBone : fourBone;
}

}  // namespace tavox
