// Byte swapping of big-endian vertex and index arrays, with byte shuffles
// (AVX2 or SSSE3, chosen at run time) where the processor has them.

#include <atomic>
#include <cstring>

#include "model/emg.h"
#include "model/emg_swap.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define TAVOX_SHUFFLE_SWAP 1
#endif

namespace tavox {

namespace {

// Whether the processor has the instructions of `kernel` (Best: never).
bool processorHas(SwapKernel kernel) {
    switch (kernel) {
        case SwapKernel::Scalar: return true;
#ifdef TAVOX_SHUFFLE_SWAP
        case SwapKernel::Ssse3: return __builtin_cpu_supports("ssse3");
        case SwapKernel::Avx2: return __builtin_cpu_supports("avx2");
#endif
        default: return false;
    }
}

SwapKernel bestKernel() {
    if (processorHas(SwapKernel::Avx2)) return SwapKernel::Avx2;
    if (processorHas(SwapKernel::Ssse3)) return SwapKernel::Ssse3;
    return SwapKernel::Scalar;
}

// The kernel the swaps use, never Best. It is chosen on first use (the
// initialisation of a local static is safe when several threads get there
// at once, as the batch export's do) and changes only when a test picks
// another; each swap of an array reads it once, relaxed.
std::atomic<SwapKernel>& kernelInUse() {
    static std::atomic<SwapKernel> kernel{bestKernel()};
    return kernel;
}

// Swaps every 32-bit word of `Words`-word vertices except word `Keep` (the
// blend-index byte group).
template <size_t Words, size_t Keep>
void swapWords(uint8_t* dst, const uint8_t* src, size_t count) {
    for (size_t v = 0; v < count; ++v, src += Words * 4, dst += Words * 4) {
        uint32_t w[Words];
        std::memcpy(w, src, sizeof w);
        for (size_t i = 0; i < Words; ++i)
            if (i != Keep) w[i] = __builtin_bswap32(w[i]);
        std::memcpy(dst, w, sizeof w);
    }
}

void swapScalar(uint8_t* dst, const uint8_t* src, uint32_t vertexSize, size_t count) {
    switch (vertexSize) {
    case 64: swapWords<16, 12>(dst, src, count); break;
    case 40: swapWords<10, 6>(dst, src, count); break;
    case 32: swapWords<8, 8>(dst, src, count); break;
    default:
        if (dst != src) std::memcpy(dst, src, size_t{vertexSize} * count);  // opaque bytes stay as stored
        break;
    }
}

void swap16Scalar(uint16_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint16_t>(p[i] >> 8 | p[i] << 8);
}

#ifdef TAVOX_SHUFFLE_SWAP

SwapKernel currentKernel() { return kernelInUse().load(std::memory_order_relaxed); }

// The vertices repeat every `period` bytes (a multiple of the vertex size
// and of the register width W), so one byte-shuffle mask per register of a
// period swaps the whole array. Shuffles work within 16-byte halves, which
// no 4-byte field crosses.
template <size_t W>
struct ShuffleMasks {
    size_t lanes = 0;        // registers per period
    size_t verticesPer = 0;  // vertices per period
    alignas(32) uint8_t masks[5][W]{};

