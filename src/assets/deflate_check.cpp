#include "assets/deflate_check.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace tavox {

namespace {

constexpr int kMaxBits = 15;

// Base values and extra bits of length symbols 257..285 and distance symbols 0..29.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Bits of the stream, least significant first, read in large chunks.
class BitReader {
public:
    explicit BitReader(InputStream& in) : in_(in), buffer_(kChunk + 8) {}

    // At least n (<= 32) bits buffered; false when the stream has fewer left.
    bool need(int n) {
        while (count_ < n) {
            if (pos_ + 8 <= length_) {
                uint64_t v;
                std::memcpy(&v, buffer_.data() + pos_, 8);
                bits_ |= v << count_;
                const int take = (63 - count_) >> 3;
                pos_ += static_cast<size_t>(take);
                count_ += take * 8;
                continue;
            }
            if (pos_ < length_) {
                bits_ |= uint64_t{buffer_[pos_++]} << count_;
                count_ += 8;
                continue;
            }
            if (!refill()) return false;
        }
        return true;
    }
    // Tops the bit buffer up to at least 56 bits from the chunk in one load;
    // false when fewer than 8 bytes are left in it (the careful path then).
    bool fill() {
        if (pos_ + 8 > length_) return false;
        uint64_t v;
        std::memcpy(&v, buffer_.data() + pos_, 8);
        bits_ |= v << count_;
        const int take = (63 - count_) >> 3;
        pos_ += static_cast<size_t>(take);
        count_ += take * 8;
        return true;
    }
    uint64_t bits() const { return bits_; }
    int count() const { return count_; }
    // Up to `n` bits, zeros past the end of the stream; `available` says how many are real.
    uint32_t peek(int n, int& available) {
        available = need(n) ? n : count_;
        return static_cast<uint32_t>(bits_ & ((uint64_t{1} << n) - 1));
    }
    uint32_t peek(int n) const { return static_cast<uint32_t>(bits_ & ((uint64_t{1} << n) - 1)); }
    void drop(int n) {
        bits_ >>= n;
        count_ -= n;
    }
    // n bits as a number; false when the stream has fewer.
    bool take(int n, uint32_t& v) {
        if (n == 0) {
            v = 0;
            return true;
        }
        if (!need(n)) return false;
        v = peek(n);
        drop(n);
        return true;
    }
    void alignToByte() { drop(count_ & 7); }
    // Skips n whole bytes (after alignToByte); false when the stream has fewer.
    bool skipBytes(uint64_t n) {
        while (n && count_ >= 8) {
            drop(8);
            --n;
        }
        // The bits above count_ are bytes read ahead; skipping past them
        // makes them stale.
        bits_ &= count_ ? (uint64_t{1} << count_) - 1 : 0;
        while (n) {
            if (pos_ == length_ && !refill()) return false;
            const uint64_t step = std::min<uint64_t>(n, length_ - pos_);
            pos_ += static_cast<size_t>(step);
            n -= step;
        }
        return true;
    }

private:
    static constexpr size_t kChunk = 256 * 1024;
    bool refill() {
        length_ = in_.read(buffer_.data(), kChunk);
        pos_ = 0;
        return length_ > 0;
    }
    InputStream& in_;
    std::vector<uint8_t> buffer_;
    size_t pos_ = 0, length_ = 0;
    uint64_t bits_ = 0;
    int count_ = 0;
};

// A canonical Huffman code as a table on the first kRootBits bits, with
// sub-tables for longer codes (small enough to stay in the first-level
// cache). Entry: symbol << 8 | length (the whole code's); a root entry for
// longer codes is offset << 8 | 0x80 | the bits its sub-table adds; 0 where
// no code starts (an incomplete code).
constexpr int kRootBits = 10;
constexpr uint32_t kSubTable = 0x80;

struct Code {
    std::vector<uint32_t> table;
    int bits = 0;  // the longest code length; 0 when no symbol has a code
};

enum class Build { Ok, OverSubscribed, Incomplete };

// Builds the code of `lengths`, and says whether it is complete (zlib's inflate_table).
Build buildCode(const uint8_t* lengths, int n, Code& code) {
    int count[kMaxBits + 1] = {};
    for (int s = 0; s < n; ++s) ++count[lengths[s]];
    int max = kMaxBits;
    while (max >= 1 && count[max] == 0) --max;
    code.bits = max;
    int left = 1;
    for (int len = 1; len <= kMaxBits; ++len) {
        left <<= 1;
        left -= count[len];
        if (left < 0) return Build::OverSubscribed;
    }
    code.table.assign(size_t{1} << kRootBits, 0);
    if (max == 0) return Build::Incomplete;
    int next[kMaxBits + 1] = {};
    int codeValue = 0;
    count[0] = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
        codeValue = (codeValue + count[len - 1]) << 1;
        next[len] = codeValue;
    }
    // The reversed codes, and for each root index the longest code under it.
    std::vector<uint32_t> reversed(static_cast<size_t>(n));
    int longest[1 << kRootBits] = {};
    for (int s = 0; s < n; ++s) {
        const int len = lengths[s];
        if (!len) continue;
        const int c = next[len]++;
        uint32_t r = 0;
        for (int i = 0; i < len; ++i) r |= static_cast<uint32_t>((c >> i) & 1) << (len - 1 - i);
        reversed[static_cast<size_t>(s)] = r;
        if (len > kRootBits) {
            int& l = longest[r & ((1u << kRootBits) - 1)];
            l = std::max(l, len);
        }
    }
    for (uint32_t root = 0; root < (1u << kRootBits); ++root) {
        if (!longest[root]) continue;
        const int extra = longest[root] - kRootBits;
        code.table[root] = static_cast<uint32_t>(code.table.size()) << 8 | kSubTable | static_cast<uint32_t>(extra);
        code.table.resize(code.table.size() + (size_t{1} << extra), 0);
    }
    for (int s = 0; s < n; ++s) {
        const int len = lengths[s];
        if (!len) continue;
        const uint32_t r = reversed[static_cast<size_t>(s)];
        const uint32_t entry = static_cast<uint32_t>(s) << 8 | static_cast<uint32_t>(len);
        if (len <= kRootBits) {
            for (uint32_t i = r; i < (1u << kRootBits); i += 1u << len) code.table[i] = entry;
        } else {
            const uint32_t root = code.table[r & ((1u << kRootBits) - 1)];
            const uint32_t base = root >> 8, size = 1u << (root & 15);
            for (uint32_t i = r >> kRootBits; i < size; i += 1u << (len - kRootBits)) code.table[base + i] = entry;
        }
    }
    return left > 0 ? Build::Incomplete : Build::Ok;
}

