#include "model/obj_text.h"

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <locale.h>
#else
#include <locale.h>
#if defined(__APPLE__)
#include <xlocale.h>
#endif
#endif

namespace tavox::obj {

namespace {

constexpr char kPairs[201] =
    "00010203040506070809"
    "10111213141516171819"
    "20212223242526272829"
    "30313233343536373839"
    "40414243444546474849"
    "50515253545556575859"
    "60616263646566676869"
    "70717273747576777879"
    "80818283848586878889"
    "90919293949596979899";

inline char* putPair(char* out, uint32_t v) {
    std::memcpy(out, kPairs + 2 * v, 2);
    return out + 2;
}

// The digits of a 128-bit integer (integral floats of 2^64 and above).
char* formatU128(char* out, unsigned __int128 v) {
    char buf[40];
    char* p = buf + sizeof buf;
    do {
        *--p = static_cast<char>('0' + static_cast<unsigned>(v % 10));
        v /= 10;
    } while (v != 0);
    const size_t n = static_cast<size_t>(buf + sizeof buf - p);
    std::memcpy(out, p, n);
    return out + n;
}

// Six decimals of a value below one million, zero-padded.
inline char* putSixDigits(char* out, uint32_t v) {
    out = putPair(out, v / 10000);
    out = putPair(out, (v / 100) % 100);
    return putPair(out, v % 100);
}

inline bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// strtof in the "C" locale, whatever locale the program runs in.
float strtofC(const char* s, char** end) {
#if defined(_WIN32)
    static _locale_t c = _create_locale(LC_ALL, "C");
    return _strtof_l(s, end, c);
#else
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return strtof_l(s, end, c);
#endif
}

// The general case: the characters up to `end` are copied with a terminator
// and handed to strtof.
const char* parseSlow(const char* p, const char* end, float& out) {
    const size_t n = static_cast<size_t>(end - p);
    char small[1100];
    std::string large;
    char* text = small;
    if (n >= sizeof small) {
        large.assign(p, n);
        text = large.data();
    } else {
        std::memcpy(small, p, n);
        small[n] = '\0';
    }
    char* stop = nullptr;
    const float v = strtofC(text, &stop);
    if (stop == text) return nullptr;
    out = v;
    return p + (stop - text);
}

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

char* formatUnsigned(char* out, uint64_t v) {
    char buf[kMaxUnsignedLength];
    char* p = buf + sizeof buf;
    while (v >= 100) {
        const uint32_t r = static_cast<uint32_t>(v % 100);
        v /= 100;
        p -= 2;
        std::memcpy(p, kPairs + 2 * r, 2);
    }
    if (v >= 10) {
        p -= 2;
        std::memcpy(p, kPairs + 2 * v, 2);
    } else {
        *--p = static_cast<char>('0' + v);
    }
    const size_t n = static_cast<size_t>(buf + sizeof buf - p);
    std::memcpy(out, p, n);
    return out + n;
}

char* formatFixed6(char* out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const bool negative = (bits >> 31) != 0;
    const uint32_t exponent = (bits >> 23) & 0xFF;
    const uint32_t fraction = bits & 0x7FFFFF;
    if (exponent == 0xFF) {
        const char* text = fraction ? (negative ? "-nan" : "nan") : (negative ? "-inf" : "inf");
        const size_t n = std::strlen(text);
        std::memcpy(out, text, n);
        return out + n;
    }
    if (negative) *out++ = '-';
    // value = m * 2^e exactly.
    const uint64_t m = exponent ? (fraction | 0x800000u) : fraction;
    const int e = exponent ? static_cast<int>(exponent) - 150 : -149;
    if (e >= 0) {
        // An integer: its digits and six zeros.
        if (e <= 39) {
            out = formatUnsigned(out, m << e);
        } else {
            out = formatU128(out, static_cast<unsigned __int128>(m) << e);
        }
        std::memcpy(out, ".000000", 7);
        return out + 7;
    }
    // m / 2^k in millionths, rounded to nearest with ties to even on the
    // exact value. m * 10^6 < 2^44, so for k >= 45 it is below one half
    // millionth and rounds to zero.
    const int k = -e;
    uint64_t q = 0;
    if (k < 45) {
        const uint64_t x = m * 1000000u;
        q = x >> k;
        const uint64_t rest = x & ((uint64_t{1} << k) - 1);
        const uint64_t half = uint64_t{1} << (k - 1);
        if (rest > half || (rest == half && (q & 1))) ++q;
    }
    const uint64_t whole = q / 1000000u;
    const uint32_t millionths = static_cast<uint32_t>(q % 1000000u);
    if (whole < 10) {
        *out++ = static_cast<char>('0' + whole);
    } else {
        out = formatUnsigned(out, whole);
    }
    *out++ = '.';
    return putSixDigits(out, millionths);
}

const char* parseFloat(const char* p, const char* end, float& out) {
    const char* s = p;
    while (s < end && isSpace(*s)) ++s;
    const char* start = s;
    bool negative = false;
    if (s < end && (*s == '+' || *s == '-')) {
        negative = *s == '-';
        ++s;
    }
    // Decimal digits: up to 19 significant ones fit in 64 bits.
    uint64_t w = 0;
    int significant = 0;
    int exponent10 = 0;
    bool anyDigit = false;
    const char* mantissa = s;
    while (s < end && isDigit(*s)) {
        anyDigit = true;
        const uint32_t d = static_cast<uint32_t>(*s - '0');
        if (w != 0 || d != 0) {
            if (significant == 19) return parseSlow(start, end, out);
            w = w * 10 + d;
            ++significant;
        }
        ++s;
    }
    if (s < end && *s == '.') {
        ++s;
        while (s < end && isDigit(*s)) {
            anyDigit = true;
            const uint32_t d = static_cast<uint32_t>(*s - '0');
            if (w != 0 || d != 0) {
                if (significant == 19) return parseSlow(start, end, out);
                w = w * 10 + d;
                ++significant;
            }
            --exponent10;
            ++s;
        }
    }
    // No digits ("inf", "nan", a lone sign) or a hexadecimal number.
    if (!anyDigit) return parseSlow(start, end, out);
    if (s == mantissa + 1 && *mantissa == '0' && s < end && (*s == 'x' || *s == 'X'))
        return parseSlow(start, end, out);
    // The exponent counts only when digits follow the 'e' (and its sign).
    if (s < end && (*s == 'e' || *s == 'E')) {
        const char* t = s + 1;
        bool expNegative = false;
        if (t < end && (*t == '+' || *t == '-')) {
            expNegative = *t == '-';
            ++t;
        }
        if (t < end && isDigit(*t)) {
            int e = 0;
            while (t < end && isDigit(*t)) {
                if (e < 100000) e = e * 10 + (*t - '0');
                ++t;
            }
            exponent10 += expNegative ? -e : e;
            s = t;
        }
    }
    if (w == 0) {
        out = negative ? -0.0f : 0.0f;
        return s;
    }
    // One correctly rounded double operation on exact operands; rounding
    // that double to float is exact rounding unless it sits on a float
    // midpoint (or outside the normal float range): strtof decides those.
    if (w <= (uint64_t{1} << 53) && exponent10 >= -22 && exponent10 <= 22) {
        double d = static_cast<double>(w);
        d = exponent10 < 0 ? d / kPow10[-exponent10] : d * kPow10[exponent10];
        if (d >= static_cast<double>(FLT_MIN) && d <= static_cast<double>(FLT_MAX)) {
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            if ((bits & 0x1FFFFFFFu) != 0x10000000u) {
                const float f = static_cast<float>(d);
                out = negative ? -f : f;
                return s;
            }
        }
    }
    return parseSlow(start, end, out);
}

}  // namespace tavox::obj
