// Number text: the "%f" formatter against printf and the float parser
// against strtof, over special values, ties and many random values; and the
// OBJ line reader against the fgets/sscanf reading it replaces.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "assets/edits.h"
#include "model/obj_import.h"
#include "model/obj_text.h"
#include "support/test_support.h"

namespace tavox::test {
namespace {

std::string ours(float f) {
    char buf[obj::kMaxFixed6Length + 1];
    return std::string(buf, obj::formatFixed6(buf, f));
}
std::string printfs(float f) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%f", static_cast<double>(f));
    return buf;
}
float fromBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

TEST(ObjText, FixedSixMatchesPrintfOnSpecialValues) {
    const float values[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 0.1f, -0.25f, 1e-7f, -1e-7f, 4.9999995e-7f, 5e-7f,
                            5.0000006e-7f, 0.0000005f, 0.0078125f, 0.0234375f, -0.0078125f, 123456.789f,
                            16777216.0f, 16777217.0f, 1e10f, 1.8446744e19f, 1e20f, 3.4028235e38f, -3.4028235e38f,
                            FLT_MIN, -FLT_MIN, FLT_TRUE_MIN, FLT_EPSILON, 999999.9f, 0.9999999f, 0.99999994f,
                            INFINITY, -INFINITY, NAN, -NAN, fromBits(0x7FC00001), fromBits(0xFF800001)};
    for (float f : values) EXPECT_EQ(ours(f), printfs(f)) << std::hexfloat << f;
}

TEST(ObjText, FixedSixMatchesPrintfOnTiesAndDyadicValues) {
    // Every multiple of 2^-k below 64 with k up to 30 is exact in a float;
    // the odd multiples of 1/128 fall exactly halfway between two outputs.
    for (int k = 0; k <= 30; ++k) {
        const double step = std::ldexp(1.0, -k);
        for (int i = 0; i < 4000; ++i) {
            const float f = static_cast<float>(step * i);
            ASSERT_EQ(ours(f), printfs(f)) << i << " * 2^-" << k;
            ASSERT_EQ(ours(-f), printfs(-f));
        }
    }
}

TEST(ObjText, FixedSixMatchesPrintfOnRandomValues) {
    std::mt19937 rng(12345);
    for (int i = 0; i < 300000; ++i) {
        const float f = fromBits(static_cast<uint32_t>(rng()));  // any float, tiny to huge
        ASSERT_EQ(ours(f), printfs(f)) << std::hexfloat << f;
    }
    std::uniform_real_distribution<float> mesh(-2000.0f, 2000.0f);
    for (int i = 0; i < 300000; ++i) {
        const float f = mesh(rng);
        ASSERT_EQ(ours(f), printfs(f)) << std::hexfloat << f;
    }
    // Every exponent, with neighbouring mantissas.
    for (uint32_t e = 0; e < 255; ++e)
        for (uint32_t m : {0u, 1u, 2u, 0x400000u, 0x7FFFFEu, 0x7FFFFFu}) {
            const float f = fromBits(e << 23 | m);
            ASSERT_EQ(ours(f), printfs(f)) << std::hexfloat << f;
        }
}

TEST(ObjText, UnsignedMatchesPrintf) {
    for (uint64_t v : {uint64_t{0}, uint64_t{9}, uint64_t{10}, uint64_t{99}, uint64_t{100}, uint64_t{65535},
                       uint64_t{65536}, uint64_t{4294967295u}, uint64_t{4294967296u}, ~uint64_t{0}}) {
        char buf[32];
        EXPECT_EQ(std::string(buf, obj::formatUnsigned(buf, v)), std::to_string(v));
    }
}

// The parser against strtof: the same value (bit for bit) and the same end.
void expectSameAsStrtof(const std::string& text) {
    char* end = nullptr;
    const float expected = std::strtof(text.c_str(), &end);
    float got = 12345.0f;
    const char* stop = obj::parseFloat(text.data(), text.data() + text.size(), got);
    if (end == text.c_str()) {
        EXPECT_EQ(stop, nullptr) << '"' << text << '"';
        EXPECT_EQ(got, 12345.0f);
        return;
    }
    ASSERT_NE(stop, nullptr) << '"' << text << '"';
    EXPECT_EQ(stop - text.data(), end - text.c_str()) << '"' << text << '"';
    uint32_t a, b;
    std::memcpy(&a, &expected, 4);
    std::memcpy(&b, &got, 4);
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(got)) << '"' << text << '"';
    } else {
        EXPECT_EQ(a, b) << '"' << text << '"' << " strtof " << expected << " ours " << got;
    }
}