// The entry for the code at the start of `b`.
inline uint32_t lookup(const uint32_t* table, uint64_t b) {
    const uint32_t e = table[b & ((1u << kRootBits) - 1)];
    if (!(e & kSubTable)) return e;
    return table[(e >> 8) + ((b >> kRootBits) & ((1u << (e & 15)) - 1))];
}

// The next symbol of `code`, or -1 when no code matches or the stream ends first.
inline int decode(BitReader& bits, const Code& code) {
    if (code.bits == 0) return -1;
    int available;
    const uint32_t entry = lookup(code.table.data(), bits.peek(code.bits, available));
    const int len = static_cast<int>(entry & 15);
    if (entry == 0 || len > available) return -1;
    bits.drop(len);
    return static_cast<int>(entry >> 8);
}

class Walker {
public:
    explicit Walker(InputStream& in) : bits_(in) {}

    // The first block's header alone: its type, and for a dynamic block its
    // codes, by zlib's rules.
    bool firstHeader() {
        uint32_t last, type;
        if (!bits_.take(1, last) || !bits_.take(2, type)) return false;
        if (type == 0) {
            bits_.alignToByte();
            uint32_t len, nlen;
            return bits_.take(16, len) && bits_.take(16, nlen) && len == (~nlen & 0xFFFF);
        }
        if (type == 1) return true;
        if (type == 2) return dynamicCodes();
        return false;
    }

