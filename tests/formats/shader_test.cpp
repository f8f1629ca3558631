// Pixel-shader token checks and the reading rules of the texture and shader
// views (type tag, zero size, blocks that run past the end of their file).

#include <gtest/gtest.h>

#include <filesystem>

#include "formats/block_bytes.h"
#include "formats/shader_tokens.h"
#include "support/test_support.h"
#include "writers/shader_writer.h"

namespace tavox {
namespace {

using writers::Bytes;
using writers::PixelShaderOptions;
using writers::ShaderFlaw;

ShaderStreamInfo check(const Bytes& b) { return checkPixelShader(b.data(), b.size()); }

TEST(ShaderCheck, WellFormedStreams) {
    // The end token's value also appears inside a comment and as a
    // constant: only the real end counts.
    PixelShaderOptions o;
    const std::vector<uint32_t> tokens = writers::pixelShaderTokens(o);
    ShaderStreamInfo info = check(writers::writePixelShader(o));
    EXPECT_TRUE(info.wellFormed) << info.problem;
    EXPECT_EQ(info.version, 0xFFFF0300u);
    EXPECT_EQ(info.tokenCount, tokens.size());
    EXPECT_TRUE(info.problem.empty());

    // Padding after the end (containers align blocks) changes nothing.
    o.trailingBytes = 7;
    info = check(writers::writePixelShader(o));
    EXPECT_TRUE(info.wellFormed);
    EXPECT_EQ(info.tokenCount, tokens.size());

    o = {};
    o.comment = "";
    o.endLookalikes = false;
    info = check(writers::writePixelShader(o));
    EXPECT_TRUE(info.wellFormed);
    EXPECT_EQ(info.tokenCount, writers::pixelShaderTokens(o).size());
}

TEST(ShaderCheck, BrokenStreams) {
    const std::pair<ShaderFlaw, const char*> cases[] = {
        {ShaderFlaw::NoEndToken, "no end token"},
        {ShaderFlaw::VertexShaderVersion, "version token"},
        {ShaderFlaw::Version20, "version token"},
        {ShaderFlaw::TruncatedInstruction, "runs past the end"},
        {ShaderFlaw::ParameterToken, "is not an instruction"},
    };
    for (const auto& [flaw, words] : cases) {
        PixelShaderOptions o;
        o.flaw = flaw;
        const ShaderStreamInfo info = check(writers::writePixelShader(o));
        EXPECT_FALSE(info.wellFormed) << words;
        EXPECT_NE(info.problem.find(words), std::string::npos) << info.problem;
    }
    // A stream cut anywhere before its end token is never well formed.
    const Bytes good = writers::writePixelShader();
    for (size_t n = 0; n < good.size(); ++n) EXPECT_FALSE(check(Bytes(good.begin(), good.begin() + n)).wellFormed) << n;
    EXPECT_FALSE(checkPixelShader(nullptr, 100).wellFormed);
    EXPECT_EQ(check({0x00, 0x03, 0xFF}).problem, "shorter than one token");
    // A comment whose length runs past the end.
    EXPECT_FALSE(check({0x00, 0x03, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0x00, 0x00}).wellFormed);
}

TEST(ShaderCheck, Description) {
    const Bytes good = writers::writePixelShader();
    const size_t n = good.size() / 4;
    EXPECT_EQ(describeShader(check(good), good.size()),
              "Pixel shader 3.0 (version token 0xFFFF0300)\n"
              "Size: " + std::to_string(n) + " tokens (" + std::to_string(good.size()) + " bytes)\n"
              "Well formed\n");

    PixelShaderOptions o;
    o.trailingBytes = 6;
    EXPECT_EQ(describeShader(check(writers::writePixelShader(o)), good.size() + 6),
              "Pixel shader 3.0 (version token 0xFFFF0300)\n"
              "Size: " + std::to_string(n) + " tokens (the block holds " + std::to_string(good.size() + 6) + " bytes)\n"
              "Well formed\n");

    o = {};
    o.flaw = ShaderFlaw::VertexShaderVersion;
    const Bytes vs = writers::writePixelShader(o);
    EXPECT_EQ(describeShader(check(vs), vs.size()),
              "Vertex shader 3.0 (version token 0xFFFE0300)\n"
              "Size: " + std::to_string(vs.size() / 4) + " tokens (" + std::to_string(vs.size()) + " bytes)\n"
              "Not well formed: the version token is not that of a shader model 3 pixel shader\n");

    o.flaw = ShaderFlaw::NoEndToken;
    const Bytes open = writers::writePixelShader(o);
    EXPECT_EQ(describeShader(check(open), open.size()).substr(0, 44), "Pixel shader 3.0 (version token 0xFFFF0300)\n");
    EXPECT_NE(describeShader(check(open), open.size()).find("Not well formed: no end token (0x0000FFFF) inside the block\n"),
              std::string::npos);
    EXPECT_EQ(describeShader(check({1, 2}), 2), "No version token\nSize: 0 tokens (the block holds 2 bytes)\n"
                                                 "Not well formed: shorter than one token\n");
    EXPECT_EQ(describeShader(check({1, 2, 3, 4}), 4).substr(0, 32), "Unknown version token 0x04030201");
}

// --- Reading a block's bytes -----------------------------------------------

class BlockBytes : public ::testing::TestWithParam<EndianMode> {
protected:
    test::TempDir dir;
};

TEST_P(BlockBytes, ReadingRules) {
    const EndianMode mode = GetParam();
    Bytes content(300);
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i);
    const std::string path = dir.write("f.bin", content);
    std::vector<uint8_t> bytes;

