// The document's JSON text.

#include <cctype>

#include "gltf/builder.h"
#include "formats/json_writer.h"

namespace tavox::gltf {

namespace {

// The index counts within the list that the flag picks, so a colour and a normal picture can carry
// the same index; neither field identifies a picture without the other.
const TextureImage& imageOf(const Source& source, const Picture& p) {
    return p.normal ? source.normalTextures[p.index] : source.colourTextures[p.index];
}

// Leaves out each part that equals glTF's default (zero translation, quaternion 0, 0, 0, 1, unit
// scale), since a reader fills in the same values. The comparisons are exact, so even a tiny
// offset is written.
void writeTrs(JsonWriter& j, const Trs& trs) {
    if (trs.t[0] != 0 || trs.t[1] != 0 || trs.t[2] != 0) {
        j.key("translation");
        j.floats(trs.t, 3);
    }
    if (trs.r[0] != 0 || trs.r[1] != 0 || trs.r[2] != 0 || trs.r[3] != 1) {
        j.key("rotation");
        j.floats(trs.r, 4);
    }
    if (trs.s[0] != 1 || trs.s[1] != 1 || trs.s[2] != 1) {
        j.key("scale");
        j.floats(trs.s, 3);
    }
}

}  // namespace

// Turns the finished builder into text and bytes. It uses the builder up: binary pictures are
// added to it as views, and its buffer is moved out at the end, so call this once, after all
// nodes, meshes, skins and animations are in.
Document serialize(Builder& b, const Source& source, Form form, const std::string& stem) {
    Document doc;
    // Pictures: inside the buffer, or files beside the text.
    std::vector<uint32_t> pictureViews;
    // Just one of the two lists is filled, depending on the form, with one entry per picture in
    // the order of b.pictures; the images array below looks them up by picture number.
    std::vector<std::string> pictureNames;
    for (const Picture& p : b.pictures) {
        const TextureImage& image = imageOf(source, p);
        if (form == Form::Binary) {
            // The views must be added before the JSON is begun, because the bufferViews array and
            // the buffer's byteLength are written from the builder further down.
            pictureViews.push_back(b.addView(image.png.data(), image.png.size(), 0));
            continue;
        }
        std::string name = pictureFileName(stem, image.name);
        // Two entries of the same name (or names that differ only in case)
        // get numbered files.
        const auto taken = [&](const std::string& candidate) {
            for (const std::string& n : pictureNames) {
                if (n.size() != candidate.size()) continue;
                bool same = true;
                // tolower is undefined for negative values, and a plain char can be negative for
                // bytes above 127, so each byte goes through unsigned char first.
                for (size_t k = 0; k < n.size() && same; ++k)
                    same = std::tolower(static_cast<unsigned char>(n[k])) ==
                           std::tolower(static_cast<unsigned char>(candidate[k]));
                if (same) return true;
            }
            return false;
        };
        if (taken(name)) {
            // Cuts the last four characters, so this relies on pictureFileName ending its names in
            // ".png". A second "skin.png" becomes "skin_2.png"; a third finds that taken too and
            // becomes "skin_3.png".
            const std::string base = name.substr(0, name.size() - 4);
            for (int k = 2;; ++k) {
                std::string candidate = base + "_" + std::to_string(k) + ".png";
                if (!taken(candidate)) {
                    name = std::move(candidate);
                    break;
                }
            }
        }
        // The final name is recorded here for the image's uri and used for the resource below, so
        // the text and the file beside it agree.
        pictureNames.push_back(name);
        doc.resources.push_back({name, image.png});
    }
    const std::string binName = bufferFileName(stem);

    // glTF refers to things by their position in an array. Each loop below therefore writes its
    // list whole and in order; skipping or sorting an entry would shift the numbers that others
    // hold.
    JsonWriter j;
    j.beginObject();
    j.key("asset");
    j.beginObject();
    j.member("version", "2.0");
    j.member("generator", "Tavox Assets Explorer");
    j.endObject();

    j.member("scene", 0);
    j.key("scenes");
    j.beginArray();
    j.beginObject();
    j.member("name", source.name);
    // glTF does not allow empty arrays, so a list with nothing in it is left out along with its
    // key. The same test guards the other top-level lists below.
    if (!b.sceneNodes.empty()) {
        j.key("nodes");
        j.indices(b.sceneNodes);
    }
    j.endObject();
    j.endArray();

    if (!b.nodes.empty()) {
        j.key("nodes");
        j.beginArray();
        for (const Node& n : b.nodes) {
            j.beginObject();
            j.member("name", n.name);
            if (!n.children.empty()) {
                j.key("children");
                j.indices(n.children);
            }
            writeTrs(j, n.trs);
            // Zero is a valid index and a negative one means none, hence the comparison instead of
            // a plain truth test.
            if (n.mesh >= 0) j.member("mesh", n.mesh);
            if (n.skin >= 0) j.member("skin", n.skin);
            // Core glTF has no visibility flag for a node; extras is the place it leaves for an
            // application's own data, which other readers may ignore.
            if (n.hidden) {
                j.key("extras");
                j.beginObject();
                j.member("hidden", true);
                j.endObject();
            }
            j.endObject();
        }
        j.endArray();
    }

    if (!b.meshes.empty()) {
        j.key("meshes");
        j.beginArray();
        for (const Mesh& m : b.meshes) {
            j.beginObject();
            j.member("name", m.name);
            j.key("primitives");
            j.beginArray();
            for (const Primitive& p : m.primitives) {
                j.beginObject();
                j.key("attributes");
                j.beginObject();
                for (const Attribute& a : p.attributes) j.member(a.semantic, a.accessor);
                j.endObject();
                // No mode is written, so glTF's default applies and the indices are read as a
                // plain triangle list.
                j.member("indices", p.indices);
                if (p.material >= 0) j.member("material", p.material);
                j.endObject();
            }
            j.endArray();
            j.endObject();
        }
        j.endArray();
    }

    if (!b.materials.empty()) {
        j.key("materials");
        j.beginArray();
        for (const Material& m : b.materials) {
            j.beginObject();
            j.member("name", m.name);
            j.key("pbrMetallicRoughness");
            j.beginObject();
            // The number refers to the textures array, which has one entry per picture in the same
            // order, so a picture's number serves as its texture's number.
            if (m.colourTexture >= 0) {
                j.key("baseColorTexture");
                j.beginObject();
                j.member("index", m.colourTexture);
                j.endObject();
            }
            // Written although it is zero: glTF's default is 1, which would show the surfaces as
            // bare metal.
            j.member("metallicFactor", 0);
            j.endObject();
            if (m.normalTexture >= 0) {
                j.key("normalTexture");
                j.beginObject();
                j.member("index", m.normalTexture);
                j.endObject();
            }
            j.endObject();
        }
        j.endArray();
    }

    if (!b.pictures.empty()) {
        j.key("textures");
        j.beginArray();
        // Texture i points at image i, and they all share sampler 0, the single one written below.
        for (size_t i = 0; i < b.pictures.size(); ++i) {
            j.beginObject();
            j.member("sampler", 0);
            j.member("source", static_cast<uint32_t>(i));
            j.endObject();
        }
        j.endArray();
        j.key("images");
        j.beginArray();
        for (size_t i = 0; i < b.pictures.size(); ++i) {
            j.beginObject();
            j.member("name", imageOf(source, b.pictures[i]).name);
            // An embedded image has no file name to tell its type by, so glTF requires a mimeType
            // next to the bufferView.
            if (form == Form::Binary) {
                j.member("bufferView", pictureViews[i]);
                j.member("mimeType", "image/png");
            } else {
                j.member("uri", uriOf(pictureNames[i]));
            }
            j.endObject();
        }
        j.endArray();
        j.key("samplers");
        j.beginArray();
        j.beginObject();
        j.member("magFilter", 9729);  // LINEAR
        j.member("minFilter", 9987);  // LINEAR_MIPMAP_LINEAR
        j.endObject();
        j.endArray();
    }

    if (!b.skins.empty()) {
        j.key("skins");
        j.beginArray();
        for (const Skin& s : b.skins) {
            j.beginObject();
            j.member("inverseBindMatrices", s.inverseBindMatrices);
            if (s.skeleton >= 0) j.member("skeleton", s.skeleton);
            j.key("joints");
            j.indices(s.joints);
            j.endObject();
        }
        j.endArray();
    }

    if (!b.animations.empty()) {
        j.key("animations");
        j.beginArray();
        for (const AnimationDef& a : b.animations) {
            j.beginObject();
            j.member("name", a.name);
            j.key("channels");
            j.beginArray();
            // Channel c uses sampler c. The samplers loop below must run over the same list in the
            // same order, or curves would drive the wrong nodes.
            for (size_t c = 0; c < a.channels.size(); ++c) {
                j.beginObject();
                j.member("sampler", static_cast<uint32_t>(c));
                j.key("target");
                j.beginObject();
                j.member("node", a.channels[c].node);
                j.member("path", a.channels[c].path);
                j.endObject();
                j.endObject();
            }
            j.endArray();
            j.key("samplers");
            j.beginArray();
            for (const Channel& c : a.channels) {
                j.beginObject();
                j.member("input", c.input);
                j.member("interpolation", "LINEAR");
                j.member("output", c.output);
                j.endObject();
            }
            j.endArray();
            j.endObject();
        }
        j.endArray();
    }

    if (!b.accessors.empty()) {
        j.key("accessors");
        j.beginArray();
        for (const Accessor& a : b.accessors) {
            j.beginObject();
            j.member("bufferView", a.view);
            j.member("componentType", a.componentType);
            if (a.normalized) j.member("normalized", true);
            j.member("count", a.count);
            j.member("type", a.type);
            // Only min is tested, so whoever fills min must fill max with as many values.
            if (!a.min.empty()) {
                j.key("min");
                j.floats(a.min.data(), a.min.size());
                j.key("max");
                j.floats(a.max.data(), a.max.size());
            }
            j.endObject();
        }
        j.endArray();
    }

    if (!b.views.empty()) {
        j.key("bufferViews");
        j.beginArray();
        for (const View& v : b.views) {
            j.beginObject();
            j.member("buffer", 0);
            // An offset of zero is glTF's default and is left out; a target of zero means that
            // none was given.
            if (v.offset) j.member("byteOffset", static_cast<uint64_t>(v.offset));
            j.member("byteLength", static_cast<uint64_t>(v.length));
            if (v.target) j.member("target", v.target);
            j.endObject();
        }
        j.endArray();
        j.key("buffers");
        j.beginArray();
        j.beginObject();
        // Reads the size while the builder still owns the bytes; the move into the document comes
        // after the text is done.
        j.member("byteLength", static_cast<uint64_t>(b.buffer.size()));
        // A buffer without a uri stands for the binary chunk of a .glb file; the separate form
        // names the file beside the text.
        if (form == Form::Separate) j.member("uri", uriOf(binName));
        j.endObject();
        j.endArray();
    }
    j.endObject();

    doc.json = j.take();
    // The name stays unset when there are no bytes, and in the binary form, where the buffer has
    // no file of its own.
    if (form == Form::Separate && !b.buffer.empty()) doc.bufferName = binName;
    doc.buffer = std::move(b.buffer);
    return doc;
}

}  // namespace tavox::gltf
