#include "formats/bcm.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <iterator>
#include <string>

namespace tavox {

namespace {

// Header, 48 bytes: the magic, six 16-bit values, eight 32-bit values.
constexpr RecordLayout kHeaderLayout{{1, 4}, {2, 6}, {4, 8}};
constexpr size_t kHeaderSize = 48;

// Input record, 196 bytes: sixteen 12-byte entries, then the count of
// entries in use. The entries hold 16-bit fields at odd offsets, more runs
// than one record layout lists: the record is read with the entries as a
// byte group, and each entry is then put in order with its own layout.
constexpr RecordLayout kInputRecordLayout{{1, 192}, {4, 1}};
constexpr RecordLayout kInputEntryLayout{{2, 2}, {1, 1}, {2, 2}, {1, 1}, {2, 1}};
constexpr size_t kInputRecordSize = 196;
constexpr size_t kEntrySize = 12;
constexpr size_t kEntries = 16;

const char* const kTitles[3] = {"SPECIAL MOVES", "NORMAL MOVES", "SUPER MOVES"};

uint16_t u16At(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

uint32_t u32At(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// How many whole items of `itemSize` bytes lie in the file from `at` on.
int64_t itemsInFile(const InputStream& in, int64_t at, int64_t itemSize) {
    if (at < 0 || at >= in.size()) return 0;
    return (in.size() - at) / itemSize;
}

// The names of a block, each read once at its position and shared by every
// move that points at it. Reading counts the characters of each distinct
// name once against twice the file's size: names side by side never reach
// it, only names that overlap each other can (a name left empty then).
class NameReader {
public:
    explicit NameReader(InputStream& in) : in_(in), left_(2 * in.size() + 65536) {}

    SharedString at(int64_t position) {
        auto [it, added] = names_.try_emplace(position);
        if (added) it->second = read(position);
        return it->second;
    }

private:
    std::string read(int64_t position) {
        std::string name;
        if (!in_.seek(position)) return name;
        for (;;) {
            const int c = in_.get();
            if (c <= 0) break;
            if (static_cast<int64_t>(name.size()) >= left_) {
                left_ = 0;
                return {};
            }
            name.push_back(static_cast<char>(c));
        }
        left_ -= static_cast<int64_t>(name.size()) + 1;
        return name;
    }

    InputStream& in_;
    int64_t left_;
    std::map<int64_t, SharedString> names_;
};

}  // namespace

bool readBcmTables(EndianMode mode, InputStream& in, int64_t offset, BCMTables& tables) {
    tables = BCMTables{};
    uint8_t header[kHeaderSize] = {};
    if (!in.seek(offset)) return false;
    readRecord(mode, in, header, kHeaderLayout);
    if (in.failed() || std::memcmp(header, "#BCM", 4) != 0) return false;

    const uint16_t counts[3] = {u16At(header + 10), u16At(header + 12), u16At(header + 14)};
    const uint32_t inputRecords = u32At(header + 24);
    const uint32_t nameOffsets[3] = {u32At(header + 28), u32At(header + 36), u32At(header + 44)};

    NameReader names(in);
    for (int t = 0; t < 3; ++t) {
        const size_t n = counts[t];
        if (n == 0) continue;
        std::vector<BCMMove>& moves = tables.tables[t];
        moves.resize(n);

        if (t == 0) {
            // Only records that lie whole in the file are read: the count of
            // entries in use is their last field, so a partial record lists nothing.
            const int64_t recordsAt = offsetPosition(offset, inputRecords);
            const size_t records = static_cast<size_t>(std::min<int64_t>(
                static_cast<int64_t>(n), itemsInFile(in, recordsAt, static_cast<int64_t>(kInputRecordSize))));
            std::vector<uint8_t> data(records * kInputRecordSize);
            in.seek(recordsAt);
            readRecordArray(mode, in, data.data(), records, kInputRecordLayout);
            for (size_t k = 0; k < records; ++k) {
                uint8_t* record = data.data() + k * kInputRecordSize;
                if (mode == EndianMode::Big) swapRecords(record, kEntries, kInputEntryLayout);
                const size_t used = std::min<size_t>(u32At(record + 192), kEntries);
                moves[k].inputs.reserve(used);
                for (size_t e = 0; e < used; ++e) {
                    const uint8_t* p = record + e * kEntrySize;
                    BCMInput input;
                    input.unknown0 = u16At(p);
                    input.value = u16At(p + 2);
                    input.direction = p[4];
                    input.unknown5 = u16At(p + 5);
                    input.unknown7 = u16At(p + 7);
                    input.mark = p[9];
                    input.unknown10 = u16At(p + 10);
                    moves[k].inputs.push_back(input);
                }
            }
        }

        // Every move of the count is listed; a move whose name offset lies
        // past the end of the file has an empty name.
        const int64_t namesAt = offsetPosition(offset, nameOffsets[t]);
        std::vector<uint32_t> nameOffsetsRead(static_cast<size_t>(std::min<int64_t>(
            static_cast<int64_t>(n), itemsInFile(in, namesAt, 4))));
        in.seek(namesAt);
        readU32Array(mode, in, nameOffsetsRead.data(), nameOffsetsRead.size());
        for (size_t k = 0; k < nameOffsetsRead.size(); ++k)
            moves[k].name = names.at(offsetPosition(offset, nameOffsetsRead[k]));
    }
    return true;
}

bool readBcmTables(EndianMode mode, const std::string& path, int64_t offset, BCMTables& tables) {
    tables = BCMTables{};
    InputStream in;
    if (!in.open(path)) return false;
    return readBcmTables(mode, in, offset, tables);
}

std::string bcmStructureProblem(EndianMode mode, InputStream& in, int64_t offset, int64_t size) {
    const int64_t end = std::min<int64_t>(offset + size, in.size());
    const auto inside = [&](int64_t at, int64_t bytes) { return at >= offset && bytes >= 0 && at + bytes <= end; };
    uint8_t header[kHeaderSize] = {};
    if (!inside(offset, kHeaderSize) || !in.seek(offset)) return "the move tables' header runs past the block";
    readRecord(mode, in, header, kHeaderLayout);
    if (in.failed() || std::memcmp(header, "#BCM", 4) != 0) return "the move tables' header cannot be read";
    const uint16_t counts[3] = {u16At(header + 10), u16At(header + 12), u16At(header + 14)};
    const uint32_t nameOffsets[3] = {u32At(header + 28), u32At(header + 36), u32At(header + 44)};
    const std::string title[3] = {"special moves", "normal moves", "super moves"};
    if (counts[0] > 0) {
        const int64_t recordsAt = offsetPosition(offset, u32At(header + 24));
        if (!inside(recordsAt, counts[0] * static_cast<int64_t>(kInputRecordSize)))
            return "the input records of the " + title[0] + " lie outside the block";
        uint8_t used[4];
        for (size_t k = 0; k < counts[0]; ++k) {
            in.seek(recordsAt + static_cast<int64_t>(k * kInputRecordSize + 192));
            readRecord(mode, in, used, RecordLayout{{4, 1}});
            if (u32At(used) > kEntries) return "input record " + std::to_string(k) + " counts more than 16 entries";
        }
    }
    // Names scanned so far, by first byte: the position of the NUL that ends
    // them. A name starting inside one of them ends at the same NUL, so each
    // byte is scanned once however the names overlap.
    std::map<int64_t, int64_t> scanned;
    for (int t = 0; t < 3; ++t) {
        const size_t n = counts[t];
        if (n == 0) continue;
        const int64_t tableAt = offsetPosition(offset, nameOffsets[t]);
        if (!inside(tableAt, 4 * static_cast<int64_t>(n))) return "the name offsets of the " + title[t] + " lie outside the block";
        std::vector<uint32_t> slots(n);
        in.seek(tableAt);
        readU32Array(mode, in, slots.data(), n);
        for (size_t k = 0; k < n; ++k) {
            const int64_t at = offsetPosition(offset, slots[k]);
            if (!inside(at, 1)) return "the name of move " + std::to_string(k) + " of the " + title[t] + " lies outside the block";
            auto known = scanned.upper_bound(at);
            if (known != scanned.begin() && std::prev(known)->second >= at) continue;
            const int64_t stop = known == scanned.end() ? end : std::min(end, known->first);
            in.seek(at);
            int64_t p = at;
            while (p < stop && in.get() > 0) ++p;
            if (p == stop && known != scanned.end() && stop == known->first) p = known->second;
            if (p >= end) return "the name of move " + std::to_string(k) + " of the " + title[t] + " runs past the block";
            scanned[at] = p;
        }
    }
    return {};
}

const char* directionSymbol(uint8_t code) {
    switch (code) {
        case 1: return "X";
        case 2: return "^";
        case 4: return "V";
        case 8: return "<-";
        case 10: return "<\\";
        case 12: return "</";
        case 16: return "->";
        case 18: return "/>";
        case 20: return "\\>";
        default: return ".";
    }
}

const char* bcmTableTitle(int t) { return t >= 0 && t < 3 ? kTitles[t] : ""; }

std::string bcmListing(const BCMTables& tables, int t) {
    if (t < 0 || t > 2) return {};
    std::string text = " * ";
    text += kTitles[t];
    text += ":\n\n";
    for (const BCMMove& move : tables.tables[t]) {
        text += move.name.str();
        text += ": ";
        for (const BCMInput& input : move.inputs) {
            text += directionSymbol(input.direction);
            text += "(";
            text += std::to_string(input.value);
            text += ") ";
            if (input.mark == 1) text += "*";
        }
        text += "\n";
    }
    text += "\n";
    return text;
}

}  // namespace tavox
