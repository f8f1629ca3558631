// The disassembly against an independent one: MojoShader's "d3d" profile
// writes Direct3D assembly for the same token streams (our writer's sample
// programs of every shader version and random programs). The instruction
// lines must agree one for one. MojoShader differs from the assembler's
// syntax in a few documented ways, which the comparison evens out:
//
// - It reads a predicated instruction's predicate token after the sources;
//   the runtime (and Wine) put it right after the destination, as our
//   writer does. MojoShader is given the stream with the predicate moved.
// - It writes the predicate after the opcode ("add (p0) r0, ..."), where the
//   assembler puts it first ("(p0) add r0, ...").
// - In pixel shaders it takes p0 for a scalar and drops its swizzle and
//   write mask.
// - It writes "1-r0" for the complement, the assembler's reference "1 - r0".
// - It names a usage on the dcl of t# and v# in pixel shaders before 3.0,
//   which have none ("dcl_texcoord t0" for "dcl t0").
// - It prints def's floats with nine fixed decimals (large values come out
//   wrong), ours are the shortest that read back exactly: compared as
//   numbers.
// - It ends with an "end" line; we write comments ("//") and indent blocks.

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <set>
#include <sstream>

#include <mojoshader.h>

#include "cli/cli.h"
#include "formats/shader_disasm.h"
#include "support/shader_samples.h"
#include "support/test_support.h"
#include "writers/containers.h"

