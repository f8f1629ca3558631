// `tavox tree` on an "#EMZ" file that does not inflate: status 1, and the
// file is left byte for byte as it was, with nothing beside it.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli/cli.h"
#include "support/test_support.h"
#include "support/writer_helpers.h"
#include "writers/containers.h"

namespace tavox {
namespace {

using writers::Bytes;

TEST(CliEmz, AFailedInflationExitsOneAndLeavesTheFile) {
    test::TempDir dir;
    Bytes plain;
    for (int i = 0; i < 50000; ++i) plain.push_back(static_cast<uint8_t>("block tree "[i % 11] + i % 5));
    const Bytes packed = writers::writeEmz(plain);
    const Bytes truncated(packed.begin(), packed.end() - 30);
    const std::string x = dir.write("x.emb", truncated);
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::ostringstream out, err;
        EXPECT_EQ(runCli({"tree", x}, out, err), 1);
        EXPECT_EQ(writers::readFile(x), truncated);
        EXPECT_EQ(test::filesIn(dir.path()), std::vector<std::string>{"x.emb"});
    }
    // The whole file inflates on the next opening.
    writers::writeFile(x, packed);
    std::ostringstream out, err;
    EXPECT_EQ(runCli({"tree", x}, out, err), 0) << err.str();
    EXPECT_EQ(writers::readFile(x), plain);
}

}  // namespace
}  // namespace tavox
