/*
 * Reads an "#EMA" animation block into an AnimationSet and, separately, checks such a block
 * strictly. Reading goes in passes over the whole block: headers first, then value tables, track
 * headers and index lists, and last the assembly of tracks and animations. Structures are kept in
 * maps by their position in the stream, so offsets that meet at one place share one read, and a
 * byte budget bounds the total. The reader shortens or drops what does not fit, while
 * animationStructureProblem reports the first such place. The lookups by bone or track rely on the
 * sorted order that the assembly produces.
 */
#include "anim/animation.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <tuple>
#include <utility>

#include "model/skeleton_layout.h"

namespace tavox {

namespace {

// The fixed 20 bytes at the start of an animation. The track offsets, 4 bytes each, follow
// directly, which is why the code reads them at the animation's position + 20.
struct AnimationHeader {
    uint16_t duration;
    uint16_t trackCount;
    uint32_t valueCount;
    uint32_t unknown8;
    uint32_t nameOffset;        // from the animation's start
    uint32_t valueTableOffset;  // from the animation's start
};
static_assert(sizeof(AnimationHeader) == 20);
// Each pair is a field width and a count: two fields of 2 bytes and four of 4 make 20. A change to
// the struct needs the same change here, and the asserts catch a difference in size but not in
// order.
constexpr RecordLayout kAnimationHeaderLayout{{2, 2}, {4, 4}};
static_assert(kAnimationHeaderLayout.size == sizeof(AnimationHeader));

// The fixed 8 bytes at the start of a track. The key times follow directly; the index list lies
// where indexListOffset says, or right behind the times.
struct TrackHeader {
    uint16_t bone;
    uint8_t component;
    uint8_t flags;
    uint16_t keyCount;
    uint16_t indexListOffset;  // from the track's start
};
static_assert(sizeof(TrackHeader) == 8);
constexpr RecordLayout kTrackHeaderLayout{{2, 1}, {1, 2}, {2, 2}};
static_assert(kTrackHeaderLayout.size == sizeof(TrackHeader));

// The low two bits of the flags give the axis, 0 to 3, and the others are switches. Flags 0x62,
// for example, mean axis 2 with 2-byte times and 4-byte indices, not absolute.
constexpr uint8_t kAxisMask = 0x03;
constexpr uint8_t kAbsoluteFlag = 0x10;
constexpr uint8_t kWideTimesFlag = 0x20;
constexpr uint8_t kWideIndicesFlag = 0x40;

// Cuts a count taken from the file to the whole elements that fit before its end, so that no
// allocation follows an unchecked count. With 100 bytes, position 90, width 4 and 5 wanted, the
// result is 2; a position outside the file gives 0.
size_t fitting(const InputStream& in, int64_t position, size_t wanted, size_t width) {
    if (position < 0 || position >= in.size()) return 0;
    const int64_t room = (in.size() - position) / static_cast<int64_t>(width);
    return static_cast<size_t>(std::min<int64_t>(room, static_cast<int64_t>(wanted)));
}

// What one block may make us read: every distinct structure (an animation's
// header and track offsets, a value table, a track's header and times, an
// index list, a name) counts its bytes once, however many animations or
// tracks point at it. The structures of a well-formed block lie side by
// side, so together they take no more than the file; only structures that
// overlap each other can add up to more.
struct ReadBudget {
    int64_t left;
    // A refusal takes nothing from the budget, so a smaller structure can still be read after a
    // large one was turned down.
    bool take(int64_t n) {
        if (n > left) return false;
        left -= n;
        return true;
    }
};

// The top two bits of an entry are the distance from the value to its tangent in the value table,
// and 0 means no tangent. The narrow entry 0x8005 gives value 5, step 2 and tangent 7; 0x0005
// gives value 5 and tangent -1. Even the largest 30-bit value plus 3 fits an int32_t.
void unpackIndex(uint32_t entry, bool wide, Key& key) {
    const uint32_t value = wide ? entry & 0x3FFFFFFFu : entry & 0x3FFFu;
    const uint32_t step = wide ? entry >> 30 : (entry >> 14) & 3u;
    key.valueIndex = value;
    key.tangentIndex = step ? static_cast<int32_t>(value + step) : -1;
}

// One animation position of the block, read once whatever number of
// offsets point at it.
struct AnimationAt {
    int64_t position = 0;
    bool read = false;  // its header and track offsets lay in the file and the budget
    AnimationHeader header{};
    std::vector<uint32_t> trackOffsets;
    Animation animation;
};

// One track position, read once whatever number of animations use it.
struct TrackAt {
    bool read = false;  // its header and keys lie in the file and the budget
    TrackHeader header{};
    std::vector<uint16_t> times;
    int64_t indexPosition = 0;
    Track track;
};

// Key of a shared table: its position, and for index lists their width.
using TableKey = std::pair<int64_t, int>;

// Holds the state of one reading of a block. The passes in read() fill the maps that later passes
// look into, so an instance serves one call.
class BlockReader {
public:
    // The budget is twice the file size plus 64 KiB: a file of 1000 bytes allows 67536. The
    // constant keeps small files from running short.
    BlockReader(EndianMode mode, InputStream& in) : mode_(mode), in_(in), budget_{2 * in.size() + 65536} {}