TEST(ObjText, ParseMatchesStrtofOnOddForms) {
    for (const char* text :
         {"0", "-0", "+0.0", "1", "-1.5", "  \t\v\f\r\n 7", ".5", "5.", "-.5e-3", "+3", "1e", "1e+", "1e-x", "2E3",
          "1.5abc", "", "-", ".", "+.", "e5", "x", "inf", "-Infinity", "INFINITYX", "nan", "-NaN(123)", "nanx",
          "0x1.8p3", "-0X10", "0x", "0xg", "00x1", "1e-40", "1e-46", "-1e-50", "1e39", "3.4028235e38",
          "3.40282357e38", "3.4028236e38", "1.17549435e-38", "1.1754942e-38", "123456789012345678901234567890",
          "0.000000000000000000000000000000000000000000001", "1e99999999999", "1e-99999999999",
          "12345678901234567890e-10", "0.1234567890123456789012", "000000000000000000000000001.5"})
        expectSameAsStrtof(text);
}

TEST(ObjText, ParseMatchesStrtofOnPrintedAndNearHalfwayValues) {
    std::mt19937 rng(777);
    char buf[128];
    for (int i = 0; i < 200000; ++i) {
        const float f = fromBits(static_cast<uint32_t>(rng()));
        if (std::isnan(f)) continue;
        const char* formats[] = {"%f", "%.9g", "%.3e", "%.12f"};
        std::snprintf(buf, sizeof buf, formats[i % 4], static_cast<double>(f));
        expectSameAsStrtof(buf);
        if (HasFailure()) return;
    }
    // The exact midpoint between two neighbouring floats, and the decimals
    // just below and above it: strtof rounds these to even or to the side.
    std::uniform_real_distribution<float> mesh(-3000.0f, 3000.0f);
    for (int i = 0; i < 20000; ++i) {
        const float f = mesh(rng);
        const double mid = (static_cast<double>(f) + static_cast<double>(std::nextafter(f, INFINITY))) / 2;
        std::snprintf(buf, sizeof buf, "%.40f", mid);
        expectSameAsStrtof(buf);
        std::string s = buf;
        expectSameAsStrtof(s + "1");
        std::snprintf(buf, sizeof buf, "%.17g", mid);
        expectSameAsStrtof(buf);
        if (HasFailure()) return;
    }
    // Short decimals as people type them.
    for (int i = 0; i < 100000; ++i) {
        std::snprintf(buf, sizeof buf, "%d.%0*d", static_cast<int>(rng() % 20000) - 10000, 1 + i % 9,
                      static_cast<int>(rng() % 1000000000));
        expectSameAsStrtof(buf);
        if (HasFailure()) return;
    }
}

// The reading that parseObjText replaces: fgets pieces of at most 1023
// characters, each scanned with sscanf.
struct Lists {
    std::vector<ObjVec3> v, vn;
    std::vector<ObjVec2> vt;
};
Lists referenceRead(const std::string& path) {
    Lists l;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    char line[1024];
    while (std::fgets(line, sizeof line, f)) {
        float a, b, c;
        if (line[0] == 'v' && line[1] == ' ') {
            if (std::sscanf(line, "v %f %f %f", &a, &b, &c) == 3) l.v.push_back({a, b, c});
        } else if (line[0] == 'v' && line[1] == 'n') {
            if (std::sscanf(line, "vn %f %f %f", &a, &b, &c) == 3) l.vn.push_back({a, b, c});
        } else if (line[0] == 'v' && line[1] == 't') {
            if (std::sscanf(line, "vt %f %f", &a, &b) == 2) l.vt.push_back({a, -b});
        }
    }
    std::fclose(f);
    return l;
}

