// The --json forms of `tree`, `offsets`, `anims` and `bcm`, parsed back and
// held against their text forms, in both byte orders; names that are not
// UTF-8 come back byte for byte.

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "cli/cli.h"
#include "cli/demo.h"
#include "support/json_reader.h"
#include "support/test_support.h"
#include "writers/containers.h"

namespace tavox {
namespace {

namespace fs = std::filesystem;
using test::Json;

// Runs the command line in process and returns what it printed. The exit code is checked with
// EXPECT because ASSERT cannot be used in a function that returns a value, so a failed run still
// hands back its output and its error text is shown.
std::string run(std::vector<std::string> args, EndianMode mode) {
    // The option goes in front of the command name, so callers pass the same arguments for both
    // orders.
    if (mode == EndianMode::Big) args.insert(args.begin(), "--big");
    std::ostringstream out, err;
    EXPECT_EQ(runCli(args, out, err), 0) << err.str();
    return out.str();
}

// The newline that ends the text adds no empty last line, so "a\nb\n" gives two lines, while empty
// lines in between are kept.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) out.push_back(line);
    return out;
}

// JSON numbers arrive as doubles, which hold whole numbers exactly up to 2 to the power 53. At
// least eight upper-case digits are printed, as in the text listings: 26 becomes 0x0000001A.
std::string hex(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%08" PRIX64, static_cast<uint64_t>(v));
    return buffer;
}

class JsonListings : public ::testing::TestWithParam<EndianMode> {
protected:
    // One call writes both sets of demo files, and the parameter picks the folder, which must
    // match the byte order that run passes on.
    void SetUp() override {
        writeDemoFiles(dir.file("demo"));
        folder = dir.file(GetParam() == EndianMode::Little ? "demo" : "demo/console");
    }
    std::string file(const std::string& name) const { return folder + "/" + name; }
    test::TempDir dir;
    std::string folder;
};

// Each item of `tree --json`, depth-first, as the line `tree --long` prints for it.
void treeLines(const Json& item, int depth, std::vector<std::string>& out) {
    // Two spaces for each level, so a grandchild of the root starts after four.
    std::string line(static_cast<size_t>(2 * depth), ' ');
    line += std::to_string(item["number"].integer()) + "\t" + item["caption"].text;
    line += "\t" + hex(item["offset"].number) + "\t" + std::to_string(static_cast<int64_t>(item["size"].number)) + "\t" +
            item["type"].text;
    // The parent goes in before its children, which gives the depth-first order of the text.
    out.push_back(line);
    for (const Json& c : item["children"].items) treeLines(c, depth + 1, out);
}

TEST_P(JsonListings, TreeAndOffsetsSayWhatTheTextSays) {
    for (const char* name : {"stage.emb", "nested.emb", "hero.obj.emo", "hero.emm", "shaders.emb", "moves.bcm"}) {
        const std::string path = file(name);
        const Json tree = Json::parse(run({"tree", "--json", path}, GetParam()));
        // Guards the index below, since one path given must yield one entry.
        ASSERT_EQ(tree["files"].size(), 1u);
        const Json& f = tree["files"][0];
        EXPECT_EQ(f["path"].text, path);
        EXPECT_FALSE(f["truncated"].boolean);
        std::vector<std::string> fromJson;
        treeLines(f["root"], 0, fromJson);
        // Whole lists are compared, so a missing, extra or misplaced item fails as well as a wrong
        // field.
        EXPECT_EQ(fromJson, lines(run({"tree", "--long", path}, GetParam()))) << name;

        // offsets: "OFFSET: NAME(TYPE) Length:SIZE", indented by depth.
        const Json offsets = Json::parse(run({"offsets", "--json", path}, GetParam()));
        std::vector<std::string> offsetLines;
        // A std::function because the lambda calls itself by name. It captures by reference, so it
        // sees its own finished object and appends to offsetLines directly.
        std::function<void(const Json&, int)> walk = [&](const Json& b, int depth) {
            offsetLines.push_back(std::string(static_cast<size_t>(4 * depth), ' ') + hex(b["offset"].number) + ": " +
                                  b["name"].text + "(" + b["type"].text + ") Length:" +
                                  std::to_string(static_cast<int64_t>(b["size"].number)));
            for (const Json& c : b["children"].items) walk(c, depth + 1);
        };
        walk(offsets["root"], 0);
        EXPECT_EQ(offsetLines, lines(run({"offsets", path}, GetParam()))) << name;
    }
}

TEST_P(JsonListings, AnimsAndBcmSayWhatTheTextSays) {
    const std::string ema = file("dancer.obj.ema");
    const Json anims = Json::parse(run({"anims", ema, "--block", "1", "--json"}, GetParam()));
    // The text opens with the bone count, so the rebuilt list has to start with that line before
    // the animations follow.
    std::vector<std::string> fromJson{"bones\t" + std::to_string(anims["bones"].integer())};
    for (const Json& a : anims["animations"].items)
        fromJson.push_back(a["name"].text + "\t" + std::to_string(a["duration"].integer()) + "\t" +
                           std::to_string(a["tracks"].integer()));
    EXPECT_EQ(fromJson, lines(run({"anims", ema, "--block", "1"}, GetParam())));
    EXPECT_EQ(anims["block"]["type"].text, "#EMA");

    const std::string bcm = file("moves.bcm");
    const Json tables = Json::parse(run({"bcm", bcm, "--block", "1", "--json"}, GetParam()));
    const std::string text = run({"bcm", bcm, "--block", "1"}, GetParam());
    // The text: per table " * TITLE:", an empty line, then "NAME: SYMBOL(VALUE) ..." with " *" for a mark.
    std::string rebuilt;
    ASSERT_EQ(tables["tables"].size(), 3u);
    size_t moves = 0;
    for (const Json& t : tables["tables"].items) {
        // Each move is rebuilt as a text line: an input with symbol S, value 3 and a mark gives
        // "S(3) * ". The spaces left at the end are then trimmed, here and on the printed lines,
        // so they cannot cause a mismatch.
        for (const Json& m : t["moves"].items) {
            std::string line = m["name"].text + ": ";
            for (const Json& in : m["inputs"].items) {
                line += in["symbol"].text + "(" + std::to_string(in["value"].integer()) + ") ";
                if (in["marked"].boolean) line += "* ";
            }
            while (!line.empty() && line.back() == ' ') line.pop_back();
            // The line is searched for instead of compared by position, because titles and empty
            // lines stand between the moves.
            bool found = false;
            for (std::string l : lines(text)) {
                while (!l.empty() && l.back() == ' ') l.pop_back();
                found = found || l == line;
            }
            EXPECT_TRUE(found) << line;
            ++moves;
        }
        EXPECT_NE(text.find(t["title"].text), std::string::npos) << t["title"].text;
    }
    // Without this count, tables with empty move lists would pass, as the inner checks would not
    // run.
    EXPECT_EQ(moves, 9u);
}

// Runs each parameterised test once per byte order, with the order's name in the test name.
INSTANTIATE_TEST_SUITE_P(BothOrders, JsonListings, ::testing::ValuesIn(test::kBothModes),
                         [](const auto& info) { return test::modeName(info.param); });

TEST(JsonListingsNames, BytesThatAreNotUtf8ComeBackExactly) {
    test::TempDir dir;
    // Mixes bytes that are not UTF-8, a valid two-byte letter, and a quote, a backslash and a
    // control character, which JSON must escape. The reader has to undo both kinds of encoding to
    // get the same bytes back.
    const std::string odd = "\xff\xfe\x80 caf\xc3\xa9 \"q\" \\ \x01.dds";
    const std::string path = dir.write("odd.emb", writers::writeEmb(EndianMode::Little,
                                                                    {{writers::writeDdsSolid(4, 4, 0xFFFFFFFF), odd}}));
    const std::string text = run({"tree", "--json", path}, EndianMode::Little);
    // The byte 0xFF occurs nowhere in valid UTF-8, so finding one would mean the name was copied
    // in raw.
    EXPECT_EQ(text.find('\xff'), std::string::npos);  // the document itself is UTF-8
    const Json tree = Json::parse(text);
    // The steps go from the file's root to the container and then to its one texture.
    EXPECT_EQ(tree["files"][0]["root"]["children"][0]["children"][0]["name"].text, odd);
    const Json offsets = Json::parse(run({"offsets", "--json", path}, EndianMode::Little));
    // The offsets listing writes names too, so it is held to the same round trip.
    EXPECT_EQ(offsets["root"]["children"][0]["children"][0]["name"].text, odd);
}

}  // namespace
}  // namespace tavox
