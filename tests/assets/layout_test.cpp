// The generic view of a container's layout: gaps, spans outside the
// container, the text form and the check that a layout holds together.
#include <gtest/gtest.h>

#include "assets/layout.h"

namespace tavox {
namespace {

// A container at 0x100 of 0x40 bytes whose spans overlap, leave holes and
// reach out of it on both sides.
ContainerLayout untidyLayout() {
    ContainerLayout l(BlockKind::Emb, 0x100, 0x40);
    l.addSpan(SpanKind::EmbEntryData, 0x120, 0x10, 1);
    l.addSpan(SpanKind::EmbHeader, 0x100, 0x10);
    l.addSpan(SpanKind::EmbEntryData, 0x128, 0x4, 2);   // inside entry 1
    l.addSpan(SpanKind::EmbEntryData, 0x0F0, 0x14, 0);  // starts before the container
    l.addSpan(SpanKind::EmbEntryName, 0x13C, 0x8, 3);   // runs past its end
    l.addSpan(SpanKind::EmbEntryTable, 0x110, 0);       // an empty table
    l.finish(0x1000);
    return l;
}

TEST(Layout, GapsAreTheBytesNoSpanClaimsInsideTheContainer) {
    const ContainerLayout l = untidyLayout();
    std::vector<std::pair<int64_t, int64_t>> gaps;
    for (const LayoutGap& g : l.gaps()) gaps.emplace_back(g.offset, g.size);
    EXPECT_EQ(gaps, (std::vector<std::pair<int64_t, int64_t>>{{0x110, 0x10}, {0x130, 0xC}}));
    EXPECT_EQ(layoutFault(l), "");

    // Sorted, the spans out of the container flagged, and the first of them named.
    ASSERT_EQ(l.spans.size(), 6u);
    EXPECT_EQ(l.spans[0].offset, 0x0F0);
    EXPECT_TRUE(l.spans[0].outside);
    EXPECT_TRUE(l.spans.back().outside);
    EXPECT_FALSE(l.spans[1].outside);
    EXPECT_FALSE(l.complete);
    EXPECT_EQ(l.problem, "entry 0 lies outside the container");

    ContainerLayout empty(BlockKind::Emm, 8, 8);
    empty.finish(16);
    EXPECT_TRUE(empty.complete);
    ASSERT_EQ(empty.gaps().size(), 1u);
    EXPECT_EQ(empty.gaps()[0].offset, 8);
    EXPECT_EQ(empty.gaps()[0].size, 8);
}

TEST(Layout, ProblemsAndTheirOrder) {
    // The parse's own problem comes first; the end of the file is checked
    // before the container's.
    ContainerLayout l(BlockKind::Emg, 0, 0x20);
    LayoutStatus parse;
    EXPECT_EQ(parse.take(10, 4, "submeshes"), 4u);
    EXPECT_EQ(parse.take(1, 4, "texture sets"), 0u);
    l.adopt(parse, "mesh: ");
    l.addSpan(SpanKind::VertexData, 0x18, 0x10);
    l.finish(0x1C);
    EXPECT_EQ(l.problem, "mesh: stopped after 4 of 10 submeshes: the budget of structures ran out");
    EXPECT_EQ(l.structuresRead, 4u);

    ContainerLayout past(BlockKind::Emg, 0, 0x20);
    past.addSpan(SpanKind::VertexData, 0x18, 0x10);
    past.finish(0x1C);
    EXPECT_EQ(past.problem, "the container runs past the end of the file");
}

TEST(Layout, TextForm) {
    ContainerLayout l(BlockKind::Emm, 0, 0x30);
    l.addSpan(SpanKind::EmmHeader, 0, 8);
    l.addSpan(SpanKind::MaterialParameter, 0x20, 0x28, 1, 2);
    l.addSpan(SpanKind::MaterialTable, 0x10, 8);
    l.finish(0x100);
    EXPECT_EQ(layoutLines(l, "  "),
              "  0x00000000 0x00000008 header\n"
              "  0x00000010 0x00000008 material table\n"
              "  0x00000020 0x00000028 material 1 parameter 2 (outside the container)\n"
              "  0x00000008 0x00000008 unclaimed\n"
              "  0x00000018 0x00000008 unclaimed\n"
              "  incomplete: material 1 parameter 2 lies outside the container\n");
}

TEST(Layout, FaultsOfALayoutThatDoesNotHoldTogether) {
    ContainerLayout l = untidyLayout();
    l.spans[1].outside = true;
    EXPECT_EQ(layoutFault(l), "header is flagged outside");
    l = untidyLayout();
    std::swap(l.spans[1], l.spans[2]);
    EXPECT_EQ(layoutFault(l), "spans out of order");
    l = untidyLayout();
    l.complete = false;
    l.problem.clear();
    EXPECT_EQ(layoutFault(l), "incomplete without a problem");
}

}  // namespace
}  // namespace tavox