    // The animations at `positions`, each distinct position read once.
    void read(const std::vector<int64_t>& positions, AnimationSet& set) {
        std::vector<size_t> which(positions.size());
        std::map<int64_t, size_t> byPosition;
        for (size_t i = 0; i < positions.size(); ++i) {
            // The map gives each distinct position its slot in animations_. Positions 40, 90, 40
            // make two slots, and `which` becomes 0, 1, 0.
            auto [it, added] = byPosition.emplace(positions[i], animations_.size());
            if (added) {
                animations_.emplace_back();
                animations_.back().position = positions[i];
            }
            which[i] = it->second;
        }
        // The order matters: all headers must be known before the longest user of a value table
        // can be found, and all track headers before the longest user of an index list. The
        // finishing steps need all of these tables.
        for (AnimationAt& a : animations_) readHeader(a);
        readValueTables();
        readTracks();
        readIndexLists();
        for (auto& [position, t] : tracks_) finishTrack(t);
        for (AnimationAt& a : animations_) finishAnimation(a);

        set.animations.reserve(positions.size());
        set.names.reserve(positions.size());
        for (size_t i = 0; i < positions.size(); ++i) {
            // The set keeps one entry per table slot, in the order of the table. Slots with the
            // same position get copies of one animation, with the same id.
            set.animations.push_back(animations_[which[i]].animation);
            const std::string& name = set.animations.back().name.str();
            // try_emplace keeps the first index when a name occurs again; later animations of that
            // name are reached by index alone.
            set.indexByName.try_emplace(name, static_cast<int>(i));
            set.names.push_back(name);
        }
    }

private:
    void readHeader(AnimationAt& a) {
        in_.seek(a.position);
        readRecord(mode_, in_, &a.header, kAnimationHeaderLayout);
        // An animation that stops here, or at the budget below, keeps read == false and no track
        // offsets. It still takes its slot in the set, so the indices of the others do not shift.
        if (in_.failed()) return;
        const size_t trackCount = fitting(in_, offsetPosition(a.position, 20), a.header.trackCount, 4);
        if (!budget_.take(20 + 4 * static_cast<int64_t>(trackCount))) return;
        a.trackOffsets.resize(trackCount);
        readU32Array(mode_, in_, a.trackOffsets.data(), trackCount);
        a.read = true;
    }

    int64_t valuesAt(const AnimationAt& a) const { return offsetPosition(a.position, a.header.valueTableOffset); }
    size_t valueCount(const AnimationAt& a) const { return fitting(in_, valuesAt(a), a.header.valueCount, 4); }

    // Each value table once, as long as its longest user wants it.
    void readValueTables() {
        // If one animation wants 10 values at a position and another 50, the table is read once
        // with 50 and charged 200 bytes. finishAnimation passes each animation's own count when it
        // takes the table.
        std::map<int64_t, size_t> longest;
        for (const AnimationAt& a : animations_)
            if (a.read) longest[valuesAt(a)] = std::max(longest[valuesAt(a)], valueCount(a));
        for (const auto& [position, count] : longest) {
            std::vector<float> values(count, 0.0f);
            // A table of no values, or one the budget refuses, is stored empty. Its users then
            // find their value indices out of range and mark those samples as not valid.
            if (count && budget_.take(4 * static_cast<int64_t>(count))) {
                in_.seek(position);
                readF32Array(mode_, in_, values.data(), count);
            } else {
                values.clear();
            }
            valueTables_.emplace(position, SharedVector<float>(std::move(values)));
        }
    }

