// The disassembly's text where the oracle test cannot speak for it (forms
// MojoShader rejects or prints without their information, faults, the
// stopping points), constant tables, and any bytes at all.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "formats/shader_ctab.h"
#include "formats/shader_disasm.h"
#include "formats/shader_tokens.h"
#include "support/shader_samples.h"
#include "writers/shader_writer.h"

namespace tavox {
namespace {

using namespace writers;
using Tokens = std::vector<uint32_t>;
using R = ShaderRegister;

// Builds shader programs as 32-bit tokens, turns them into bytes and compares the disassembler's
// text, mostly line by line with the version line at index 0. The one-letter helpers and pred make
// operand tokens, and ShaderTokenWriter or a plain list makes the stream around them. The constant
// table tests start from sampleTable, whose words serve both as a shader comment and, without
// their leading code word, as input to readConstantTable. The last test applies seeded damage and
// checks only that the text is present, ends its last line and stays within a size limit.
std::string disassemble(const Tokens& tokens) {
    const Bytes bytes = writeShaderTokens(tokens);
    return disassembleShader(bytes.data(), bytes.size());
}

// getline drops the newline and gives the same lines whether or not the last one had it. Tests
// that care about the final newline therefore compare the whole text or look at its last
// character.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The upper half tells pixel (0xFFFF) from vertex (0xFFFE) programs; the lower half holds major
// and minor version, so 0x0300 is 3.0.
constexpr uint32_t kPs30 = 0xFFFF0300, kVs30 = 0xFFFE0300;
// The default swizzle prints nothing, so r(0) reads "r0", while r(0, replicate(0)) reads "r0.x".
uint32_t r(uint32_t n, uint32_t swz = kNoSwizzle, SourceModifier m = SourceModifier::None) {
    return sourceToken(R::Temp, n, swz, m);
}
uint32_t c(uint32_t n, uint32_t swz = kNoSwizzle) { return sourceToken(R::Const, n, swz); }
// mods holds flags such as kSaturate and kCentroid. They sit in the destination token, but the
// text shows them on the instruction's name, as in mul_sat or texld_centroid.
uint32_t dr(uint32_t n, uint32_t mask = kFullMask, uint32_t mods = 0) { return destToken(R::Temp, n, mask, mods); }
// Negation is the Not source modifier and prints as an exclamation mark: pred(replicate(3), true)
// reads "!p0.w".
uint32_t pred(uint32_t swz, bool negate = false) {
    return sourceToken(R::Predicate, 0, swz, negate ? SourceModifier::Not : SourceModifier::None);
}

TEST(ShaderDisassembly, TheWritersSmallProgram) {
    // The last def value, 9.1834e-41, is the float with the bits 0x0000FFFF (65535 times the
    // smallest float, 1.4013e-45), which is also the end token. It checks that operands are
    // stepped over by count and not searched for the end.
    EXPECT_EQ(disassemble(pixelShaderTokens()),
              "ps_3_0\n"
              "// Comment, 3 tokens: \"Tavox\"\n"
              "def c0, 1, 0.5, 0.25, 9.1834e-41\n"
              "dcl_texcoord v0.xy\n"
              "dcl_2d s0\n"
              "texld r0, v0, s0\n"
              "mul r0, r0, c0\n"
              "mov oC0, r0\n");
    const Bytes bytes = writePixelShader();
    // Both halves are computed from the same bytes, so this checks how the listing joins the
    // summary and the disassembly, not their wording.
    EXPECT_EQ(shaderListing(bytes.data(), bytes.size()),
              describeShader(checkPixelShader(bytes.data(), bytes.size()), bytes.size()) + "\n" +
                  disassembleShader(bytes.data(), bytes.size()));
}

// One instruction each, in forms the oracle does not check: MojoShader
// refuses them (v#[aL], texld_centroid, a texkill mask, vs_3_0 volume
// samplers, sgn and sincos without scratch registers, texm3x3 without a
// sampler it wants) or prints them without their information (o#[aL], the
// predicate's swizzle and mask).
TEST(ShaderDisassembly, InstructionForms) {
    struct Case {
        uint32_t version;
        ShaderOp op;
        // Operands in stored order. A relative address token directly follows the register it
        // belongs to, so v1[aL] takes two entries here.
        Tokens operands;
        // The control bits of the instruction token. For setp, 1 selects the "_gt" comparison.
        uint32_t controls;
        // When set, the second operand is the predicate, stored right after the destination and
        // printed in front of the instruction. The flag is needed because breakp, if and callnz
        // take a predicate as an ordinary operand.
        bool predicated;
        const char* text;
    };
    // Write masks count x as 1, y as 2, z as 4 and w as 8, so 7 prints ".xyz". Trailing repeats of
    // a swizzle are dropped: swizzle(0, 1, 1, 1) prints ".xy". Const2 continues the constants at
    // 2048, so its register 52 prints as c2100. The def and defi rows cover negative zero,
    // infinity and the smallest int.
    const Case cases[] = {
        {kPs30, ShaderOp::Add, {dr(0), r(0), sourceToken(R::Input, 1, kNoSwizzle, SourceModifier::None, true), loopAddressToken()}, 0, false, "add r0, r0, v1[aL]"},
        {kPs30, ShaderOp::Mov, {dr(1), pred(replicate(0)), c(0)}, 0, true, "(p0.x) mov r1, c0"},
        {kPs30, ShaderOp::Mul, {dr(1, 3, kSaturate), pred(swizzle(1, 2, 3, 0), true), c(0), r(2)}, 0, true, "(!p0.yzwx) mul_sat r1.xy, c0, r2"},
        {kPs30, ShaderOp::SetP, {destToken(R::Predicate, 0, 3), r(0), c(0)}, 1, false, "setp_gt p0.xy, r0, c0"},
        {kPs30, ShaderOp::BreakP, {pred(replicate(2))}, 0, false, "breakp p0.z"},
        {kPs30, ShaderOp::If, {pred(replicate(3), true)}, 0, false, "if !p0.w"},
        {kPs30, ShaderOp::CallNz, {sourceToken(R::Label, 3), pred(replicate(1))}, 0, false, "callnz l3, p0.y"},
        {kPs30, ShaderOp::Tex, {dr(0, kFullMask, kCentroid), sourceToken(R::Input, 0), sourceToken(R::Sampler, 0)}, 0, false, "texld_centroid r0, v0, s0"},
        {kPs30, ShaderOp::TexKill, {dr(1, 7)}, 0, false, "texkill r1.xyz"},
        {kPs30, ShaderOp::SinCos, {dr(0, 1), r(0, replicate(0))}, 0, false, "sincos r0.x, r0.x"},
        {kPs30, ShaderOp::Def, {destToken(R::Const, 3), floatBits(1e20f), floatBits(-0.0f), 0x7F800000, floatBits(-2.5e-10f)}, 0, false, "def c3, 1e+20, -0, inf, -2.5e-10"},
        {kPs30, ShaderOp::DefI, {destToken(R::ConstInt, 2), 0xFFFFFFFF, 255, 0x80000000, 7}, 0, false, "defi i2, -1, 255, -2147483648, 7"},
        {kPs30, ShaderOp::DefB, {destToken(R::ConstBool, 15), 2}, 0, false, "defb b15, true"},
        {kPs30, ShaderOp::Mov, {dr(0), sourceToken(R::Const2, 52)}, 0, false, "mov r0, c2100"},
        {kPs30, ShaderOp::Mov, {destToken(R::DepthOut, 0, 1), r(0, replicate(0))}, 0, false, "mov oDepth, r0.x"},
        {kPs30, ShaderOp::Mov, {dr(0, 8), sourceToken(R::Misc, 1, replicate(0), SourceModifier::Negate)}, 0, false, "mov r0.w, -vFace"},
        {kPs30, ShaderOp::Mov, {dr(0), r(1, swizzle(0, 1, 1, 1))}, 0, false, "mov r0, r1.xy"},
        {kVs30, ShaderOp::Mov, {destToken(R::Output, 1, kFullMask, 0, 0, true), loopAddressToken(), r(0)}, 0, false, "mov o1[aL], r0"},
        {kVs30, ShaderOp::Mov, {dr(0), sourceToken(R::Const, 4, replicate(0), SourceModifier::AbsNegate, true), a0AddressToken(2)}, 0, false, "mov r0, -c4_abs[a0.z].x"},
        {kVs30, ShaderOp::Sgn, {dr(0), r(1)}, 0, false, "sgn r0, r1"},
        {kVs30, ShaderOp::Dcl, {samplerToken(4), destToken(R::Sampler, 1)}, 0, false, "dcl_volume s1"},
        {kVs30, ShaderOp::Dcl, {usageToken(13, 15), destToken(R::Output, 9, 1)}, 0, false, "dcl_sample15 o9.x"},
        {kVs30, ShaderOp::Mov, {destToken(R::Address, 0, 1), r(0, replicate(0))}, 0, false, "mov a0.x, r0.x"},
        {0xFFFF0103, ShaderOp::TexM3x3, {destToken(R::Texture, 3), sourceToken(R::Texture, 0)}, 0, false, "texm3x3 t3, t0"},
    };
    for (const Case& k : cases) {
        // A new writer per case keeps an if from indenting the cases after it.
        ShaderTokenWriter w(k.version);
        w.op(k.op, k.operands, k.controls, k.predicated);
        const auto out = lines(disassemble(w.finish()));
        // The version line and the instruction; the end token prints nothing. The assertion also
        // guards out[1] below.
        ASSERT_EQ(out.size(), 2u) << k.text;
        EXPECT_EQ(out[1], k.text);
    }
}

TEST(ShaderDisassembly, VersionLines) {
    // A minor version of 0xFF prints as "sw", and 2.1 prints as "2_x"; the other pairs print as
    // plain numbers.
    const std::pair<uint32_t, const char*> cases[] = {
        {versionToken(true, 3, 0), "ps_3_0"},  {versionToken(true, 2, 1), "ps_2_x"},
        {versionToken(true, 2, 0xFF), "ps_2_sw"}, {versionToken(false, 3, 0xFF), "vs_3_sw"},
        {versionToken(false, 1, 1), "vs_1_1"}, {versionToken(true, 1, 4), "ps_1_4"},
    };
    // A version token and an end token make the smallest complete program, and it yields the
    // version line alone.
    for (const auto& [version, name] : cases) EXPECT_EQ(disassemble({version, 0x0000FFFF}), std::string(name) + "\n");
}

// Instructions the syntax cannot say show as a comment with their tokens,
// and the next instruction is read as usual.
TEST(ShaderDisassembly, FaultyInstructions) {
    struct Case {
        Tokens instruction;  // the instruction token and its operands, as stored
        const char* problem;
    };
    // The low 16 bits are the opcode, the next byte holds the controls and the low half of the top
    // byte counts the operand tokens. So 0x02000001 is mov with two operands, and 0x03070042 is
    // texld with controls 7 and three operands.
    const uint32_t mov2 = 0x02000001;
    // The stated length stays within the stream in these rows, which is what lets the reader step
    // over a bad instruction. The register type is split in a token: its low three bits start at
    // bit 28 and the rest at bit 11, so type 16 gives 0x800F1000.
    const Case cases[] = {
        {{0x010000C8, 0x800F0000}, "unknown instruction 200"},
        {{0x03000001, dr(0), r(1), r(2)}, "mov with more operand tokens than it takes"},
        {{0x01000001, dr(0)}, "fewer operand tokens than the instruction takes"},
        {{mov2, 0x000F0000, r(0)}, "an operand token without its top bit"},
        {{mov2, destToken(static_cast<R>(16), 0), r(0)}, "unknown destination register 0x800F1000"},
        {{mov2, dr(0), r(0) | 0x0E000000}, "unknown source modifier 0x8EE40000"},
        {{mov2, dr(0, 0), r(0)}, "a destination without a write mask"},
        {{mov2, dr(0) | 0x05000000, r(0)}, "unknown destination modifier 0x850F0000"},
        {{0x03000001, dr(0), sourceToken(R::Const, 1, kNoSwizzle, SourceModifier::None, true), 0x0000000F}, "unknown relative address 0x0000000F"},
        {{0x02000001, dr(0), sourceToken(R::Const, 1, kNoSwizzle, SourceModifier::None, true)}, "the relative address's token is missing"},
        {{0x02000029, r(0), c(0)}, "if with unknown comparison 0"},
        {{0x03070042, dr(0), r(0), sourceToken(R::Sampler, 0)}, "texld with unknown controls 7"},
        {{0x0200001F, 0x80000014, destToken(R::Input, 0)}, "unknown usage 20"},
        {{0x0200001F, 0x80000000, destToken(R::Sampler, 0)}, "a sampler of unknown texture type 0"},
        {{0x04000051, destToken(R::Const, 0), 0, 0, 0}, "def with fewer values than it takes"},
        {{0x05000051, destToken(R::Const, 0, kFullMask, kSaturate), 0, 0, 0, 0}, "a constant with a destination modifier"},
    };
    for (const Case& k : cases) {
        Tokens tokens = {kPs30};
        tokens.insert(tokens.end(), k.instruction.begin(), k.instruction.end());
        // A sound mov follows the fault to show that reading resumes at the right token.
        tokens.insert(tokens.end(), {0x02000001, dr(1), r(2), 0x0000FFFF});
        const auto out = lines(disassemble(tokens));
        ASSERT_EQ(out.size(), 3u) << k.problem;
        // Tokens are counted from the version token as 0, so the faulty instruction is token 1.
        std::string expected = std::string("// token 1: ") + k.problem + ":";
        // A space, "0x" and eight digits take 11 characters and a terminating zero, which fits in
        // 16.
        char hex[16];
        for (uint32_t t : k.instruction) {
            std::snprintf(hex, sizeof hex, " 0x%08X", t);
            expected += hex;
        }
        EXPECT_EQ(out[1], expected);
        // The mov must not be indented, not even after the faulty if: an instruction shown as a
        // comment opens no block.
        EXPECT_EQ(out[2], "mov r1, r2");
    }
}

// Where the stream cannot be followed, the last line gives the checker's
// reason; everything before is shown. Every cut of every sample program
// and of the writer's faulty streams is tried.
TEST(ShaderDisassembly, StopsWhereTheCheckStops) {
    std::vector<Bytes> streams;
    for (ShaderSample sample : kShaderSamples) streams.push_back(writeShaderTokens(shaderSampleTokens(sample)));
    for (ShaderFlaw flaw : {ShaderFlaw::NoEndToken, ShaderFlaw::TruncatedInstruction, ShaderFlaw::ParameterToken}) {
        PixelShaderOptions o;
        o.flaw = flaw;
        streams.push_back(writePixelShader(o));
    }
    for (const Bytes& full : streams) {
        const std::string whole = disassembleShader(full.data(), full.size());
        // n runs up to and including the full size, so the uncut stream is tested too. Cuts inside
        // a token are covered as well, because n counts bytes.
        for (size_t n = 0; n <= full.size(); ++n) {
            const std::string text = disassembleShader(full.data(), n);
            const auto out = lines(text);
            ASSERT_FALSE(out.empty());
            const ShaderStreamInfo info = checkPixelShader(full.data(), n);
            // The checker's verdict is compared for ps_3_0 only; other versions get just the
            // comparison of beginnings below. Fewer than four bytes hold no version token, so the
            // length is tested first.
            const bool pixel3 = n >= 4 && info.version == 0xFFFF0300;
            if (n < 4) {
                EXPECT_EQ(text, "// Stopped: shorter than one token\n");
            } else if (pixel3 && !info.wellFormed) {
                EXPECT_EQ(out.back(), "// Stopped: " + info.problem) << n;
            } else if (pixel3) {
                // Searching backwards from position 0 can match only at the start, so this asks
                // whether the last line begins with the stop message.
                EXPECT_EQ(out.back().rfind("// Stopped", 0), std::string::npos);
            }
            // What was read before the stop is the whole stream's beginning.
            const std::string shown = text.substr(0, text.size() - out.back().size() - 1);
            // The last line is left out of the comparison because a cut stream may end in a stop
            // message that the whole text lacks. "vs_3_0" followed by a stop line is thus compared
            // as "vs_3_0" and its newline.
            EXPECT_EQ(whole.compare(0, shown.size(), shown), 0) << n;
        }
    }
    const Bytes vertex = writeShaderTokens({0xFFFE0300});
    EXPECT_EQ(disassembleShader(vertex.data(), vertex.size()),
              "vs_3_0\n// Stopped: no end token (0x0000FFFF) inside the block\n");
    // Tokens are little-endian, so the bytes 1, 2, 3, 4 read as 0x04030201.
    const Bytes unknown = {1, 2, 3, 4, 0xFF, 0xFF, 0, 0};
    EXPECT_EQ(disassembleShader(unknown.data(), unknown.size()), "// Stopped: unknown version token 0x04030201\n");
    // A null pointer counts as an empty stream, whatever size comes with it.
    EXPECT_EQ(disassembleShader(nullptr, 100), "// Stopped: shorter than one token\n");
}

TEST(ShaderDisassembly, CommentsAndBlocks) {
    ShaderTokenWriter w(kPs30);
    w.comment({});
    // 70 characters and the closing zero are 71 bytes, which round up to 18 tokens. The text shown
    // is cut to 60 characters and three dots.
    w.comment(textWords(std::string(70, 'a')));
    w.comment({0x01020304});
    w.comment(textWords("PRES"));
    // 40 nested blocks go well past the 16 levels at which indentation stops.
    for (int k = 0; k < 40; ++k) w.op(ShaderOp::Rep, {sourceToken(R::ConstInt, 0)});
    w.op(ShaderOp::Nop, {});
    for (int k = 0; k < 40; ++k) w.op(ShaderOp::EndRep, {});
    w.op(ShaderOp::EndIf, {});  // more ends than blocks
    w.op(ShaderOp::Nop, {});
    const auto out = lines(disassemble(w.finish()));
    // Version line, 4 comments, 40 rep, one nop, 40 endrep, then endif and nop: 88 lines. The
    // fixed indexes below rely on this layout.
    ASSERT_EQ(out.size(), 1u + 4 + 40 + 1 + 40 + 2);
    EXPECT_EQ(out[1], "// Comment, 0 tokens");
    EXPECT_EQ(out[2], "// Comment, 18 tokens: \"" + std::string(60, 'a') + "...\"");
    EXPECT_EQ(out[3], "// Comment, 1 token");
    EXPECT_EQ(out[4], "// Comment, 2 tokens: \"PRES\"");
    EXPECT_EQ(out[5], "rep i0");
    EXPECT_EQ(out[6], "  rep i0");
    // Indentation stops deepening at 16 levels.
    EXPECT_EQ(out[45], std::string(32, ' ') + "nop");
    // The level itself stops at 16 and is not counted further, so the first endrep already steps
    // back to 15 levels, or 30 spaces. A level that had counted to 40 would still print 32 here.
    EXPECT_EQ(out[46], std::string(30, ' ') + "endrep");
    // The level reaches 0 long before the ends run out and must stay there, so surplus ends, the
    // endif among them, print without indentation.
    EXPECT_EQ(out[85], "endrep");
    EXPECT_EQ(out[86], "endif");
    EXPECT_EQ(out[87], "nop");
}

ShaderConstantTable sampleTable() {
    using S = ConstantRegisterSet;
    using C = ConstantClass;
    using T = ConstantType;
    // Other tests depend on this table: they expect seven constants, change the first one and need
    // "light" to be the last. The registers do not overlap: bones has two elements of four
    // registers, c4 to c11, and view starts at c12.
    ShaderConstantTable table;
    table.creator = "Tavox";
    table.target = "ps_3_0";
    table.constants = {
        constant("tint", S::Float4, 0, 1, C::Vector, T::Float, 1, 4, 1),
        constant("bones", S::Float4, 4, 8, C::MatrixColumns, T::Float, 4, 4, 2),
        constant("view", S::Float4, 12, 3, C::MatrixRows, T::Float, 3, 4, 1),
        constant("count", S::Int4, 1, 1, C::Scalar, T::Int, 1, 1, 1),
        constant("lit", S::Bool, 2, 1, C::Scalar, T::Bool, 1, 1, 1),
        constant("shadow", S::Sampler, 3, 1, C::Object, T::SamplerCube, 1, 1, 1),
        constant("light", S::Float4, 20, 2, C::Struct, T::Void, 1, 8, 1),
    };
    return table;
}

TEST(ConstantTable, WrittenAndReadBack) {
    const ShaderConstantTable table = sampleTable();
    const Tokens words = constantTableWords(table, kPs30);
    // The first word marks the comment as a constant table. The table proper starts after it, so
    // readConstantTable gets the words from the second on.
    ASSERT_EQ(words[0], kConstantTableCode);
    const Bytes bytes = writeShaderTokens(Tokens(words.begin() + 1, words.end()));
    const ShaderConstantTable read = readConstantTable(bytes.data(), bytes.size());
    EXPECT_EQ(read.problem, "");
    EXPECT_EQ(read.creator, table.creator);
    EXPECT_EQ(read.target, table.target);
    // Must stop the test on a mismatch, because the loop indexes both lists by the same k.
    ASSERT_EQ(read.constants.size(), table.constants.size());
    for (size_t k = 0; k < table.constants.size(); ++k) {
        const ShaderConstant& a = read.constants[k];
        const ShaderConstant& b = table.constants[k];
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.registerSet, b.registerSet);
        EXPECT_EQ(a.registerIndex, b.registerIndex);
        EXPECT_EQ(a.registerCount, b.registerCount);
        EXPECT_TRUE(a.hasType);
        EXPECT_EQ(a.typeClass, b.typeClass);
        EXPECT_EQ(a.type, b.type);
        EXPECT_EQ(a.rows, b.rows);
        EXPECT_EQ(a.columns, b.columns);
        EXPECT_EQ(a.elements, b.elements);
    }

