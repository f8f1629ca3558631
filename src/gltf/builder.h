#pragma once
// The document under construction: the binary buffer, its views and
// accessors, and the glTF objects that refer to them, as plain records that
// serialize.cpp turns into JSON. Internal to the glTF library.

#include <cstdint>
#include <string>
#include <vector>

#include "gltf/document.h"
#include "gltf/trs.h"

namespace tavox::gltf {

inline constexpr int kFloat = 5126;
inline constexpr int kUnsignedByte = 5121;
inline constexpr int kUnsignedShort = 5123;
inline constexpr int kUnsignedInt = 5125;
inline constexpr int kArrayBuffer = 34962;
inline constexpr int kElementArrayBuffer = 34963;

struct View {
    size_t offset = 0;
    size_t length = 0;
    int target = 0;  // 0: none
};

struct Accessor {
    uint32_t view = 0;
    int componentType = kFloat;
    uint32_t count = 0;
    const char* type = "SCALAR";
    bool normalized = false;
    std::vector<float> min, max;  // float components only
};

struct Node {
    std::string name;
    std::vector<uint32_t> children;
    Trs trs;
    int mesh = -1;
    int skin = -1;
    bool hidden = false;
};

struct Attribute {
    const char* semantic;
    uint32_t accessor;
};

struct Primitive {
    std::vector<Attribute> attributes;
    uint32_t indices = 0;
    int material = -1;
};

struct Mesh {
    std::string name;
    std::vector<Primitive> primitives;
};

struct Material {
    std::string name;
    int colourTexture = -1;  // glTF texture index
    int normalTexture = -1;
};

// A picture: one of the source's colour (normal = false) or normal textures.
struct Picture {
    bool normal = false;
    size_t index = 0;
};

struct Skin {
    std::vector<uint32_t> joints;
    uint32_t inverseBindMatrices = 0;
    int skeleton = -1;
};

struct Channel {
    uint32_t node = 0;
    const char* path = "translation";
    uint32_t input = 0;
    uint32_t output = 0;
};

struct AnimationDef {
    std::string name;
    std::vector<Channel> channels;  // sampler i belongs to channel i
};

struct Builder {
    ByteBuffer buffer;
    std::vector<View> views;
    std::vector<Accessor> accessors;
    std::vector<Node> nodes;
    std::vector<uint32_t> sceneNodes;
    std::vector<Mesh> meshes;
    std::vector<Material> materials;
    std::vector<Picture> pictures;  // glTF image i, and texture i (one texture per image)
    std::vector<Skin> skins;
    std::vector<AnimationDef> animations;

    // Appends bytes as a view of their own (4-byte aligned); returns the view.
    uint32_t addView(const void* data, size_t size, int target);
    // An accessor over a new view of the data.
    uint32_t addAccessor(const void* data, size_t size, int target, int componentType, uint32_t count,
                         const char* type);
    // An accessor over a new view of `count` elements of `width` values of
    // T each, left for the caller to fill: the returned pointer is valid
    // until the buffer grows again.
    template <typename T>
    T* newAccessor(uint32_t& index, int target, int componentType, uint32_t count, size_t width, const char* type) {
        const size_t size = size_t{count} * width * sizeof(T);
        const uint32_t view = addView(nullptr, size, target);
        Accessor a;
        a.view = view;
        a.componentType = componentType;
        a.count = count;
        a.type = type;
        accessors.push_back(std::move(a));
        index = static_cast<uint32_t>(accessors.size() - 1);
        return reinterpret_cast<T*>(buffer.data() + views[view].offset);
    }
};

// --- The pieces, each in its own file -------------------------------------

// The skeleton's nodes (skeleton.cpp).
struct SkeletonNodes {
    // Per bone, in the source's bone order: its node, and its parent's node
    // (-1 under the scene or the model node).
    std::vector<uint32_t> node;
    std::vector<int> parent;         // index into `node`'s bones, -1 for none
    std::vector<Matrix4d> bindWorld;  // the world bind matrix of every bone
    std::vector<int> animationBone;  // the animation bone whose pose it takes, -1 for none
    std::vector<uint32_t> order;     // the bones, every parent before its children
    int modelNode = -1;              // the node above the bones, when there is one
    int commonRoot = -1;             // the node every bone lies under, -1 when none
};
SkeletonNodes addSkeleton(Builder& b, const Source& source);
// The skin of the skeleton; -1 when it has no bones.
int addSkin(Builder& b, const SkeletonNodes& skeleton);

// The mesh nodes of the parts (meshes.cpp). False, with the message, when a
// part holds values glTF cannot carry.
bool addParts(Builder& b, const Source& source, const SkeletonNodes& skeleton, int skin, std::string& error);

// The animations (animations.cpp): every bone's local keys, frame by frame,
// mirrored (plain work on the source, which may run beside the meshes),
// then their accessors and channels.
struct SampledAnimation {
    std::string name;
    size_t frames = 0;
    std::vector<float> translation, rotation, scale;  // per bone, `frames` keys each
};
// Animations first to last - 1 of the set.
std::vector<SampledAnimation> sampleAnimations(const Source& source, const SkeletonNodes& skeleton, size_t first,
                                               size_t last);
void addAnimations(Builder& b, const SkeletonNodes& skeleton, const std::vector<SampledAnimation>& animations);

// The JSON text of the document (serialize.cpp); pictures go into the
// buffer (Binary) or become resources beside it (Separate).
Document serialize(Builder& b, const Source& source, Form form, const std::string& stem);

}  // namespace tavox::gltf
