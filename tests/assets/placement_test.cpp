// Files put into place only once complete: what a failure at any step
// leaves, links kept or refused, and files that cannot be replaced.

#include <gtest/gtest.h>

#include <filesystem>

#include "assets/placement.h"
#include "support/test_support.h"
#include "support/writer_helpers.h"
#include "writers/byte_writer.h"

namespace tavox {
namespace {

namespace fs = std::filesystem;

// Builds the string from the whole byte range, so a zero byte would not cut the text short and
// hide a difference.
std::string readText(const std::string& path) {
    const writers::Bytes b = writers::readFile(path);
    return std::string(b.begin(), b.end());
}

TEST(Placement, FilesTakeTheirNamesTogetherOnceAllAreComplete) {
    test::TempDir dir;
    dir.write("b.txt", {'o', 'l', 'd'});
    Placement placement;
    // The contents come as pieces, written one after another without a separator: "first " and
    // "file" end up as "first file".
    ASSERT_TRUE(placement.write(dir.file("a.txt"), {"first ", "file"}));
    ASSERT_TRUE(placement.write(dir.file("b.txt"), {"second"}));
    // Nothing is in place before the commit; the old file is still there.
    EXPECT_FALSE(fs::exists(dir.file("a.txt")));
    EXPECT_EQ(readText(dir.file("b.txt")), "old");
    ASSERT_TRUE(placement.commit());
    EXPECT_EQ(placement.placed(), (std::vector<std::string>{dir.file("a.txt"), dir.file("b.txt")}));
    EXPECT_EQ(readText(dir.file("a.txt")), "first file");
    EXPECT_EQ(readText(dir.file("b.txt")), "second");
    // The folder holds the two names and nothing else, so the commit leaves no temporary file
    // behind.
    EXPECT_EQ(test::filesIn(dir.path()), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST(Placement, AFailureAtAnyStepLeavesNothingNewAndTheOldFilesAsTheyWere) {
    test::TempDir dir;
    dir.write("keep.txt", {'o', 'l', 'd'});
    struct Case {
        const char* what;
        std::function<void()> arm;
        const char* message;
    };
    // Both faults are set on keep.txt, the second file written, so new.txt has already been handed
    // over when the failure comes. The limit of 3 bytes is below the 11 of "replacement".
    const Case cases[] = {
        {"the second file cannot be created", [&] { ioFaults().failCreate = dir.file("keep.txt"); }, "Unable to create"},
        {"a write fails", [&] { ioFaults().failWritePath = dir.file("keep.txt"); ioFaults().failWriteAfterBytes = 3; },
         "Unable to write"},
    };
    for (const Case& c : cases) {
        c.arm();
        Placement placement;
        placement.write(dir.file("new.txt"), {"new file"});
        placement.write(dir.file("keep.txt"), {"replacement"});
        // An expectation and not an assertion: returning here would skip the clear below and leave
        // the fault armed for later tests, as ioFaults() is shared.
        EXPECT_FALSE(placement.commit()) << c.what;
        ioFaults().clear();
        EXPECT_EQ(placement.error().message, c.message) << c.what;
        EXPECT_EQ(placement.error().path, dir.file("keep.txt")) << c.what;
        EXPECT_EQ(test::filesIn(dir.path()), std::vector<std::string>{"keep.txt"}) << c.what;
        EXPECT_EQ(readText(dir.file("keep.txt")), "old") << c.what;
    }
    // Dropped without a commit: the temporary files go.
    {
        // The inner scope ends the placement's life before the folder is listed; the clean-up is
        // left to its destructor.
        Placement placement;
        placement.write(dir.file("new.txt"), {"new file"});
    }
    EXPECT_EQ(test::filesIn(dir.path()), std::vector<std::string>{"keep.txt"});
}

TEST(Placement, ALinkKeepsPointingAtTheFileItNamesAndADeviceIsWrittenAsItIs) {
    test::TempDir dir;
    dir.write("real.txt", {'o', 'l', 'd'});
    // The link's target is relative, so it is resolved against the link's own folder and not the
    // working directory.
    fs::create_symlink("real.txt", dir.file("link.txt"));
    Placement placement;
    ASSERT_TRUE(placement.write(dir.file("link.txt"), {"through the link"}));
    ASSERT_TRUE(placement.write("/dev/null", {"discarded"}));
    ASSERT_TRUE(placement.commit());
    EXPECT_TRUE(fs::is_symlink(dir.file("link.txt")));
    EXPECT_EQ(readText(dir.file("real.txt")), "through the link");
    // Renaming a finished file onto the device would have left a regular file in its place.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(MoveUnder, FoldersAreMadeAndNoLinkIsFollowed) {
    test::TempDir dir;
    const std::string root = dir.file("out");
    fs::create_directories(root);
    fs::create_directories(dir.file("elsewhere"));
    dir.write("a", {'a'});
    dir.write("b", {'b'});
    std::vector<std::string> moved;
    PlacementError error;
    ASSERT_TRUE(moveUnder(root, {{dir.file("a"), "x/y/a.txt"}}, moved, error));
    EXPECT_EQ(moved, std::vector<std::string>{"x/y/a.txt"});
    EXPECT_EQ(readText(root + "/x/y/a.txt"), "a");

    // A folder on the way, or the file's own place, that is a link: refused, and nothing moves.
    fs::create_directory_symlink(dir.file("elsewhere"), root + "/x/link");
    // This link dangles, as elsewhere/target does not exist; a test that follows links would
    // report the place as free.
    fs::create_symlink(dir.file("elsewhere/target"), root + "/x/file.txt");
    for (const char* relative : {"x/link/b.txt", "x/file.txt"}) {
        moved.clear();
        // The first move of the pair could succeed by itself. That x/fine.txt is missing and b
        // still there afterwards shows that a refusal covers the whole list and not just the bad
        // entry.
        EXPECT_FALSE(moveUnder(root, {{dir.file("b"), "x/fine.txt"}, {dir.file("b"), relative}}, moved, error));
        EXPECT_EQ(error.message, kSymbolicLinkInTheWay) << relative;
        EXPECT_EQ(error.path, relative);
        EXPECT_TRUE(moved.empty());
        EXPECT_FALSE(fs::exists(root + "/x/fine.txt"));
        EXPECT_TRUE(fs::exists(dir.file("b")));
    }
    EXPECT_TRUE(test::filesIn(dir.file("elsewhere")).empty());
}

}  // namespace
}  // namespace tavox