    ShaderTokenWriter w(kPs30);
    w.comment(words);
    // An array size appears only for more than one element, and MatrixRows adds "row_major". The
    // two right-hand columns are the first register, with a letter for its set, and the number of
    // registers.
    EXPECT_EQ(disassemble(w.finish()),
              "ps_3_0\n"
              "// Constant table, creator \"Tavox\", target \"ps_3_0\":\n"
              "//   float4 tint;                     c0     1\n"
              "//   float4x4 bones[2];               c4     8\n"
              "//   row_major float3x4 view;         c12    3\n"
              "//   int count;                       i1     1\n"
              "//   bool lit;                        b2     1\n"
              "//   samplerCUBE shadow;              s3     1\n"
              "//   struct light;                    c20    2\n");
}

// Offsets that leave the table, counts it cannot hold, strings without an
// end: what lies inside is read, the rest is named as damaged.
TEST(ConstantTable, DamagedTables) {
    const Tokens words = constantTableWords(sampleTable(), kPs30);
    const Bytes good = writeShaderTokens(Tokens(words.begin() + 1, words.end()));
    // Returns a copy of the good table with one 32-bit field overwritten, low byte first, so a
    // case damages a single field.
    auto patched = [&](size_t at, uint32_t value) {
        Bytes b = good;
        for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(value >> (8 * k));
        return b;
    };
    struct Case {
        Bytes bytes;
        const char* problem;
        // How many constants must still come back: a bad creator, target, name or type costs none
        // of the seven.
        size_t constants;
    };
    // The header is 28 bytes, so 27 is one too few; a constant's record is 20 bytes. With a huge
    // count, as many records are read as fit behind the header: a table of 328 bytes would give
    // 15. With the list offset out of range none can be read. For the type, size - 15 starts
    // inside the table but leaves too little room.
    const Case cases[] = {
        {Bytes(good.begin(), good.begin() + 27), "the table is shorter than its header", 0},
        {patched(4, 0xFFFFFFF0), "the creator lies outside the table", 7},
        {patched(24, static_cast<uint32_t>(good.size())), "the target lies outside the table", 7},
        {patched(12, 0x7FFFFFFF), "the constant list runs past the end of the table", good.size() > 28 ? (good.size() - 28) / 20 : 0},
        {patched(16, 0xFFFFFFFF), "the constant list runs past the end of the table", 0},
        {patched(28, 0x80000000), "a constant's name lies outside the table", 7},
        {patched(28 + 12, static_cast<uint32_t>(good.size() - 15)), "a constant's type lies outside the table", 7},
    };
    for (const Case& k : cases) {
        const ShaderConstantTable t = readConstantTable(k.bytes.data(), k.bytes.size());
        EXPECT_EQ(t.problem, k.problem);
        EXPECT_EQ(t.constants.size(), k.constants) << k.problem;
    }
    // A name without its NUL ends with the table.
    const std::string last = "light";
    const auto at = std::search(good.begin(), good.end(), last.begin(), last.end());
    // The cut falls right after the t of "light", so the closing zero is gone. This works because
    // that name is the last thing the reader needs from the table.
    const Bytes cut(good.begin(), at + static_cast<std::ptrdiff_t>(last.size()));
    const ShaderConstantTable t = readConstantTable(cut.data(), cut.size());
    EXPECT_EQ(t.problem, "");
    EXPECT_EQ(t.constants.back().name, "light");
    EXPECT_EQ(readConstantTable(nullptr, 100).problem, "the table is shorter than its header");

    // In the disassembly the damage is named after the constants read.
    ShaderTokenWriter w(kPs30);
    Tokens damaged = words;
    // The count is the header's fourth word, at byte 12 of the table; the extra 1 skips the
    // leading code word.
    damaged[1 + 3] = 0x7FFFFFFF;  // the count
    w.comment(damaged);
    const auto out = lines(disassemble(w.finish()));
    EXPECT_EQ(out.back(), "//   (damaged: the constant list runs past the end of the table)");
}

// Names are shown one to a line, printable and of bounded length, however
// the table shares and stretches them.
TEST(ConstantTable, NamesStayOnOneLine) {
    ShaderConstantTable table = sampleTable();
    // The line break and the tab would split or shift the listing if they were printed as they
    // are.
    const std::string name = "a\nb\tc" + std::string(300, 'n');
    table.constants[0].name = name;
    table.creator = "x\ry";
    ShaderTokenWriter w(kPs30);
    w.comment(constantTableWords(table, kPs30));
    const auto out = lines(disassemble(w.finish()));
    // A version line, the table's heading and one line per constant. A line break let through from
    // a name would raise the number.
    ASSERT_EQ(out.size(), 2u + table.constants.size());
    EXPECT_EQ(out[1], "// Constant table, creator \"x?y\", target \"ps_3_0\":");
    EXPECT_EQ(out[2].substr(0, 20), "//   float4 a?b?cnnn");
    // "a?b?c" is five characters, and 123 more make 128 before the three dots.
    EXPECT_NE(out[2].find(std::string(123, 'n') + "...;"), std::string::npos);
    EXPECT_LT(out[2].size(), 200u);
}

// Any bytes: every sample and random program with bits flipped, words
// overwritten and cut anywhere. Nothing may crash, every line ends, and the
// text stays within a small multiple of the input.
TEST(ShaderDisassembly, DamagedStreamsStayBounded) {
    // The random programs use a fixed seed, 7, and the damage below starts from a fixed state, so
    // a failing round can be repeated.
    std::vector<Tokens> programs;
    for (ShaderSample sample : kShaderSamples) programs.push_back(shaderSampleTokens(sample));
    for (RandomShaderVersion v : kRandomShaderVersions) programs.push_back(randomShaderTokens(v, 7));
    uint32_t state = 12345;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        // The lowest bits of this generator repeat after a few steps, so they are dropped before
        // the callers take remainders by small numbers.
        return state >> 8;
    };
    for (const Tokens& program : programs) {
        for (int round = 0; round < 200; ++round) {
            Bytes bytes = writeShaderTokens(program);
            // Between one and eight changes, applied one after another, so a later change works on
            // bytes already damaged or cut.
            const int changes = 1 + static_cast<int>(next() % 8);
            for (int k = 0; k < changes; ++k) {
                const size_t at = next() % bytes.size();
                switch (next() % 3) {
                    case 0: bytes[at] ^= static_cast<uint8_t>(1u << (next() % 8)); break;
                    case 1: bytes[at] = static_cast<uint8_t>(next()); break;
                    // At least one byte is kept, because the next change takes a remainder by
                    // bytes.size() and would otherwise divide by zero.
                    case 2: bytes.resize(std::max<size_t>(at, 1)); break;
                }
            }
            const std::string text = disassembleShader(bytes.data(), bytes.size());
            // Must stop the test when it fails, since back() on an empty string is undefined.
            ASSERT_FALSE(text.empty());
            EXPECT_EQ(text.back(), '\n');
            // 32 characters per byte are 128 per token. The fixed 64 leaves room for the stop
            // message on tiny inputs: for one byte the limit is 96, and "// Stopped: shorter than
            // one token" with its newline takes 35.
            EXPECT_LE(text.size(), 64 + 32 * bytes.size());
        }
    }
}

}  // namespace
}  // namespace tavox