    // Every track position once: its header and times, and where its index list lies.
    void readTracks() {
        for (const AnimationAt& a : animations_) {
            for (uint32_t offset : a.trackOffsets) {
                const int64_t position = offsetPosition(a.position, offset);
                // Tracks are found by absolute position, so two animations whose relative offsets
                // differ can still meet at one entry.
                auto [it, added] = tracks_.try_emplace(position);
                if (added) readTrackHeader(position, it->second);
            }
        }
    }

    void readTrackHeader(int64_t t, TrackAt& track) {
        TrackHeader& h = track.header;
        in_.seek(t);
        readRecord(mode_, in_, &h, kTrackHeaderLayout);
        if (in_.failed()) return;
        const int64_t count = h.keyCount;
        const int64_t timeBytes = count * (h.flags & kWideTimesFlag ? 2 : 1);
        const int64_t indexBytes = count * (h.flags & kWideIndicesFlag ? 4 : 2);
        const int64_t timesAt = offsetPosition(t, 8);
        // The stored offset counts if it is greater than the byte length of the times; otherwise
        // the list is taken to follow the times. Ten 1-byte times with offset 20 put the list at t
        // + 20, with offset 0 at t + 8 + 10.
        track.indexPosition =
            timeBytes < h.indexListOffset ? offsetPosition(t, h.indexListOffset) : offsetPosition(t, 8 + timeBytes);
        // A track that does not fit is dropped whole, not shortened, and this is settled before
        // anything is allocated for it.
        if (timesAt + timeBytes > in_.size() || track.indexPosition + indexBytes > in_.size()) return;
        // The index bytes are not charged here: tracks may share a list, and readIndexLists
        // charges it once.
        if (!budget_.take(8 + timeBytes)) return;
        track.times.resize(static_cast<size_t>(count));
        in_.seek(timesAt);
        if (h.flags & kWideTimesFlag) {
            readU16Array(mode_, in_, track.times.data(), track.times.size());
        } else {
            std::vector<uint8_t> narrow(static_cast<size_t>(count));
            readBytes(mode_, in_, narrow.data(), narrow.size());
            std::copy(narrow.begin(), narrow.end(), track.times.begin());
        }
        track.read = true;
    }

    // The width is part of an index list's key, because the same bytes read as 2-byte and as
    // 4-byte entries give different lists.
    static int indexWidth(const TrackAt& t) { return t.header.flags & kWideIndicesFlag ? 4 : 2; }

    // Each index list once, as long as its longest user wants it.
    void readIndexLists() {
        std::map<TableKey, size_t> longest;
        for (const auto& [position, t] : tracks_) {
            if (!t.read) continue;
            size_t& n = longest[{t.indexPosition, indexWidth(t)}];
            n = std::max<size_t>(n, t.header.keyCount);
        }
        for (const auto& [key, count] : longest) {
            std::vector<uint32_t> entries;
            // A refused list is stored empty, which finishTrack recognises by its being shorter
            // than the track's times.
            if (count && budget_.take(key.second * static_cast<int64_t>(count))) {
                entries.resize(count);
                in_.seek(key.first);
                if (key.second == 4) {
                    readU32Array(mode_, in_, entries.data(), count);
                } else {
                    std::vector<uint16_t> narrow(count);
                    readU16Array(mode_, in_, narrow.data(), count);
                    std::copy(narrow.begin(), narrow.end(), entries.begin());
                }
            }
            indexLists_.emplace(key, std::move(entries));
        }
    }

    void finishTrack(TrackAt& t) {
        if (!t.read) return;
        // The list may be longer than this track needs, since it has the length of its longest
        // user. The loop below uses just the first entries, one for each time.
        const std::vector<uint32_t>& entries = indexLists_[{t.indexPosition, indexWidth(t)}];
        if (entries.size() < t.times.size()) {  // the budget ran out before the list was read
            t.read = false;
            return;
        }
        const TrackHeader& h = t.header;
        Track& track = t.track;
        // Components 0 to 2 are kept. All higher values fall together into kOtherComponent, so
        // such tracks of one bone and axis share one key in finishAnimation, where the last one
        // wins.
        track.component = h.component <= 2 ? static_cast<int8_t>(h.component) : int8_t{kOtherComponent};
        track.bone = h.bone;
        track.axis = h.flags & kAxisMask;
        track.absolute = h.flags & kAbsoluteFlag;
        std::vector<Key> keys(t.times.size());
        const bool wide = indexWidth(t) == 4;
        for (size_t k = 0; k < keys.size(); ++k) {
            keys[k].time = t.times[k];
            unpackIndex(entries[k], wide, keys[k]);
        }
        track.ascendingTimes = true;
        for (size_t k = 2; k < keys.size(); ++k)
            if (keys[k].time < keys[k - 1].time) track.ascendingTimes = false;
        track.keys = SharedVector<Key>(std::move(keys));
        t.times = {};
    }

