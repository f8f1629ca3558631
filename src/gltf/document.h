#pragma once
// glTF 2.0 documents of models, meshes and animated skeletons.
//
// Building a document is pure: plain data in (meshes as read by EmgMesh, a
// model skeleton, an animation set, decoded texture pictures), the JSON
// text and the binary buffer out. Writing them to files is files.h.
//
// Space: the game's space is left-handed, glTF's right-handed with +Y up.
// Every position, normal, tangent, matrix and animation value is mirrored
// in Z (z negated; a rotation (x, y, z, w) becomes (-x, -y, z, w)) and every
// triangle's winding is reversed, so faces keep facing out. Texture
// coordinates are written as they are (both put the origin top left), units
// are unchanged.
//
// What a model becomes:
//   - the skeleton: one node per bone, named after it, under its parent;
//     one skin whose joints are the bones, with the inverse bind matrices of
//     the bind world matrices. A model matrix other than the identity, or a
//     skeleton with several roots, gets a root node of its own above them.
//   - every part: one mesh node (hidden parts too, with extras.hidden);
//     every submesh one primitive of triangles (strips turned into lists,
//     degenerate triangles and those naming missing vertices dropped).
//     JOINTS_0 / WEIGHTS_0 come from the blend indices through the
//     submesh's bone table (the fourth weight 1 - the other three; a joint
//     of weight 0 gets index 0); submeshes with different bone tables get
//     joints and weights of their own.
//   - textures: each submesh's texture set picks a colour texture (base
//     colour) and a normal map (normal texture) from the given lists, as the
//     model view does; pictures are PNG.
//   - animations: every animation of the set, in order and by name, sampled
//     at 25 frames a second, one key per frame from 0 to its duration, each
//     key the pose computePose gives at that frame (IK and blend included),
//     as local translation, rotation and scale of every bone; LINEAR; a
//     channel that does not move has a single key. Model bones take the
//     pose of the animation bone of the same name (the lowest index of a
//     name); bones without one keep their bind pose.
// Little- and big-endian sources of the same data give the same bytes.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "anim/animation.h"
#include "anim/skeleton.h"
#include "model/emg.h"

namespace tavox::gltf {

struct MeshPart {
    const EmgMesh* mesh = nullptr;
    bool hidden = false;  // written as extras.hidden
};

struct TextureImage {
    std::string name;          // its entry name ("hero_skin.dds"); names the picture
    std::vector<uint8_t> png;  // the decoded top level; empty: left out
};

struct Source {
    std::string name;  // the exported record's name (the scene's name)
    std::vector<MeshPart> parts;
    // The model's skeleton: the parts are skinned to it. Null or empty: the
    // parts are written in their bind pose without a skin.
    const ModelSkeleton* skeleton = nullptr;
    // The animations. With a model skeleton its bones take the pose of the
    // animation bones of the same name; without one the animation set's own
    // skeleton becomes the nodes.
    const AnimationSet* animations = nullptr;
    std::vector<TextureImage> colourTextures;  // texture numbers 0, 1, ...
    std::vector<TextureImage> normalTextures;  // numbers counting on after the colour textures
};

enum class Form {
    Binary,    // one .glb: pictures inside the binary buffer
    Separate,  // .gltf text with a .bin buffer and PNG pictures beside it
};

// An allocator whose growth leaves new elements uninitialised: the buffer
// is always written right after it grows, so zero-filling it first would
// only cost time.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <typename U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using ByteBuffer = std::vector<uint8_t, UninitializedAllocator<uint8_t>>;

// A file that goes beside a .gltf, by its name inside the output's folder.
struct Resource {
    std::string name;
    std::vector<uint8_t> bytes;
};

struct Document {
    std::string json;
    ByteBuffer buffer;                // the binary buffer (GLB chunk or .bin file)
    std::string bufferName;           // Separate: the .bin file's name (empty when there is no buffer)
    std::vector<Resource> resources;  // Separate: the pictures
};

struct BuildResult {
    bool ok = false;
    std::string error;  // why nothing was built
    Document document;
};

// Which of the given textures the parts use (so that only those need decoding).
struct TextureUse {
    std::vector<bool> colour;
    std::vector<bool> normal;
};
TextureUse texturesUsed(const std::vector<MeshPart>& parts, size_t colourCount, size_t normalCount);

// The document of `source`. `stem` is the output's file name without its
// extension: a .gltf names its buffer "stem.bin" and its pictures
// "stem_ENTRY.png" (see pictureFileName).
BuildResult buildDocument(const Source& source, Form form, const std::string& stem);

// The .glb file of a document: header, JSON chunk, binary chunk.
std::vector<uint8_t> glbBytes(const Document& document);
// Its first bytes: the header, the JSON chunk and the binary chunk's
// header; the buffer and glbPadding() zeros follow.
std::string glbHead(const Document& document);
size_t glbPadding(const Document& document);

// About how many bytes the buffer of `source`'s document takes (pictures
// left aside): the vertices, triangles and animation keys it will hold.
// A document beyond what a .glb can hold (4 GiB) is refused.
uint64_t estimatedBufferSize(const Source& source);

// A picture's file name made from an entry name: only letters, digits, '-',
// '_' and '.' are kept (anything else becomes '_'), the entry's extension
// is dropped and the rest cut to 64 bytes, so the name stays one file in
// the output's folder whatever the entry name holds.
std::string pictureFileName(std::string_view stem, std::string_view entryName);
// The .bin file name of a .gltf: the stem (with '/', '\\' and control
// characters made '_') followed by ".bin".
std::string bufferFileName(std::string_view stem);
// A relative URI for a file name: every byte but the unreserved ones
// (letters, digits, '-', '.', '_', '~') percent-encoded.
std::string uriOf(std::string_view fileName);

// The names that carry a model back in: a part's mesh and node are named
// after its submeshes ("body+belt"; "part N", counted from 1, when none has
// a name), each submesh's material after the submesh ("submesh N" when it
// has no name).
std::string partName(const EmgMesh& mesh, size_t index);
std::string submeshName(const EmgMesh& mesh, size_t index);

// Messages of the builder.
inline constexpr const char* kNothingToExport = "Nothing to export: the block holds no mesh and no bone";
inline constexpr const char* kNotANumber = "Unable to export: a mesh holds a vertex position that is not a number";
inline constexpr const char* kTooLarge = "Unable to export: the document would exceed the 4 GiB a glTF file can hold";

}  // namespace tavox::gltf