    ShuffleMasks(uint32_t vertexSize, int keepWord) {
        const size_t period = vertexSize % W == 0 ? vertexSize : 5 * W;  // 40-byte vertices: 5 registers
        lanes = period / W;
        verticesPer = period / vertexSize;
        const size_t wordsPerVertex = vertexSize / 4;
        for (size_t lane = 0; lane < lanes; ++lane)
            for (size_t b = 0; b < W; ++b) {
                const size_t word = (lane * W + b) / 4;
                const bool keep = keepWord >= 0 && word % wordsPerVertex == static_cast<size_t>(keepWord);
                const size_t inHalf = b % 16;
                masks[lane][b] = static_cast<uint8_t>(keep ? inHalf : (inHalf / 4) * 4 + 3 - inHalf % 4);
            }
    }
};

template <size_t W>
const ShuffleMasks<W>& masksFor(uint32_t vertexSize) {
    static const ShuffleMasks<W> m64(64, 12), m40(40, 6), m32(32, -1);
    return vertexSize == 64 ? m64 : vertexSize == 40 ? m40 : m32;
}

template <size_t Lanes>
__attribute__((target("avx2"))) void shuffle32(uint8_t* dst, const uint8_t* src, const uint8_t (*m)[32], size_t periods) {
    typedef char v32 __attribute__((vector_size(32), aligned(1)));
    typedef char m32 __attribute__((vector_size(32)));
    m32 masks[Lanes];
    for (size_t l = 0; l < Lanes; ++l) std::memcpy(&masks[l], m[l], 32);
    for (size_t i = 0; i < periods; ++i, src += Lanes * 32, dst += Lanes * 32)
        for (size_t l = 0; l < Lanes; ++l) {
            const v32 in = *reinterpret_cast<const v32*>(src + 32 * l);
            *reinterpret_cast<v32*>(dst + 32 * l) = __builtin_ia32_pshufb256(in, masks[l]);
        }
}

template <size_t Lanes>
__attribute__((target("ssse3"))) void shuffle16(uint8_t* dst, const uint8_t* src, const uint8_t (*m)[16], size_t periods) {
    typedef char v16 __attribute__((vector_size(16), aligned(1)));
    typedef char m16 __attribute__((vector_size(16)));
    m16 masks[Lanes];
    for (size_t l = 0; l < Lanes; ++l) std::memcpy(&masks[l], m[l], 16);
    for (size_t i = 0; i < periods; ++i, src += Lanes * 16, dst += Lanes * 16)
        for (size_t l = 0; l < Lanes; ++l) {
            const v16 in = *reinterpret_cast<const v16*>(src + 16 * l);
            *reinterpret_cast<v16*>(dst + 16 * l) = __builtin_ia32_pshufb128(in, masks[l]);
        }
}

// Swaps whole periods with shuffles; returns how many vertices it did.
size_t swapShuffled(uint8_t* dst, const uint8_t* src, uint32_t vertexSize, size_t count) {
    const SwapKernel kernel = currentKernel();
    if (kernel == SwapKernel::Avx2) {
        const ShuffleMasks<32>& m = masksFor<32>(vertexSize);
        const size_t periods = count / m.verticesPer;
        switch (m.lanes) {
        case 1: shuffle32<1>(dst, src, m.masks, periods); break;
        case 2: shuffle32<2>(dst, src, m.masks, periods); break;
        case 5: shuffle32<5>(dst, src, m.masks, periods); break;
        default: return 0;
        }
        return periods * m.verticesPer;
    }
    if (kernel == SwapKernel::Ssse3) {
        const ShuffleMasks<16>& m = masksFor<16>(vertexSize);
        const size_t periods = count / m.verticesPer;
        switch (m.lanes) {
        case 2: shuffle16<2>(dst, src, m.masks, periods); break;
        case 4: shuffle16<4>(dst, src, m.masks, periods); break;
        case 5: shuffle16<5>(dst, src, m.masks, periods); break;
        default: return 0;
        }
        return periods * m.verticesPer;
    }
    return 0;
}

__attribute__((target("ssse3"))) void swap16Ssse3(uint16_t* p, size_t n) {
    typedef char v16 __attribute__((vector_size(16), aligned(1)));
    typedef char m16 __attribute__((vector_size(16)));
    const m16 mask = {1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14};
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        v16* lane = reinterpret_cast<v16*>(p + i);
        *lane = __builtin_ia32_pshufb128(*lane, mask);
    }
    swap16Scalar(p + i, n - i);
}

__attribute__((target("avx2"))) void swap16Avx2(uint16_t* p, size_t n) {
    typedef char v32 __attribute__((vector_size(32), aligned(1)));
    typedef char m32 __attribute__((vector_size(32)));
    const m32 mask = {1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14,
                      1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14};
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        v32* lane = reinterpret_cast<v32*>(p + i);
        lane[0] = __builtin_ia32_pshufb256(lane[0], mask);
        lane[1] = __builtin_ia32_pshufb256(lane[1], mask);
    }
    swap16Scalar(p + i, n - i);
}
#endif

}  // namespace

void swapEmgVertices(uint8_t* dst, const uint8_t* src, uint32_t vertexSize, size_t count) {
    size_t done = 0;
#ifdef TAVOX_SHUFFLE_SWAP
    if (vertexSize == 64 || vertexSize == 40 || vertexSize == 32) done = swapShuffled(dst, src, vertexSize, count);
#endif
    const size_t at = done * vertexSize;
    swapScalar(dst + at, src + at, vertexSize, count - done);
}

void swapEmgVertices(uint8_t* data, uint32_t vertexSize, size_t count) { swapEmgVertices(data, data, vertexSize, count); }

bool useSwapKernel(SwapKernel kernel) {
    if (kernel == SwapKernel::Best) kernel = bestKernel();
    if (!processorHas(kernel)) return false;
    kernelInUse().store(kernel, std::memory_order_relaxed);
    return true;
}

void swapU16Values(uint16_t* values, size_t n) {
#ifdef TAVOX_SHUFFLE_SWAP
    const SwapKernel kernel = currentKernel();
    if (kernel == SwapKernel::Avx2) {
        swap16Avx2(values, n);
        return;
    }
    if (kernel == SwapKernel::Ssse3) {
        swap16Ssse3(values, n);
        return;
    }
#endif
    swap16Scalar(values, n);
}

}  // namespace tavox