    // A counted name at `position`, read once.
    const SharedString& nameAt(int64_t position) {
        auto [it, added] = names_.try_emplace(position);
        // The name is charged after reading, with one byte for its length. If the budget refuses
        // it, the empty entry stays in the map and later users of the position get the empty name
        // too.
        if (added) {
            in_.seek(position);
            std::string name = readCountedString(mode_, in_);
            if (budget_.take(1 + static_cast<int64_t>(name.size()))) it->second = SharedString(std::move(name));
        }
        return it->second;
    }

    void finishAnimation(AnimationAt& at) {
        Animation& anim = at.animation;
        // Ids start at 1, and an animation that could not be read gets one as well. The atomic
        // counter keeps them distinct when blocks are read on several threads.
        anim.id = nextAnimationId.fetch_add(1) + 1;
        if (!at.read) return;
        const AnimationHeader& h = at.header;
        anim.duration = h.duration;
        anim.values = SharedVector<float>(valueTables_[valuesAt(at)], valueCount(at));
        // The name lies 10 bytes past its stored offset; animationStructureProblem applies the
        // same shift. The sum is made in 64 bits so that a large offset does not wrap.
        anim.name = nameAt(offsetPosition(at.position, int64_t{h.nameOffset} + 10));

        // Keyed by bone, then component (-1 first), then axis: the order of the track list.
        std::map<uint32_t, const Track*> byKey;
        for (uint32_t offset : at.trackOffsets) {
            const TrackAt& t = tracks_[offsetPosition(at.position, offset)];
            if (!t.read) continue;
            const Track& track = t.track;
            // Bone 3, component 1, axis 2 gives 0x00030202. Adding 1 to the component makes room
            // for -1 as 0, so the numeric order of the keys equals the order findTrack searches
            // by.
            const uint32_t key = static_cast<uint32_t>(track.bone) << 16 |
                                 static_cast<uint32_t>(track.component + 1) << 8 | track.axis;
            // When several tracks have the same key, the last in the offset list replaces the
            // earlier ones. The pointer stays valid because inserting into a std::map does not
            // move its elements.
            byKey[key] = &track;
        }
        std::vector<Track> tracks;
        tracks.reserve(byKey.size());
        for (const auto& [key, track] : byKey) tracks.push_back(*track);

        std::vector<BoneTracks> bones;
        for (size_t i = 0; i < tracks.size(); ++i) {
            const Track& t = tracks[i];
            // The tracks are sorted by bone, so a new bone number starts a new entry and each bone
            // gets exactly one. This also leaves the bones ascending, as findBoneTracks needs.
            if (bones.empty() || bones.back().bone != t.bone) {
                bones.emplace_back();
                bones.back().bone = t.bone;
            }
            // Other components and the w axis are stored but never evaluated.
            if (t.component >= 0 && t.axis <= 2) bones.back().track[t.component][t.axis] = static_cast<int32_t>(i);
        }
        // The keys ready for sampling, while what is prepared ahead stays
        // within the bound: animations that share long tracks but not
        // their values would otherwise prepare them again each time.
        size_t keyCount = 0;
        for (const Track& t : tracks) keyCount += t.keys.size();
        // Samples are prepared for all of an animation's tracks or for none. An animation that
        // exceeds the rest keeps its keys and values but no samples, and a shorter one after it
        // may still get them.
        if (samplesLeft_ >= static_cast<int64_t>(keyCount)) {
            samplesLeft_ -= static_cast<int64_t>(keyCount);
            std::vector<SampleKey> samples;
            samples.reserve(keyCount);
            const SharedVector<float>& v = anim.values;
            for (Track& t : tracks) {
                // The samples of all tracks lie in one array, one for each key in key order. With
                // tracks of 3 and 5 keys, firstSample is 0 and 3.
                t.firstSample = static_cast<uint32_t>(samples.size());
                for (const Key& k : t.keys) {
                    SampleKey s;
                    s.time = static_cast<float>(k.time);
                    // Value indices come from the file and may point past the table. Such a key
                    // gets value 0 and valid == false; a missing or outlying tangent becomes 0
                    // without making the key invalid.
                    s.valid = k.valueIndex < v.size();
                    s.value = s.valid ? v[k.valueIndex] : 0.0f;
                    s.tangent = k.tangentIndex >= 0 && static_cast<size_t>(k.tangentIndex) < v.size()
                                    ? v[static_cast<size_t>(k.tangentIndex)]
                                    : 0.0f;
                    samples.push_back(s);
                }
            }
            anim.samples = SharedVector<SampleKey>(std::move(samples));
        }
        // The tracks are moved out last, because the loops above still read their keys and write
        // firstSample into them.
        anim.tracks = SharedVector<Track>(std::move(tracks));
        anim.boneTracks = SharedVector<BoneTracks>(std::move(bones));
        at.trackOffsets = {};
    }