TEST(ObjText, ReadsLinesAsFgetsAndSscanfDo) {
    std::string text =
        "# comment\n"
        "v 1 2 3\n"
        "v 1.5 -2.25 3e2 \r\n"
        "v 1 2\n"                   // two numbers: not a position
        "v  4\t5\f6 trailing\n"
        "v\t7 8 9\n"                // no blank after v: ignored
        "vx 1 2 3\n"
        "v 1,2,3\n"
        "vt 0.5 0.25\n"
        "vt 0.5\n"
        "vn 0 0 1\n"
        "vn0 1 0\n"
        "vnx 1 2 3\n"
        "vtt 1 2\n"
        "f 1/1/1 2/2/2 3/3/3\n"
        "g body\n"
        "V 1 2 3\n"
        "v 0x10 inf -nan\n"
        "v 1 2 3";                  // no line break at the end
    // A line longer than 1023 characters is read in pieces: the second
    // piece is a line of its own.
    text += "\nv 1 2" + std::string(1100, ' ') + "3\n";
    text += std::string(1021, ' ') + "\nv 5 5 5\n";
    text += std::string(1023, 'x') + "v 6 6 6\n";   // the piece after 1023 characters starts with "v "
    text += "v 1 2 3" + std::string(1016, ' ') + "4\n";  // cut exactly after the third number... or inside
    text += std::string("v 9 \0 8 7\n", 10);        // a NUL ends what sscanf sees
    TempDir dir;
    const std::string path = dir.write("lines.obj", writers::Bytes(text.begin(), text.end()));
    const Lists expected = referenceRead(path);

    std::vector<ObjVec3> v, vn;
    std::vector<ObjVec2> vt;
    ASSERT_TRUE(readObj(path, ObjLists{&v, &vt, &vn}));
    auto same3 = [](const std::vector<ObjVec3>& a, const std::vector<ObjVec3>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::memcmp(&a[i], &b[i], sizeof a[i]) != 0) return false;
        return true;
    };
    EXPECT_EQ(v.size(), expected.v.size());
    EXPECT_TRUE(same3(v, expected.v));
    EXPECT_TRUE(same3(vn, expected.vn));
    ASSERT_EQ(vt.size(), expected.vt.size());
    for (size_t i = 0; i < vt.size(); ++i) EXPECT_EQ(std::memcmp(&vt[i], &expected.vt[i], sizeof vt[i]), 0);
    EXPECT_GE(v.size(), 7u);

    EXPECT_FALSE(readObj("", ObjLists{&v, nullptr, nullptr}));
    try {
        readObj(dir.file("missing.obj"), ObjLists{&v, nullptr, nullptr});
        ADD_FAILURE() << "no exception";
    } catch (const Edition::Exception& e) {
        EXPECT_STREQ(e.what(), "Unable to open");
        EXPECT_EQ(e.path(), dir.file("missing.obj"));
    }
}

TEST(ObjText, ReadsPiecesAcrossItsReadBuffer) {
    // Lines that straddle the reader's 1 MiB chunks are read whole.
    std::string text;
    std::vector<ObjVec3> expected;
    for (int i = 0; text.size() < (3u << 20); ++i) {
        char line[96];
        const float x = static_cast<float>(i) * 0.001f;
        std::snprintf(line, sizeof line, "v %f %f %f \n", static_cast<double>(x), static_cast<double>(-x), 1.0);
        text += line;
        expected.push_back({std::strtof(line + 2, nullptr), 0, 0});
        if (i % 7 == 0) text += "vn 0.000000 1.000000 0.000000 \n";
    }
    TempDir dir;
    const std::string path = dir.write("big.obj", writers::Bytes(text.begin(), text.end()));
    std::vector<ObjVec3> v;
    ASSERT_TRUE(readObj(path, ObjLists{&v, nullptr, nullptr}));
    ASSERT_EQ(v.size(), expected.size());
    for (size_t i = 0; i < v.size(); ++i) ASSERT_EQ(v[i].x, expected[i].x) << i;
}

}  // namespace
}  // namespace tavox::test
