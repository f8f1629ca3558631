// The skeleton's nodes and skin.

#include <algorithm>
#include <map>
#include <string_view>

#include "gltf/builder.h"

namespace tavox::gltf {

namespace {

// One bone as the export sees it, whichever skeleton it comes from.
struct BoneIn {
    std::string name;
    int parent = -1;  // position of the parent bone, -1 for none
    // Relative to the parent. Vectors are rows here, so the world matrix is the local one times
    // the parent's world matrix.
    Matrix4 bindLocal;
    Matrix4d bindWorld;
    // True when bindWorld came with the source; otherwise addSkeleton works it out after loops are
    // cut. All bones of one skeleton agree, so testing the first is enough.
    bool haveWorld = false;
};

// Cuts every loop of parent links (a loop would make the nodes a cycle):
// walking up from each bone, the link that leads back into the walk is
// dropped. Each bone is walked once.
void breakLoops(std::vector<int>& parent) {
    // kWalking marks the bones of the current walk only. Meeting a kDone bone ends a walk without
    // a cut, because everything above that bone has been cleared of loops before.
    enum : uint8_t { kUnseen, kWalking, kDone };
    std::vector<uint8_t> state(parent.size(), kUnseen);
    std::vector<int> path;
    for (size_t start = 0; start < parent.size(); ++start) {
        if (state[start] != kUnseen) continue;
        path.clear();
        int cur = static_cast<int>(start);
        while (cur >= 0 && state[static_cast<size_t>(cur)] == kUnseen) {
            state[static_cast<size_t>(cur)] = kWalking;
            path.push_back(cur);
            const int up = parent[static_cast<size_t>(cur)];
            // With parents 0 to 1, 1 to 2 and 2 to 0, the walk from 0 reaches 2, sees that its
            // parent 0 is still being walked, and makes 2 a root; 0 and 1 keep their links.
            if (up >= 0 && state[static_cast<size_t>(up)] == kWalking) {
                parent[static_cast<size_t>(cur)] = -1;  // closes a loop
                break;
            }
            cur = up;
        }
        for (int b : path) state[static_cast<size_t>(b)] = kDone;
    }
}

bool isIdentity(const Matrix4& m) {
    const Matrix4 id;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (m.m[r][c] != id.m[r][c]) return false;
    return true;
}

}  // namespace

// Adds one node per bone and returns the tables that tie bones to nodes, indexed by the bone's
// position in the list built here. The model's own skeleton is preferred, and the animation set's
// is used only when the model has no bones. With neither, the result stays empty and addSkin
// answers -1 for it.
SkeletonNodes addSkeleton(Builder& b, const Source& source) {
    SkeletonNodes out;
    std::vector<BoneIn> bones;
    std::vector<int> rawParent;
    const bool model = source.skeleton && !source.skeleton->bones.empty();
    const AnimationSet* set = source.animations;
    if (model) {
        const ModelSkeleton& sk = *source.skeleton;
        // Bone indices can have gaps, while the tables need positions without any: bones visited
        // as 2, 5 and 9 get 0, 1 and 2. The loop that fills the list visits them in the same
        // order, so the positions match.
        std::map<uint16_t, int> position;
        for (const auto& [index, bone] : sk.bones) position.emplace(index, static_cast<int>(position.size()));
        const std::map<uint16_t, Matrix4> world = sk.bindWorldMatrices();
        for (const auto& [index, bone] : sk.bones) {
            BoneIn in;
            auto name = sk.names.find(index);
            if (name != sk.names.end()) in.name = name->second;
            auto p = position.find(bone.parent);
            // A parent that is not in the skeleton, or a bone that names itself as parent, makes
            // the bone a root.
            in.parent = p != position.end() && bone.parent != index ? p->second : -1;
            in.bindLocal = bone.bindMatrix;
            auto w = world.find(index);
            in.bindWorld = Matrix4d::of(w != world.end() ? w->second : bone.bindMatrix);
            in.haveWorld = true;
            bones.push_back(std::move(in));
        }
    } else if (set && !set->skeleton.bones.empty()) {
        const AnimationSkeleton& sk = set->skeleton;
        for (size_t i = 0; i < sk.bones.size(); ++i) {
            BoneIn in;
            // Read by bone index without a check, so the names must be at least as many as the
            // bones.
            in.name = sk.names[i];
            const uint16_t p = sk.parentOf(static_cast<uint16_t>(i));
            in.parent = p == kNoBone || p == i ? -1 : p;
            in.bindLocal = sk.bones[i].bindMatrix;
            bones.push_back(std::move(in));
        }
    }
    if (bones.empty()) return out;

    const size_t n = bones.size();
    std::vector<int> parent(n);
    // The links are copied so that cutting loops leaves the original parents in the bone list for
    // the comparison made when the nodes are placed.
    for (size_t i = 0; i < n; ++i) parent[i] = bones[i].parent;
    breakLoops(parent);

    // World bind matrices of a skeleton that has none yet: parents first.
    if (!bones[0].haveWorld) {
        std::vector<uint8_t> done(n, 0);
        std::vector<int> chain;
        for (size_t i = 0; i < n; ++i) {
            // Climbs to the nearest ancestor that is done, then works back down, so each parent's
            // matrix is ready before its child's. For bone 5 under 2 under 0 the order is 0, 2, 5.
            // The climb would not end if loops had been left in.
            chain.clear();
            for (int c = static_cast<int>(i); c >= 0 && !done[static_cast<size_t>(c)]; c = parent[static_cast<size_t>(c)])
                chain.push_back(c);
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                BoneIn& bone = bones[static_cast<size_t>(*it)];
                const int p = parent[static_cast<size_t>(*it)];
                bone.bindWorld = p >= 0 ? Matrix4d::of(bone.bindLocal) * bones[static_cast<size_t>(p)].bindWorld
                                        : Matrix4d::of(bone.bindLocal);
                done[static_cast<size_t>(*it)] = 1;
            }
        }
    }