    static inline std::atomic<uint64_t> nextAnimationId{0};

    EndianMode mode_;
    // Must stay declared before samplesLeft_, whose initializer asks it for the file size: members
    // are initialized in the order of their declaration.
    InputStream& in_;
    ReadBudget budget_;
    // Keys prepared for sampling (16 bytes each), at most as many as the file has bytes.
    int64_t samplesLeft_ = in_.size() + 65536;
    std::vector<AnimationAt> animations_;
    std::map<int64_t, SharedVector<float>> valueTables_;
    std::map<int64_t, TrackAt> tracks_;
    std::map<TableKey, std::vector<uint32_t>> indexLists_;
    std::map<int64_t, SharedString> names_;
};



}  // namespace

// A binary search in the order bone, component, axis that finishAnimation sets up. The pointer
// leads into this animation's own track list and must not outlive it.
const Track* Animation::findTrack(uint16_t bone, int component, int axis) const {
    auto it = std::lower_bound(tracks.begin(), tracks.end(), std::make_tuple(bone, component, axis),
                               [](const Track& t, const auto& k) {
                                   return std::make_tuple(t.bone, static_cast<int>(t.component),
                                                          static_cast<int>(t.axis)) < k;
                               });
    // lower_bound returns the first track not less than the wanted one, which may be a different
    // track or the end, so all three parts are compared again.
    if (it == tracks.end() || it->bone != bone || it->component != component || it->axis != axis) return nullptr;
    return &*it;
}

const BoneTracks* Animation::findBoneTracks(uint16_t bone) const {
    auto it = std::lower_bound(boneTracks.begin(), boneTracks.end(), bone,
                               [](const BoneTracks& b, uint16_t v) { return b.bone < v; });
    return it != boneTracks.end() && it->bone == bone ? &*it : nullptr;
}

int AnimationSet::findAnimation(std::string_view name) const {
    auto it = indexByName.find(name);
    return it == indexByName.end() ? -1 : it->second;
}

void AnimationSet::clear() {
    skeleton.clear();
    animations.clear();
    indexByName.clear();
    names.clear();
}

// The set is cleared before the file is opened, so a failure leaves it empty instead of holding
// the previous animations.
bool readAnimationSet(EndianMode mode, const std::string& path, int64_t blockStart, AnimationSet& set) {
    set.clear();
    InputStream in;
    if (!in.open(path)) return false;
    return readAnimationSet(mode, in, blockStart, set);
}

// Returns false when the start cannot be read or lacks the "#EMA" mark. Past that point it returns
// true even if parts are missing, so a caller must look at the set, not just the result, to learn
// what was read.
bool readAnimationSet(EndianMode mode, InputStream& in, int64_t b, AnimationSet& set) {
    set.clear();
    char magic[4] = {};
    if (!in.seek(b)) return false;
    readBytes(mode, in, magic, 4);
    if (in.failed() || std::memcmp(magic, "#EMA", 4) != 0) return false;

    uint16_t tableOffset = 0, animationCount = 0;
    uint32_t skeletonOffset = 0;
    in.seek(b + 6);
    readU16(mode, in, tableOffset);
    in.seek(b + 12);
    readU32(mode, in, skeletonOffset);
    in.seek(b + 16);
    readU16(mode, in, animationCount);

    const int64_t tableAt = offsetPosition(b, tableOffset);
    // A table that runs past the end of the file is shortened to the offsets that fit, so the set
    // can hold fewer animations than the header states.
    std::vector<uint32_t> offsets(fitting(in, tableAt, animationCount, 4));
    in.seek(tableAt);
    readU32Array(mode, in, offsets.data(), offsets.size());

    // Offset 0 would read the block's own header as a skeleton: no skeleton.
    if (skeletonOffset != 0) readSkeletonSection(mode, in, offsetPosition(b, skeletonOffset), set.skeleton);

    std::vector<int64_t> positions(offsets.size());
    for (size_t i = 0; i < offsets.size(); ++i) positions[i] = offsetPosition(b, offsets[i]);
    BlockReader(mode, in).read(positions, set);
    return true;
}

// The strict counterpart of readAnimationSet: it walks the same offsets but returns a message for
// the first structure outside the block, and an empty string when it finds none. Its limit is the
// end of the block or of the file, whichever comes first.
std::string animationStructureProblem(EndianMode mode, InputStream& in, int64_t b, int64_t size) {
    const int64_t end = std::min<int64_t>(b + size, in.size());
    // Zero bytes exactly at the end count as inside, so an empty array there is no problem.
    const auto inside = [&](int64_t at, int64_t bytes) { return at >= b && bytes >= 0 && at + bytes <= end; };
    if (!inside(b, 20)) return "the animation block's header runs past the block";
    in.seek(b + 6);
    const uint16_t tableOffset = readU16(mode, in);
    in.seek(b + 12);
    const uint32_t skeletonOffset = readU32(mode, in);
    in.seek(b + 16);
    const uint16_t count = readU16(mode, in);
    const int64_t tableAt = offsetPosition(b, tableOffset);
    if (!inside(tableAt, 4 * int64_t{count})) return "the table of animations lies outside the block";
    std::vector<uint32_t> offsets(count);
    in.seek(tableAt);
    readU32Array(mode, in, offsets.data(), count);

    if (skeletonOffset != 0) {
        const int64_t s = offsetPosition(b, skeletonOffset);
        if (!inside(s, sizeof(SkeletonHeader))) return "the skeleton section lies outside the block";
        const SkeletonSectionLayout section = parseSkeletonSection(mode, in, s, static_cast<size_t>(size) + 64);
        if (!section.status.complete) return "the skeleton section: " + section.status.problem;
    }

    std::set<int64_t> animations, tracks;
    for (size_t i = 0; i < offsets.size(); ++i) {
        const int64_t a = offsetPosition(b, offsets[i]);
        // A position that occurs again is checked once. A message therefore names the first
        // animation that uses the position.
        if (!animations.insert(a).second) continue;
        const std::string which = "animation " + std::to_string(i);
        if (!inside(a, 20)) return which + " lies outside the block";
        AnimationHeader h{};
        in.seek(a);
        readRecord(mode, in, &h, kAnimationHeaderLayout);
        if (!inside(a + 20, 4 * int64_t{h.trackCount})) return which + ": its track offsets run past the block";
        if (h.valueCount && !inside(offsetPosition(a, h.valueTableOffset), 4 * int64_t{h.valueCount}))
            return which + ": its values lie outside the block";
        const int64_t name = offsetPosition(a, int64_t{h.nameOffset} + 10);
        if (!inside(name, 1)) return which + ": its name lies outside the block";
        in.seek(name);
        // The byte at the name's position is its length: a 5 at position 100 means that bytes 101
        // to 105 must lie in the block too.
        if (!inside(name + 1, readU8(mode, in))) return which + ": its name runs past the block";
        std::vector<uint32_t> trackOffsets(h.trackCount);
        in.seek(a + 20);
        readU32Array(mode, in, trackOffsets.data(), trackOffsets.size());
        for (size_t k = 0; k < trackOffsets.size(); ++k) {
            const int64_t t = offsetPosition(a, trackOffsets[k]);
            // The set of tracks spans all animations, so a shared track is checked with the first
            // animation that points to it.
            if (!tracks.insert(t).second) continue;
            const std::string track = which + " track " + std::to_string(k);
            if (!inside(t, 8)) return track + " lies outside the block";
            TrackHeader th{};
            in.seek(t);
            readRecord(mode, in, &th, kTrackHeaderLayout);
            const int64_t timeBytes = int64_t{th.keyCount} * (th.flags & kWideTimesFlag ? 2 : 1);
            const int64_t indexBytes = int64_t{th.keyCount} * (th.flags & kWideIndicesFlag ? 4 : 2);
            // The same rule as in readTrackHeader decides where the index list lies. The two must
            // change together, or this check would judge other bytes than the reader uses.
            const int64_t indices =
                timeBytes < th.indexListOffset ? offsetPosition(t, th.indexListOffset) : offsetPosition(t, 8 + timeBytes);
            if (!inside(t + 8, timeBytes) || !inside(indices, indexBytes)) return track + ": its keys run past the block";
        }
    }
    return {};
}

}  // namespace tavox