namespace tavox {
namespace {

using writers::Bytes;
using Tokens = std::vector<uint32_t>;

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The stream with each predicated instruction's predicate token moved from
// after the destination to the end, where MojoShader reads it.
Tokens predicateLast(const Tokens& tokens) {
    Tokens out = tokens;
    const bool models2 = (tokens[0] >> 8 & 0xFF) >= 2;
    if (!models2) return out;
    size_t i = 1;
    while (i < out.size() && out[i] != 0x0000FFFF) {
        const uint32_t t = out[i];
        const size_t length = (t & 0xFFFF) == 0xFFFE ? (t >> 16 & 0x7FFF) : (t >> 24 & 0xF);
        if ((t & 0xFFFF) != 0xFFFE && (t & 0x10000000)) {
            // Every instruction that can be predicated has a destination.
            const size_t pred = i + 1 + ((out[i + 1] & 0x2000) ? 2 : 1);
            const uint32_t p = out[pred];
            out.erase(out.begin() + static_cast<std::ptrdiff_t>(pred));
            out.insert(out.begin() + static_cast<std::ptrdiff_t>(i + length), p);
        }
        i += 1 + length;
    }
    return out;
}

bool pixelBefore3(const Tokens& tokens) { return tokens[0] >> 16 == 0xFFFF && (tokens[0] >> 8 & 0xFF) < 3; }

// MojoShader's instruction lines, evened out; fails the test on its errors.
std::vector<std::string> oracleLines(const Tokens& tokens) {
    const Tokens moved = predicateLast(tokens);
    const Bytes bytes = writers::writeShaderTokens(moved);
    const MOJOSHADER_parseData* parsed = MOJOSHADER_parse(MOJOSHADER_PROFILE_D3D, "main", bytes.data(),
                                                          static_cast<unsigned>(bytes.size()), nullptr, 0, nullptr,
                                                          0, nullptr, nullptr, nullptr);
    std::vector<std::string> lines;
    for (int e = 0; e < parsed->error_count; ++e)
        ADD_FAILURE() << "MojoShader: " << parsed->errors[e].error << " at byte " << parsed->errors[e].error_position;
    if (parsed->output) lines = splitLines(std::string(parsed->output, static_cast<size_t>(parsed->output_len)));
    MOJOSHADER_freeParseData(parsed);
    const std::regex predicated(R"(^(\S+) \((!?p0[.xyzw]*)\) (.*)$)");
    const std::regex usage(R"(^dcl_[a-z]+[0-9]*((_\w+)* [tv][0-9]+.*)$)");
    std::vector<std::string> out;
    for (std::string line : lines) {
        if (line == "end") continue;
        line = std::regex_replace(line, predicated, "($2) $1 $3");
        if (pixelBefore3(tokens)) line = std::regex_replace(line, usage, "dcl$1");
        out.push_back(line);
    }
    return out;
}

// Our lines without comments and indentation, in MojoShader's spelling of
// the complement and (in pixel shaders) the predicate.
std::vector<std::string> ourLines(const std::string& text) {
    const bool pixel = text.rfind("ps_", 0) == 0;
    const std::regex predicate(R"(p0\.[xyzw]+)");
    std::vector<std::string> out;
    for (std::string line : splitLines(text)) {
        const size_t first = line.find_first_not_of(' ');
        line = first == std::string::npos ? std::string() : line.substr(first);
        if (line.empty() || line.rfind("//", 0) == 0) continue;
        if (pixel) line = std::regex_replace(line, predicate, "p0");
        for (size_t at; (at = line.find("1 - ")) != std::string::npos;) line.replace(at, 4, "1-");
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> ourLines(const Tokens& tokens) {
    const Bytes bytes = writers::writeShaderTokens(tokens);
    return ourLines(disassembleShader(bytes.data(), bytes.size()));
}

// def lines compare their values as numbers, other lines as text.
bool sameLine(const std::string& ours, const std::string& oracle) {
    if (ours == oracle) return true;
    if (ours.rfind("def ", 0) != 0 || oracle.rfind("def ", 0) != 0) return false;
    auto fields = [](const std::string& line) {
        std::vector<std::string> f;
        std::istringstream in(line.substr(4));
        for (std::string s; std::getline(in, s, ',');) f.push_back(s.substr(s.find_first_not_of(' ')));
        return f;
    };
    const auto a = fields(ours), b = fields(oracle);
    if (a.size() != 5 || b.size() != 5 || a[0] != b[0]) return false;
    for (size_t k = 1; k < 5; ++k) {
        const double x = std::stod(a[k]), y = std::stod(b[k]);
        if (std::fabs(x - y) > 1e-8 + 1e-7 * std::fabs(x)) return false;
    }
    return true;
}

void expectAgreement(const std::vector<std::string>& ours, const std::vector<std::string>& oracle,
                     const std::string& what) {
    EXPECT_EQ(ours.size(), oracle.size()) << what;
    for (size_t k = 0; k < ours.size() && k < oracle.size(); ++k)
        EXPECT_TRUE(sameLine(ours[k], oracle[k])) << what << ", line " << k << "\n  ours:   " << ours[k]
                                                  << "\n  oracle: " << oracle[k];
}

// The mnemonic of an instruction line: "texldp", "if_gt", "def", "dcl_2d".
std::string mnemonic(const std::string& line) {
    size_t start = line[0] == '(' ? line.find(") ") + 2 : 0;
    if (line[start] == '+') ++start;
    std::string m = line.substr(start, line.find(' ', start) - start);
    static const std::regex modifiers(R"((_sat|_pp|_centroid|_x2|_x4|_x8|_d2|_d4|_d8)+$)");
    m = std::regex_replace(m, modifiers, "");
    if (m.rfind("dcl_", 0) == 0) {
        static const std::regex index(R"([0-9]+$)");
        m = std::regex_replace(m, index, "");
    }
    return m;
}

TEST(ShaderOracle, SampleProgramsOfEveryVersion) {
    std::set<std::string> seen;
    for (writers::ShaderSample sample : writers::kShaderSamples) {
        const Tokens tokens = writers::shaderSampleTokens(sample);
        const std::string name = writers::shaderSampleName(sample);
        const Bytes bytes = writers::writeShaderTokens(tokens);
        const std::string text = disassembleShader(bytes.data(), bytes.size());
        EXPECT_EQ(text.find("// token"), std::string::npos) << name << "\n" << text;
        EXPECT_EQ(text.rfind(name.substr(0, name.find(' ')), 0), 0u) << text;
        const std::vector<std::string> ours = ourLines(text);
        expectAgreement(ours, oracleLines(tokens), name);
        for (const std::string& line : ours) seen.insert(mnemonic(line));
    }
    // Together the samples say every instruction of every version.
    const char* const everything[] = {
        "nop", "mov", "add", "sub", "mad", "mul", "rcp", "rsq", "dp3", "dp4", "min", "max", "slt", "sge", "exp",
        "log", "lit", "dst", "lrp", "frc", "m4x4", "m4x3", "m3x4", "m3x3", "m3x2", "call", "callnz", "loop",
        "ret", "endloop", "label", "dcl", "dcl_2d", "dcl_cube", "dcl_volume", "dcl_texcoord", "dcl_color",
        "dcl_normal", "dcl_position", "dcl_psize", "dcl_fog", "dcl_blendindices", "pow", "crs", "sgn", "abs",
        "nrm", "sincos", "rep", "endrep", "if", "if_gt", "if_eq", "if_ge", "if_lt", "if_ne", "if_le", "else",
        "endif", "break", "break_ge", "break_eq", "break_gt", "mova", "defb", "defi", "def", "texcoord", "texcrd",
        "texkill", "tex", "texld", "texldp", "texldb", "texbem", "texm3x3pad", "texm3x3spec", "expp", "logp",
        "cnd", "cmp", "bem", "dp2add", "dsx", "dsy", "texldd", "setp_gt", "setp_le", "setp_lt", "setp_ne",
        "texldl", "breakp", "phase", "texreg2ar", "texreg2gb", "texreg2rgb", "texdp3tex", "texdp3", "texm3x2pad",
        "texm3x2tex", "texbeml", "texm3x2depth", "texm3x3tex", "texm3x3vspec", "texdepth", "ps_3_0", "ps_2_0",
        "ps_2_x", "ps_1_1", "ps_1_2", "ps_1_3", "ps_1_4", "vs_1_1", "vs_2_0", "vs_3_0",
    };
    for (const char* m : everything) EXPECT_TRUE(seen.count(m)) << m;
}

TEST(ShaderOracle, RandomPrograms) {
    for (writers::RandomShaderVersion version : writers::kRandomShaderVersions) {
        for (uint32_t seed = 0; seed < 60; ++seed) {
            const Tokens tokens = writers::randomShaderTokens(version, seed);
            const std::string what = "version " + std::to_string(static_cast<int>(version)) + ", seed " +
                                     std::to_string(seed);
            expectAgreement(ourLines(tokens), oracleLines(tokens), what);

        }
    }
}

// `tavox shader` on pixel shaders 3.0 stored in containers of either byte
// order (the tokens stay little-endian) prints the oracle's instructions.
TEST(ShaderOracle, CommandLineInEitherByteOrder) {
    std::vector<Tokens> programs = {writers::shaderSampleTokens(writers::ShaderSample::Pixel30)};
    for (uint32_t seed = 0; seed < 4; ++seed)
        programs.push_back(writers::randomShaderTokens(writers::RandomShaderVersion::Pixel30, seed));
    test::TempDir dir;
    for (EndianMode mode : test::kBothModes) {
        std::vector<writers::EmbEntry> blocks;
        for (size_t k = 0; k < programs.size(); ++k)
            blocks.push_back({writers::writeShaderTokens(programs[k]), "p" + std::to_string(k) + ".pso"});
        const std::string path = dir.write(std::string("shaders-") + test::modeName(mode) + ".emb",
                                           writers::writeEmb(mode, blocks));
        for (size_t k = 0; k < programs.size(); ++k) {
            std::vector<std::string> args = {"shader", path, "--name", "p" + std::to_string(k) + ".pso"};
            if (mode == EndianMode::Big) args.insert(args.begin(), "--big");
            std::ostringstream out, err;
            ASSERT_EQ(runCli(args, out, err), 0) << err.str();
            const std::string text = out.str();
            const size_t blank = text.find("\n\n");
            ASSERT_NE(blank, std::string::npos) << text;
            EXPECT_NE(text.substr(0, blank).find("Well formed"), std::string::npos) << text;
            expectAgreement(ourLines(text.substr(blank + 2)), oracleLines(programs[k]),
                            std::string(test::modeName(mode)) + " program " + std::to_string(k));
        }
    }
}

}  // namespace
}  // namespace tavox