    size_t roots = 0;
    for (int p : parent) roots += p < 0;
    // The extra node carries the model matrix and gives several roots one common parent. Only a
    // model's skeleton gets it.
    if (model && (!isIdentity(source.skeleton->modelMatrix) || roots > 1)) {
        Node node;
        node.name = source.name;
        node.trs = mirroredTrs(Matrix4d::of(source.skeleton->modelMatrix));
        out.modelNode = static_cast<int>(b.nodes.size());
        b.nodes.push_back(std::move(node));
        b.sceneNodes.push_back(static_cast<uint32_t>(out.modelNode));
    }

    // The animation bone of each model bone: the lowest index of its name.
    out.animationBone.assign(n, -1);
    if (set) {
        if (model) {
            // The keys are views into the set's own name strings, which outlive this map. A model
            // bone whose name is not found keeps -1.
            std::map<std::string_view, int> byName;
            for (size_t i = 0; i < set->skeleton.names.size(); ++i)
                byName.emplace(set->skeleton.names[i], static_cast<int>(i));
            for (size_t i = 0; i < n; ++i) {
                auto found = byName.find(bones[i].name);
                Matrix4d inverse;
                // A bone whose bind matrix cannot be inverted is not skinned by the pose.
                if (found != byName.end() && invert(bones[i].bindWorld, inverse)) out.animationBone[i] = found->second;
            }
        } else {
            for (size_t i = 0; i < n; ++i) out.animationBone[i] = static_cast<int>(i);
        }
    }

    // Bone nodes are added in one run from here, so bone i is node first + i.
    const auto first = static_cast<uint32_t>(b.nodes.size());
    out.node.resize(n);
    out.parent = parent;
    out.bindWorld.resize(n);
    for (size_t i = 0; i < n; ++i) {
        Node node;
        node.name = bones[i].name;
        // A root, including a bone cut from a loop, has no parent node to build on and takes its
        // world matrix; a bone with its link intact takes the local one.
        const int p = parent[i];
        if (p < 0)
            node.trs = mirroredTrs(bones[i].bindWorld);
        else if (p == bones[i].parent)
            node.trs = mirroredTrs(Matrix4d::of(bones[i].bindLocal));
        out.node[i] = first + static_cast<uint32_t>(i);
        out.bindWorld[i] = bones[i].bindWorld;
        b.nodes.push_back(std::move(node));
    }
    // Linking waits until all the nodes exist, because a parent may stand later in the list than
    // its child.
    for (size_t i = 0; i < n; ++i) {
        const int p = parent[i];
        if (p >= 0)
            b.nodes[out.node[static_cast<size_t>(p)]].children.push_back(out.node[i]);
        else if (out.modelNode >= 0)
            b.nodes[static_cast<size_t>(out.modelNode)].children.push_back(out.node[i]);
        else
            b.sceneNodes.push_back(out.node[i]);
    }
    // Parents first: by depth below the roots.
    std::vector<uint32_t> depth(n, 0);
    for (size_t i = 0; i < n; ++i) {
        uint32_t d = 0;
        // The bound on d ends the climb after at most n + 1 steps, whatever the links are.
        for (int p = parent[i]; p >= 0 && d <= n; p = parent[static_cast<size_t>(p)]) ++d;
        depth[i] = d;
    }
    out.order.resize(n);
    for (size_t i = 0; i < n; ++i) out.order[i] = static_cast<uint32_t>(i);
    // Stable, so bones of equal depth keep their list order. Inside the lambda, a and b are bone
    // positions; b hides the builder.
    std::stable_sort(out.order.begin(), out.order.end(), [&](uint32_t a, uint32_t b) { return depth[a] < depth[b]; });
    if (out.modelNode >= 0) {
        out.commonRoot = out.modelNode;
    } else if (roots == 1) {
        for (size_t i = 0; i < n; ++i)
            if (parent[i] < 0) out.commonRoot = static_cast<int>(out.node[i]);
    }
    return out;
}

// Joint i and matrix i both belong to bone i, so the joint numbers in vertices must be bone
// positions, not node numbers. Returns the skin's number, or -1 when there are no bones.
int addSkin(Builder& b, const SkeletonNodes& skeleton) {
    const size_t n = skeleton.node.size();
    if (n == 0) return -1;
    std::vector<float> matrices(16 * n);
    for (size_t i = 0; i < n; ++i) {
        Matrix4d inverse;
        // A matrix that cannot be inverted still needs its slot, or the matrices of later joints
        // would shift; it gets the default one.
        if (!invert(skeleton.bindWorld[i], inverse)) inverse = Matrix4d{};
        mirroredAffine(inverse, matrices.data() + 16 * i);
    }
    Skin skin;
    skin.joints = skeleton.node;
    skin.skeleton = skeleton.commonRoot;
    skin.inverseBindMatrices = b.addAccessor(matrices.data(), matrices.size() * sizeof(float), 0, kFloat,
                                             static_cast<uint32_t>(n), "MAT4");
    b.skins.push_back(std::move(skin));
    return static_cast<int>(b.skins.size() - 1);
}

}  // namespace tavox::gltf