    DeflateCheck run() {
        DeflateCheck result;
        for (;;) {
            uint32_t last, type;
            if (!bits_.take(1, last) || !bits_.take(2, type)) return result;
            bool ok = false;
            switch (type) {
                case 0: ok = stored(); break;
                case 1: ok = fixedCodes() && data(); break;
                case 2: ok = dynamicCodes() && data(); break;
                default: return result;  // invalid block type
            }
            if (!ok) return result;
            if (last) {
                result.valid = true;
                result.outputSize = out_;
                return result;
            }
        }
    }

private:
    bool stored() {
        bits_.alignToByte();
        uint32_t len, nlen;
        if (!bits_.take(16, len) || !bits_.take(16, nlen)) return false;
        if (len != (~nlen & 0xFFFF)) return false;  // invalid stored block lengths
        out_ += len;
        return bits_.skipBytes(len);
    }

    bool fixedCodes() {
        if (fixedLit_.table.empty()) {
            uint8_t l[288];
            std::fill(l, l + 144, 8);
            std::fill(l + 144, l + 256, 9);
            std::fill(l + 256, l + 280, 7);
            std::fill(l + 280, l + 288, 8);
            buildCode(l, 288, fixedLit_);
            uint8_t d[32];
            std::fill(d, d + 32, 5);
            buildCode(d, 32, fixedDist_);
        }
        lit_ = &fixedLit_;
        dist_ = &fixedDist_;
        return true;
    }

    bool dynamicCodes() {
        uint32_t hlit, hdist, hclen;
        if (!bits_.take(5, hlit) || !bits_.take(5, hdist) || !bits_.take(4, hclen)) return false;
        const int nlen = static_cast<int>(hlit) + 257, ndist = static_cast<int>(hdist) + 1;
        if (nlen > 286 || ndist > 30) return false;  // too many length or distance symbols
        uint8_t codeLengths[19] = {};
        for (uint32_t i = 0; i < hclen + 4; ++i) {
            uint32_t v;
            if (!bits_.take(3, v)) return false;
            codeLengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(v);
        }
        Code lengthCode;
        if (buildCode(codeLengths, 19, lengthCode) != Build::Ok) return false;  // invalid code lengths set
        uint8_t lens[286 + 30] = {};
        int have = 0;
        while (have < nlen + ndist) {
            const int sym = decode(bits_, lengthCode);
            if (sym < 0) return false;
            if (sym < 16) {
                lens[have++] = static_cast<uint8_t>(sym);
                continue;
            }
            uint32_t extra;
            int copy;
            uint8_t len = 0;
            if (sym == 16) {
                if (have == 0) return false;  // invalid bit length repeat
                len = lens[have - 1];
                if (!bits_.take(2, extra)) return false;
                copy = 3 + static_cast<int>(extra);
            } else if (sym == 17) {
                if (!bits_.take(3, extra)) return false;
                copy = 3 + static_cast<int>(extra);
            } else {
                if (!bits_.take(7, extra)) return false;
                copy = 11 + static_cast<int>(extra);
            }
            if (have + copy > nlen + ndist) return false;  // invalid bit length repeat
            std::fill(lens + have, lens + have + copy, len);
            have += copy;
        }
        if (lens[256] == 0) return false;  // missing end-of-block
        // zlib accepts an incomplete code only when it is a single one-bit code.
        const Build l = buildCode(lens, nlen, dynLit_);
        if (l == Build::OverSubscribed || (l == Build::Incomplete && dynLit_.bits != 1)) return false;
        const Build d = buildCode(lens + nlen, ndist, dynDist_);
        if (d == Build::OverSubscribed || (d == Build::Incomplete && dynDist_.bits > 1)) return false;
        lit_ = &dynLit_;
        dist_ = &dynDist_;
        return true;
    }