    // The bytes as stored, in both byte orders.
    ASSERT_TRUE(loadDdsBytes(mode, path, "DDS", 10, 100, bytes));
    EXPECT_EQ(bytes, Bytes(content.begin() + 10, content.begin() + 110));
    ASSERT_TRUE(loadShaderBytes(mode, path, "Shader", 0, 300, bytes));
    EXPECT_EQ(bytes, content);

    // Only the exact type tags.
    for (const char* tag : {"DDS ", "dds", "", "#EMB", "Shader"}) EXPECT_FALSE(loadDdsBytes(mode, path, tag, 0, 10, bytes)) << tag;
    EXPECT_TRUE(bytes.empty());
    for (const char* tag : {"Shader ", "shader", "DDS"}) EXPECT_FALSE(loadShaderBytes(mode, path, tag, 0, 10, bytes)) << tag;

    // A zero-size shader is refused and keeps no bytes; a zero-size texture
    // reads as nothing (its header check fails later).
    bytes = {1, 2, 3};
    EXPECT_FALSE(loadShaderBytes(mode, path, "Shader", 0, 0, bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_TRUE(loadDdsBytes(mode, path, "DDS", 0, 0, bytes));

    // A block shorter than its recorded size (the file ends early) gives
    // nothing; neither does a size no file holds, which is refused before
    // any allocation.
    const std::pair<int64_t, int64_t> outside[] = {
        {200, 101}, {300, 1}, {301, 0}, {-1, 10}, {0, -1}, {0, int64_t{1} << 40}, {INT64_MAX, INT64_MAX}, {1, INT64_MAX}};
    for (const auto& [offset, size] : outside) {
        bytes = {1};
        EXPECT_EQ(readBlock(mode, path, offset, size, bytes), BlockRead::OutsideFile) << offset << " " << size;
        EXPECT_TRUE(bytes.empty());
        EXPECT_FALSE(loadDdsBytes(mode, path, "DDS", offset, size, bytes));
        EXPECT_FALSE(loadShaderBytes(mode, path, "Shader", offset, size, bytes));
    }
    EXPECT_EQ(readBlock(mode, path, 300, 0, bytes), BlockRead::Ok);
    EXPECT_EQ(readBlock(mode, dir.file("missing"), 0, 1, bytes), BlockRead::CannotOpen);
}

INSTANTIATE_TEST_SUITE_P(BothModes, BlockBytes, ::testing::ValuesIn(test::kBothModes),
                         [](const auto& info) { return test::modeName(info.param); });

}  // namespace
}  // namespace tavox