    bool data() {
        const Code& lit = *lit_;
        const Code& dist = *dist_;
        const uint32_t* litTable = lit.table.data();
        const uint32_t* distTable = dist.table.data();
        for (;;) {
            // With 56 bits at hand a whole symbol (at most 15 + 5 + 15 + 13
            // bits) decodes without looking at the input again.
            if (!bits_.fill() || dist.bits == 0) return dataCarefully();
            uint64_t b = bits_.bits();
            int used = 0;
            uint32_t entry = lookup(litTable, b);
            int len = static_cast<int>(entry & 15);
            if (entry == 0) return false;
            // Literals, as many as the bits at hand hold.
            while ((entry >> 8) < 256) {
                ++out_;
                used += len;
                b >>= len;
                if (used > 56 - 15) break;
                entry = lookup(litTable, b);
                len = static_cast<int>(entry & 15);
                if (entry == 0) {
                    bits_.drop(used);
                    return false;
                }
            }
            if ((entry >> 8) < 256) {
                bits_.drop(used);
                continue;
            }
            const int sym = static_cast<int>(entry >> 8);
            used += len;
            b >>= len;
            if (sym == 256) {
                bits_.drop(used);
                return true;
            }
            if (sym > 285) return false;  // invalid literal/length code
            const int lengthExtra = kLengthExtra[sym - 257];
            const uint32_t length = kLengthBase[sym - 257] + static_cast<uint32_t>(b & ((1u << lengthExtra) - 1));
            b >>= lengthExtra;
            used += lengthExtra;
            if (used > 56 - 28) {  // not enough left for a distance: take the rest afresh
                bits_.drop(used);
                bits_.fill();
                b = bits_.bits();
                used = 0;
                if (bits_.count() < 28) {
                    const int d = decode(bits_, dist);
                    if (!distance(d, length)) return false;
                    continue;
                }
            }
            const uint32_t d = lookup(distTable, b);
            if (d == 0) return false;
            const int dlen = static_cast<int>(d & 15);
            const int dsym = static_cast<int>(d >> 8);
            if (dsym > 29) return false;  // invalid distance code
            b >>= dlen;
            const int distanceExtra = kDistanceExtra[dsym];
            const uint64_t dist64 = kDistanceBase[dsym] + (b & ((uint64_t{1} << distanceExtra) - 1));
            used += dlen + distanceExtra;
            bits_.drop(used);
            if (dist64 > out_) return false;  // invalid distance too far back
            out_ += length;
        }
    }

    // The rest of a block after a length symbol's distance code `d`.
    bool distance(int d, uint32_t length) {
        if (d < 0 || d > 29) return false;  // invalid distance code
        uint32_t extra;
        if (!bits_.take(kDistanceExtra[d], extra)) return false;
        if (kDistanceBase[d] + uint64_t{extra} > out_) return false;  // invalid distance too far back
        out_ += length;
        return true;
    }

    // Symbol by symbol, checking for the end of the input at every step.
    bool dataCarefully() {
        const Code& lit = *lit_;
        const Code& dist = *dist_;
        for (;;) {
            const int sym = decode(bits_, lit);
            if (sym < 0) return false;
            if (sym < 256) {
                ++out_;
                continue;
            }
            if (sym == 256) return true;
            if (sym > 285) return false;  // invalid literal/length code
            uint32_t extra;
            if (!bits_.take(kLengthExtra[sym - 257], extra)) return false;
            if (!distance(decode(bits_, dist), kLengthBase[sym - 257] + extra)) return false;
        }
    }

    BitReader bits_;
    Code fixedLit_, fixedDist_, dynLit_, dynDist_;
    const Code* lit_ = nullptr;
    const Code* dist_ = nullptr;
    uint64_t out_ = 0;
};

}  // namespace

bool checkFirstBlockHeader(InputStream& in, int64_t start) {
    if (!in.seek(start)) return false;
    return Walker(in).firstHeader();
}

DeflateCheck checkDeflateStream(InputStream& in, int64_t start) {
    if (!in.seek(start)) return {};
    return Walker(in).run();
}

}  // namespace tavox
