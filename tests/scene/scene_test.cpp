// What the 3D views compute without OpenGL: the orbit camera and its
// framing sphere, the playback clock, the jitter volume and the shadow
// matrices, the companion-file lookups, the render-mode table and the vertex
// attributes of each format.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <set>

#include "anim/pose.h"
#include "commands/companions.h"
#include "scene/animation_player.h"
#include "scene/bounding_sphere.h"
#include "scene/lh_matrices.h"
#include "scene/orbit_camera.h"
#include "scene/playback_timer.h"
#include "scene/render_modes.h"
#include "scene/shadow_math.h"
#include "scene/wire_edges.h"
#include "scene/wire_outlines.h"
#include "render/view.h"  // the mouse button bits
#include "support/test_support.h"
#include "writers/anim_samples.h"

namespace tavox {
namespace {

void expectNear(const Vec3& got, const Vec3& want, float tolerance = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

// --- Camera ---------------------------------------------------------------------

TEST(OrbitCamera, DragRules) {
    struct Case {
        int buttons;
        float yaw, pitch, distance;
    };
    // From (100, 100) to (130, 80): 30 right, 20 up (the right button: closer by 1 + 20/2000).
    for (const Case& c : {Case{kRightButton, 0, 0, 2.0f / 1.01f}, Case{kLeftButton, -30, 20, 2},
                          Case{kMiddleButton, -30, 20, 2}, Case{kLeftButton | kRightButton, -30, 20, 2}}) {
        OrbitCamera camera;
        camera.press(100, 100);
        camera.drag(130, 80, c.buttons);
        EXPECT_FLOAT_EQ(camera.yaw, c.yaw) << c.buttons;
        EXPECT_FLOAT_EQ(camera.pitch, c.pitch) << c.buttons;
        EXPECT_FLOAT_EQ(camera.distance, c.distance) << c.buttons;
        EXPECT_EQ(camera.lastX, 130);
        EXPECT_EQ(camera.lastY, 80);
        EXPECT_EQ(camera.curX, 130);
    }
    // Drags add up from the last position; the right button going down
    // moves away, by 1.25 for each 500 pixels.
    OrbitCamera camera;
    camera.press(0, 0);
    camera.drag(0, 500, kRightButton);
    camera.drag(0, 1000, kRightButton);
    EXPECT_FLOAT_EQ(camera.distance, 3.125f);
    // Coordinates are 16-bit signed values: a press just left of the window.
    camera.press(65531, 7);
    EXPECT_EQ(camera.lastX, -5);
    camera.drag(-2, 7, kLeftButton);
    EXPECT_FLOAT_EQ(camera.yaw, -3.0f);
}

TEST(OrbitCamera, ViewTurnsThenMovesAlongTheAxis) {
    OrbitCamera camera;
    expectNear(transformPoint({0, 0, 0}, camera.viewMatrix()), {0, 0, 2});
    camera.yaw = 90;  // about y: x goes to -z
    expectNear(transformPoint({1, 0, 0}, camera.viewMatrix()), {0, 0, 1});
    camera.yaw = 0;
    camera.pitch = 90;  // about x: y goes to z
    expectNear(transformPoint({0, 1, 0}, camera.viewMatrix()), {0, 0, 3});
    // Roll 0, pitch then yaw: Rx(pitch) * Ry(yaw) * T.
    camera.yaw = 30;
    camera.pitch = 20;
    const Matrix4 expected = rotationX(20 * OrbitCamera::kRadiansPerDegree) *
                          rotationY(30 * OrbitCamera::kRadiansPerDegree) * Matrix4::translation({0, 0, 2});
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(camera.viewMatrix().data()[i], expected.data()[i], 1e-6f);
}

// The right drag and the wheel scale the distance: reversible, never
// through the camera, and kept within 0.01 .. 90.
TEST(OrbitCamera, ZoomScalesTheDistanceWithinBounds) {
    struct Case {
        float start;
        int dy;       // right drag, pixels down
        float wheel;  // then the wheel, in angle units
        float want;
    };
    const float notch = static_cast<float>(OrbitCamera::kWheelNotch);
    for (const Case& c : {Case{2, 1000, 0, 3}, Case{2, -1000, 0, 2.0f / 1.5f}, Case{10, 200, 0, 11},
                          Case{2, 0, notch, 2 / 1.2f}, Case{2, 0, -2 * notch, 2 * 1.44f},
                          Case{2, 0, notch / 2, 2 / std::sqrt(1.2f)},
                          // Clamped: the far plane is at 100, the camera never reaches the target.
                          Case{80, 2000, 0, 90}, Case{2, 0, -100 * notch, 90}, Case{0.02f, -30000, 0, 0.01f},
                          Case{2, 0, 100 * notch, 0.01f}}) {
        OrbitCamera camera;
        camera.distance = c.start;
        camera.press(0, 0);
        camera.drag(0, c.dy, kRightButton);
        camera.wheel(c.wheel);
        EXPECT_NEAR(camera.distance, c.want, c.want * 1e-5f) << c.start << " " << c.dy << " " << c.wheel;
    }
    // Down then up (or back then forward) by as much gives the distance back.
    OrbitCamera camera;
    camera.press(0, 0);
    camera.drag(0, 1234, kRightButton);
    camera.drag(0, 0, kRightButton);
    EXPECT_NEAR(camera.distance, 2.0f, 1e-5f);
    for (float delta : {-360.0f, 15.0f, 15.0f, 330.0f}) camera.wheel(delta);
    EXPECT_NEAR(camera.distance, 2.0f, 1e-5f);
    EXPECT_EQ(camera.yaw, 0.0f);
    EXPECT_EQ(camera.pitch, 0.0f);
}

TEST(OrbitCamera, TurnsAboutTheTarget) {
    OrbitCamera camera;
    camera.target = {1, 2, 3};
    camera.distance = 5;
    // The target sits straight ahead at the distance, however the model is turned.
    for (float yaw : {0.0f, 30.0f, -120.0f})
        for (float pitch : {0.0f, 20.0f, 75.0f}) {
            camera.yaw = yaw;
            camera.pitch = pitch;
            expectNear(transformPoint({1, 2, 3}, camera.viewMatrix()), {0, 0, 5}, 1e-5f);
        }
    // Unturned, the world's axes are the view's (left-handed, +z ahead).
    camera.yaw = camera.pitch = 0;
    expectNear(transformPoint({2, 2, 3}, camera.viewMatrix()), {1, 0, 5});
    expectNear(transformPoint({1, 3, 4}, camera.viewMatrix()), {0, 1, 6});
    // Turned by 90 degrees about y, x goes to -z about the target.
    camera.yaw = 90;
    expectNear(transformPoint({2, 2, 3}, camera.viewMatrix()), {0, 0, 4});
}

// After framing, the sphere's outline touches the edges of the narrower
// side of the view and stays inside the other: checked through the
// projection, in the view space of the camera.
TEST(OrbitCamera, FramingFitsTheSphereInTheNarrowerSide) {
    struct Case {
        int width, height;
        bool touchesSides;  // else the top and bottom
    };
    const BoundingSphere sphere{{1, -2, 0.5f}, 0.75f};
    for (const Case& c : {Case{300, 300, false}, Case{600, 300, false}, Case{300, 600, true}, Case{0, 0, false}}) {
        OrbitCamera camera;
        camera.setSize(c.width, c.height);
        camera.yaw = 40;
        camera.pitch = -15;
        camera.frame(sphere);
        EXPECT_EQ(camera.yaw, 40.0f);
        EXPECT_EQ(camera.pitch, -15.0f);
        expectNear(camera.target, sphere.centre, 0);
        const float d = camera.distance;
        expectNear(transformPoint(sphere.centre, camera.viewMatrix()), {0, 0, d}, 1e-5f);
        // The points where the rays from the camera graze the sphere.
        const float sine = sphere.radius / d, cosine = std::sqrt(1 - sine * sine), reach = d * cosine;
        const Vec3 side = transformPoint({reach * sine, 0, reach * cosine}, camera.projectionMatrix());
        const Vec3 top = transformPoint({0, reach * sine, reach * cosine}, camera.projectionMatrix());
        const float narrow = c.touchesSides ? side.x : top.y, wide = c.touchesSides ? top.y : side.x;
        EXPECT_NEAR(narrow, 1.0f, 1e-4f) << c.width << " x " << c.height;
        EXPECT_LE(wide, 1.0f + 1e-4f) << c.width << " x " << c.height;
    }
    // Square: radius / sin(pi / 8).
    OrbitCamera camera;
    camera.setSize(300, 300);
    EXPECT_NEAR(camera.framingDistance(1), 2.6131259f, 1e-5f);
    // Too small or too large to frame without crossing the bounds.
    camera.frame({{0, 0, 0}, 0});
    EXPECT_EQ(camera.distance, OrbitCamera::kMinDistance);
    camera.frame({{0, 0, 0}, 50});
    EXPECT_EQ(camera.distance, OrbitCamera::kMaxDistance);
}

TEST(BoundingSphere, HoldsEveryPointAndStaysSmall) {
    const float nan = std::nanf(""), inf = INFINITY;
    struct Case {
        const char* name;
        std::vector<Vec3> points;
        bool some;
        Vec3 centre;
        float radius;  // the least that holds them all
    };
    const std::vector<Case> cases = {
        {"none", {}, false, {}, 0},
        {"nothing finite", {{nan, 0, 0}, {0, inf, 0}}, false, {}, 0},
        {"one point", {{3, -1, 2}}, true, {3, -1, 2}, 0},
        {"two points", {{-1, 0, 0}, {3, 0, 0}}, true, {1, 0, 0}, 2},
        {"cube corners", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {2, 2, 0}, {2, 0, 2}, {0, 2, 2}, {2, 2, 2}},
         true, {1, 1, 1}, std::sqrt(3.0f)},
        // The box's centre is off the circle's: the smaller sphere is kept.
        {"circle points, uneven box", {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -0.2f, 0}}, true, {0, 0, 0}, 1},
        {"non-finite points left out", {{-1, 5, 5}, {nan, 0, 0}, {1, 5, 5}, {0, -inf, 0}}, true, {0, 5, 5}, 1},
    };
    for (const Case& c : cases) {
        const std::optional<BoundingSphere> s = boundingSphere(c.points);
        ASSERT_EQ(s.has_value(), c.some) << c.name;
        if (!s) continue;
        expectNear(s->centre, c.centre, 1e-5f);
        EXPECT_NEAR(s->radius, c.radius, 1e-5f) << c.name;
    }

    // A cloud: a thousand points in a ball of radius 3 about (10, -4, 7),
    // six of them on its surface at the ends of the axes.
    std::vector<Vec3> cloud;
    uint32_t state = 12345;
    const auto random = [&] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f * 2 - 1;
    };
    const Vec3 centre{10, -4, 7};
    while (cloud.size() < 994) {
        const Vec3 p{random(), random(), random()};
        if (dot(p, p) <= 1) cloud.push_back(centre + p * 3);
    }
    for (const Vec3& axis : {Vec3{1, 0, 0}, Vec3{-1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, -1, 0}, Vec3{0, 0, 1}, Vec3{0, 0, -1}})
        cloud.push_back(centre + axis * 3);
    const BoundingSphere s = *boundingSphere(cloud);
    for (const Vec3& p : cloud) EXPECT_LE(length(p - s.centre), s.radius);
    EXPECT_LE(s.radius, 3 * 1.05f);
    EXPECT_LT(length(s.centre - centre), 0.15f);
}

TEST(OrbitCamera, LeftHandedPerspective) {
    OrbitCamera camera;
    camera.setSize(600, 300);
    const Matrix4 p = camera.projectionMatrix();
    const float yScale = 1.0f / std::tan(0.7853982f / 2);
    EXPECT_NEAR(p.at(1, 1), yScale, 1e-5f);
    EXPECT_NEAR(p.at(0, 0), yScale / 2, 1e-5f);
    EXPECT_FLOAT_EQ(p.at(2, 3), 1.0f);
    // Depth 0 at the near plane, 1 at the far one (in front: +z).
    EXPECT_NEAR(transformPoint({0, 0, 0.1f}, p).z, 0.0f, 1e-6f);
    EXPECT_NEAR(transformPoint({0, 0, 100}, p).z, 1.0f, 1e-5f);
    // A zero side gives aspect 1.
    camera.setSize(600, 0);
    EXPECT_FLOAT_EQ(camera.projectionMatrix().at(0, 0), camera.projectionMatrix().at(1, 1));
    camera.setSize(0, 300);
    EXPECT_FLOAT_EQ(camera.projectionMatrix().at(0, 0), camera.projectionMatrix().at(1, 1));
}

// --- Playback clock -------------------------------------------------------------------

TEST(PlaybackTimer, WholeMillisecondsAndFrames) {
    EXPECT_EQ(PlaybackTimer::milliseconds(1'500'000'000, 1'000'000'000), 1500);
    EXPECT_EQ(PlaybackTimer::milliseconds(1'999'999, 1'000'000'000), 1);  // truncated
    EXPECT_EQ(PlaybackTimer::milliseconds(-5, 1000), 0);
    EXPECT_EQ(PlaybackTimer::milliseconds(10, 0), 0);
    // Two hundred days of a nanosecond counter do not overflow.
    const int64_t days = 200LL * 86400;
    EXPECT_EQ(PlaybackTimer::milliseconds(days * 1'000'000'000, 1'000'000'000), days * 1000);
    EXPECT_FLOAT_EQ(PlaybackTimer::secondsOf(1234), 1.234f);

    int64_t now = 40;
    PlaybackTimer timer([&] { return now; }, 1000);
    EXPECT_FLOAT_EQ(timer.elapsedSeconds(), 0.0f);
    now += 1500;
    // 1.5 s is frame 37.5; an animation of 30 frames shows 7.5.
    const float t = timer.elapsedSeconds() * 25;
    EXPECT_FLOAT_EQ(t, 37.5f);
    EXPECT_FLOAT_EQ(wrapTime(t, 30), 7.5f);
    timer.restart();  // choosing an animation starts it at frame 0
    EXPECT_FLOAT_EQ(timer.elapsedSeconds(), 0.0f);
}

// --- What plays -------------------------------------------------------------------------

bool samePose(const std::vector<Matrix4>& a, const std::vector<Matrix4>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Matrix4)) == 0;
}

TEST(AnimationPlayer, ChoosesAndPlaysFromFrameZero) {
    test::TempDir dir;
    const std::string path = dir.write("dancer.obj.ema", writers::writeDancerEma(EndianMode::Little));
    AnimationPlayer player;
    int64_t now = 40;
    player.timer = PlaybackTimer([&] { return now; }, 1000);
    ASSERT_TRUE(player.load(EndianMode::Little, path, 0));
    EXPECT_EQ(player.choices(), (std::vector<std::string>{"Ref. pose", "walk", "wave", "kick"}));
    EXPECT_EQ(player.current(), "Ref. pose");
    EXPECT_FALSE(player.isPlaying());
    Pose reference;
    EXPECT_TRUE(samePose(player.pose(), computePose(player.set, reference, {}, 0)));  // the bind pose

    // 25 frames a second, from the moment of the choice.
    now += 1500;
    EXPECT_FLOAT_EQ(player.frame(), 37.5f);
    player.select("walk");
    EXPECT_EQ(player.current(), "walk");
    EXPECT_TRUE(player.isPlaying());
    EXPECT_FLOAT_EQ(player.frame(), 0.0f);
    now += 400;
    EXPECT_FLOAT_EQ(player.frame(), 10.0f);
    EXPECT_TRUE(samePose(player.pose(), computePose(player.set, reference, "walk", 10)));
    const std::vector<Matrix4> walking = player.pose();
    EXPECT_FALSE(samePose(walking, player.bindPose()));

    // A name that names no animation shows the bind pose and does not play.
    player.select("dance");
    EXPECT_FALSE(player.isPlaying());
    EXPECT_TRUE(samePose(player.pose(), computePose(player.set, reference, {}, 0)));

    // A block that cannot be read leaves an empty set: "Ref. pose" only.
    AnimationPlayer empty;
    EXPECT_FALSE(empty.load(EndianMode::Little, dir.file("missing.ema"), 0));
    EXPECT_EQ(empty.choices(), std::vector<std::string>{"Ref. pose"});
    empty.select("walk");
    EXPECT_FALSE(empty.isPlaying());
    EXPECT_TRUE(empty.pose().empty());
}

// The transport: pausing holds a whole frame, playing goes on from it,
// stepping and showing a frame wrap into the animation, and without an
// animation of some length nothing moves.
TEST(AnimationPlayer, TransportPausesStepsAndPlaysOn) {
    test::TempDir dir;
    const std::string path = dir.write("dancer.obj.ema", writers::writeDancerEma(EndianMode::Little));
    AnimationPlayer player;
    int64_t now = 0;
    player.timer = PlaybackTimer([&] { return now; }, 1000);
    ASSERT_TRUE(player.load(EndianMode::Little, path, 0));
    Pose reference;

    // The bind pose has no frames: the transport leaves it alone.
    EXPECT_EQ(player.length(), 0);
    player.step(1);
    player.showFrame(5);
    player.togglePlay();
    EXPECT_FALSE(player.paused());
    EXPECT_EQ(player.frameNumber(), 0);

    player.select("walk");  // 40 frames
    EXPECT_EQ(player.length(), 40);
    now = 1000;  // frame 25 ...
    EXPECT_EQ(player.frameNumber(), 25);
    now = 2000;  // ... 50, the tenth of the second round
    EXPECT_EQ(player.frameNumber(), 10);
    player.pause();
    EXPECT_TRUE(player.paused());
    EXPECT_FALSE(player.isPlaying());
    now = 5000;  // the clock runs on; the frame stays
    EXPECT_EQ(player.frameNumber(), 10);
    EXPECT_FLOAT_EQ(player.frame(), 10.0f);
    EXPECT_TRUE(samePose(player.pose(), computePose(player.set, reference, "walk", 10)));

    const struct {
        int delta;
        int frame;
    } steps[] = {{1, 11}, {-1, 10}, {-11, 39}, {1, 0}, {-1, 39}, {81, 0}};
    for (const auto& s : steps) {
        player.step(s.delta);
        EXPECT_EQ(player.frameNumber(), s.frame) << s.delta;
        EXPECT_TRUE(player.paused());
    }
    const struct {
        int64_t n;
        int frame;
    } shown[] = {{20, 20}, {39, 39}, {40, 0}, {-1, 39}, {-41, 39}, {INT64_MIN, 32}};  // -2^63 = -230584300921369396 * 40 + 32
    for (const auto& s : shown) {
        player.showFrame(s.n);
        EXPECT_EQ(player.frameNumber(), s.frame) << s.n;
    }

    // Playing goes on from the frame held, at 25 frames a second.
    player.showFrame(30);
    player.play();
    EXPECT_TRUE(player.isPlaying());
    EXPECT_FLOAT_EQ(player.frame(), 30.0f);
    now += 200;
    EXPECT_FLOAT_EQ(player.frame(), 35.0f);
    now += 400;  // 45: the fifth frame of the next round
    EXPECT_EQ(player.frameNumber(), 5);

    // A new choice plays from frame 0, paused or not.
    player.pause();
    player.select("kick");
    EXPECT_FALSE(player.paused());
    EXPECT_EQ(player.length(), 24);
    EXPECT_FLOAT_EQ(player.frame(), 0.0f);
    // A name of no animation is like the bind pose.
    player.select("dance");
    EXPECT_EQ(player.length(), 0);
    player.pause();
    EXPECT_FALSE(player.paused());
}

// --- The wireframe's edges ------------------------------------------------------------

// The triangles as drawn, each rotated to start at its smallest corner.
std::multiset<std::array<uint16_t, 3>> drawnTriangles(const std::vector<uint16_t>& indices, bool strip) {
    std::multiset<std::array<uint16_t, 3>> out;
    const auto add = [&](uint16_t a, uint16_t b, uint16_t c) {
        if (a == b || b == c || a == c) return;
        std::array<uint16_t, 3> t{a, b, c};
        std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
        out.insert(t);
    };
    for (size_t k = 0; k + 2 < indices.size(); k += strip ? 1 : 3) {
        if (strip && k % 2 == 1)
            add(indices[k + 1], indices[k], indices[k + 2]);
        else
            add(indices[k], indices[k + 1], indices[k + 2]);
    }
    return out;
}

// Every side of every drawn triangle is on exactly one line, as that line's
// (a, b, o0) or (b, a, o1) in the triangle's winding; a line's second
// triangle is either one of them or none (o1 = a).
struct TopologyCase {
    const char* name;
    std::vector<uint16_t> indices;
    bool strip;
    size_t lines;  // edges as wireEdges gives them
    size_t copies;  // vertex copies as addWireTriangles makes them
};
const std::vector<TopologyCase>& topologyCases() {
    static const std::vector<TopologyCase> cases{
        {"a square of two triangles", {0, 1, 2, 0, 2, 3}, false, 5, 4},
        {"a 2 x 2 grid", {0, 3, 4, 0, 4, 1, 1, 4, 5, 1, 5, 2, 3, 6, 7, 3, 7, 4, 4, 7, 8, 4, 8, 5}, false, 16, 9},
        {"a strip of four triangles", {0, 1, 2, 3, 4, 5}, true, 9, 6},
        {"two strips joined by repeated indices", {0, 1, 2, 3, 3, 4, 4, 5, 6, 7}, true, 10, 8},
        {"neighbours wound against each other", {0, 1, 2, 0, 3, 2}, false, 6, 4},
        {"three triangles on one edge", {0, 1, 2, 1, 0, 3, 0, 1, 4}, false, 9, 5},
        // Around vertex 0 five triangles: its neighbours cannot take two
        // numbers in turn all the way round, so one of them is copied.
        {"a fan of five", {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5, 0, 5, 1}, false, 10, 7},
        {"a repeated index, and a cut list", {0, 0, 1, 0, 1, 2, 7, 8}, false, 3, 3},
        {"nothing to draw", {0, 1}, true, 0, 0},
    };
    return cases;
}

TEST(WireEdges, EverySideOfEveryTriangleOnce) {
    for (const auto& c : topologyCases()) {
        const std::vector<uint16_t> lines = wireEdges(c.indices, c.strip);
        ASSERT_EQ(lines.size(), 4 * c.lines) << c.name;
        std::multiset<std::array<uint16_t, 3>> sides;  // (from, to, across)
        const auto add = [&](uint16_t from, uint16_t to, uint16_t across) { sides.insert({from, to, across}); };
        for (size_t k = 0; k < lines.size(); k += 4) {
            const uint16_t o0 = lines[k], a = lines[k + 1], b = lines[k + 2], o1 = lines[k + 3];
            add(a, b, o0);
            if (o1 != a) add(b, a, o1);
        }
        std::multiset<std::array<uint16_t, 3>> want;
        for (const auto& t : drawnTriangles(c.indices, c.strip))
            for (int e = 0; e < 3; ++e) want.insert({t[e], t[(e + 1) % 3], t[(e + 2) % 3]});
        EXPECT_EQ(sides, want) << c.name;
    }
}

// Every drawn triangle, in its winding, from copies of its own vertices
// numbered 0, 1 and 2; as few copies as the numbering allows here.
TEST(WireEdges, TrianglesWithTheirCornersNumbered) {
    for (const auto& c : topologyCases()) {
        WireTriangles t;
        addWireTriangles(c.indices, c.strip, t);
        ASSERT_EQ(t.source.size(), t.corner.size()) << c.name;
        EXPECT_EQ(t.source.size(), c.copies) << c.name;
        std::multiset<std::array<uint16_t, 3>> got;
        for (size_t k = 0; k + 2 < t.indices.size(); k += 3) {
            std::array<uint16_t, 3> v{};
            int numbers = 0;
            for (int e = 0; e < 3; ++e) {
                const uint32_t copy = t.indices[k + static_cast<size_t>(e)];
                ASSERT_LT(copy, t.source.size()) << c.name;
                v[static_cast<size_t>(e)] = static_cast<uint16_t>(t.source[copy]);
                numbers |= 1 << t.corner[copy];
            }
            EXPECT_EQ(numbers, 7) << c.name << " triangle " << k / 3;
            std::rotate(v.begin(), std::min_element(v.begin(), v.end()), v.end());
            got.insert(v);
        }
        EXPECT_EQ(t.indices.size() % 3, 0u) << c.name;
        EXPECT_EQ(got, drawnTriangles(c.indices, c.strip)) << c.name;
    }
    // A second submesh over the same vertices uses the copies made.
    WireTriangles t;
    addWireTriangles({0, 1, 2, 0, 2, 3}, false, t);
    addWireTriangles({0, 2, 3}, false, t);
    EXPECT_EQ(t.source.size(), 4u);
    EXPECT_EQ(t.indices.size(), 9u);
}

// The outlines of a square of two triangles: its border while both face
// the viewer; folded along the diagonal so that one faces away, the
// diagonal and the border of the other; turned round, nothing.
TEST(WireOutlines, EdgesWithAFrontTriangleOnOneSide) {
    // Clockwise on the screen (x right, y up): 0 top left, 1 top right,
    // 2 bottom right, 3 bottom left.
    const std::vector<uint16_t> edges = wireEdges({0, 1, 2, 0, 2, 3}, false);
    const auto outlines = [&](std::vector<ClipXYW> clip) {
        std::vector<uint16_t> lines;
        addWireOutlines(edges, clip, lines);
        std::set<std::pair<uint16_t, uint16_t>> out;
        for (size_t k = 0; k + 1 < lines.size(); k += 2)
            out.insert({std::min(lines[k], lines[k + 1]), std::max(lines[k], lines[k + 1])});
        return out;
    };
    using Set = std::set<std::pair<uint16_t, uint16_t>>;
    EXPECT_EQ(outlines({{-1, 1, 1}, {1, 1, 1}, {1, -1, 1}, {-1, -1, 1}}), (Set{{0, 1}, {1, 2}, {2, 3}, {0, 3}}));
    // Corner 3 folded over the diagonal: the triangle 0, 2, 3 faces away.
    EXPECT_EQ(outlines({{-1, 1, 1}, {1, 1, 1}, {1, -1, 1}, {0.5f, 0.2f, 1}}), (Set{{0, 1}, {1, 2}, {0, 2}}));
    EXPECT_EQ(outlines({{1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}, {1, -1, 1}}), Set{});
    // Corner 3 behind the eye: what shows of 0, 2, 3 (below and left of the
    // diagonal, out to the edges of the view) is drawn clockwise, though
    // the corners divided by w would turn the other way.
    EXPECT_EQ(outlines({{-1, 1, 1}, {1, 1, 1}, {1, -1, 1}, {-1, -1, -1}}), (Set{{0, 1}, {1, 2}, {2, 3}, {0, 3}}));
    // A triangle without area faces neither way.
    EXPECT_EQ(outlines({{-1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {-1, -1, 1}}), (Set{{0, 2}, {2, 3}, {0, 3}}));
}

// Vertices placed as the programs place them: straight through the matrix
// without bones; skinned by the slots' palette matrices, four bones for
// 64-byte vertices and two for 40-byte ones, a slot past the table or 24
// and a bone past the palette reading the identity.
TEST(WireOutlines, VerticesPlacedAsTheProgramsPlaceThem) {
    const auto meshOf = [](uint32_t size, Vec3 p, std::array<uint8_t, 4> index, std::array<float, 3> weight) {
        EmgMesh mesh;
        mesh.vertexSize = size;
        mesh.vertexCount = 1;
        mesh.vertices.assign(size, 0);
        const size_t indexAt = size == 64 ? 48 : 24;
        std::memcpy(mesh.vertices.data(), &p, 12);
        std::memcpy(mesh.vertices.data() + indexAt, index.data(), 4);
        std::memcpy(mesh.vertices.data() + indexAt + 4, weight.data(), 12);
        return mesh;
    };
    Matrix4 project;  // x, y and w = z + 2
    project.m[2][3] = 1;
    project.m[3][3] = 2;
    project.m[3][2] = 0;
    const std::vector<Matrix4> palette{Matrix4::translation({1, 0, 0}), Matrix4::translation({0, 2, 0}),
                                       Matrix4::translation({0, 0, 4})};
    // Slot 3 is past the palette; slot 30, past the programs' 24, would be
    // the second matrix.
    std::vector<uint16_t> slots(32, 0);
    slots[0] = 2, slots[1] = 1, slots[2] = 0, slots[3] = 7, slots[30] = 1;
    const uint32_t one[] = {0};
    const struct {
        const char* name;
        uint32_t size;
        int bones;
        std::array<uint8_t, 4> index;
        std::array<float, 3> weight;
        bool posed;
        ClipXYW want;
    } cases[] = {
        {"no bones", 64, 4, {0, 1, 2, 3}, {0.25f, 0.25f, 0.25f}, false, {1, 1, 3}},
        {"four bones", 64, 4, {0, 1, 2, 3}, {0.25f, 0.25f, 0.25f}, true, {1.25f, 1.5f, 4}},
        {"two bones of the 40-byte format", 40, 2, {1, 2, 0, 0}, {0.5f, 0, 0}, true, {1.5f, 2, 3}},
        {"a bone past the palette, a slot past 24", 64, 4, {3, 30, 1, 1}, {0.5f, 0.5f, 0}, true, {1, 1, 3}},
    };
    for (const auto& c : cases) {
        const EmgMesh mesh = meshOf(c.size, {1, 1, 1}, c.index, c.weight);
        std::vector<ClipXYW> clip;
        placeWireVertices(mesh, one, c.bones, slots, c.posed ? std::span<const Matrix4>(palette) : std::span<const Matrix4>(),
                          project, clip);
        ASSERT_EQ(clip.size(), 1u) << c.name;
        EXPECT_NEAR(clip[0].x, c.want.x, 1e-6f) << c.name;
        EXPECT_NEAR(clip[0].y, c.want.y, 1e-6f) << c.name;
        EXPECT_NEAR(clip[0].w, c.want.w, 1e-6f) << c.name;
    }
}

// --- Shadows ------------------------------------------------------------------------------

TEST(Shadows, TextureBiasAndLight) {
    const Matrix4 a = shadowTextureBias();
    const float rows[16] = {0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 0.50048828125f, 0.50048828125f, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(a.data()[i], rows[i]);
    // The light looks at the camera's target: the model's origin lands in
    // the middle of the map, half a texel in.
    OrbitCamera camera;
    const Matrix4 m = shadowLightMatrix(camera.viewMatrix());
    const Vec3 centre = transformPoint({0, 0, 0}, m * a);
    EXPECT_NEAR(centre.x, 0.50048828125f, 1e-5f);
    EXPECT_NEAR(centre.y, 0.50048828125f, 1e-5f);
    EXPECT_GT(centre.z, 0.0f);
    EXPECT_LT(centre.z, 1.0f);
    // A point above the origin (toward the light's up side of the view)
    // lies higher in the light's picture: smaller v.
    EXPECT_LT(transformPoint({0, 0.3f, 0}, m * a).y, centre.y);
    // The same numbers with the target given; a framed view moves the
    // light's aim with its target, turned or not.
    const Matrix4 same = shadowLightMatrix(camera.viewMatrix(), camera.target);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(same.data()[i], m.data()[i]);
    for (const float yaw : {0.0f, 35.0f}) {
        OrbitCamera framed;
        framed.target = {1.5f, -0.5f, 2.0f};
        framed.yaw = yaw;
        framed.pitch = 20;
        const Matrix4 f = shadowLightMatrix(framed.viewMatrix(), framed.target) * a;
        const Vec3 aim = transformPoint(framed.target, f);
        EXPECT_NEAR(aim.x, 0.50048828125f, 1e-5f) << yaw;
        EXPECT_NEAR(aim.y, 0.50048828125f, 1e-5f) << yaw;
    }
}

TEST(Shadows, JitterVolume) {
    const std::vector<uint8_t> v = jitterVolume();
    ASSERT_EQ(v.size(), size_t{32 * 32 * 32 * 4});
    EXPECT_EQ(jitterVolume(), v);  // the same every time
    // A generator that always gives its largest value: no rotation, every
    // sample moved by +1/8. Texel (0, 0, 0): radius sqrt(1.0625) at 67.5
    // and 112.5 degrees.
    std::vector<uint8_t> top(v.size());
    fillJitter(top.data(), 128, 4096, [] { return 32767; });
    EXPECT_EQ(top[0], 177);
    EXPECT_EQ(top[1], 248);
    EXPECT_EQ(top[2], 77);
    EXPECT_EQ(top[3], 248);
    // A generator that always gives 0: in the last row of the grid (slices
    // 28 to 31) the radii are negative, and those bytes are 0.
    std::vector<uint8_t> bottom(v.size(), 0xAB);
    fillJitter(bottom.data(), 128, 4096, [] { return 0; });
    for (size_t k = 28; k < 32; ++k)
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(bottom[4096 * k + 128 * 3 + 4 * 5 + i], 0) << k;
    EXPECT_NE(bottom[4096 * 27 + 2], 0xAB);
    // The pitches place the texels: padding between rows and slices stays as it was.
    std::vector<uint8_t> padded(256 * 32 + 9000 * 31, 0xCD);
    fillJitter(padded.data(), 256, 9000, [] { return 1000; });
    EXPECT_EQ(padded[128], 0xCD);     // after row 0's 32 texels
    EXPECT_NE(padded[256 + 3], 0xCD);  // row 1, texel 0 (its alpha)
}

// --- Companions -------------------------------------------------------------------------------

std::shared_ptr<AssetBlock> block(const std::string& name, const std::string& tag, const std::string& path,
                                  std::vector<std::shared_ptr<AssetBlock>> children = {}) {
    auto b = std::make_shared<AssetBlock>();
    b->name = name;
    b->typeTag = tag;
    b->path = path;
    b->children = std::move(children);
    return b;
}

// An open file: its "File" block with the block at its start.
void open(OpenFilesMap& files, const std::string& dir, const std::string& name, const std::string& tag,
          std::vector<std::shared_ptr<AssetBlock>> children = {}) {
    const std::string path = dir + "/" + name;
    files[path] = block(name, "File", path, {block(name, tag, path, std::move(children))});
}

TEST(Companions, ModelFindsItsFourCompanions) {
    OpenFilesMap files;
    open(files, "/d", "abcd_1.obj.emo", "#EMO");
    open(files, "/d", "abcd_1.col.emb", "#EMB");
    open(files, "/d", "abcd_1.nml.emb", "#EMB");
    open(files, "/d", "abcd_1.shd.emo", "#EMO");
    open(files, "/d", "abcd.obj.ema", "#EMA");
    const AssetBlock& record = *files["/d/abcd_1.obj.emo"]->children[0];
    const ModelCompanions c = findModelCompanions(record, files);
    ASSERT_TRUE(c.colour && c.normal && c.shadow && c.animation);
    EXPECT_EQ(c.colour->name, "abcd_1.col.emb");
    EXPECT_EQ(c.colour->typeTag, "#EMB");  // the block, not the "File"
    EXPECT_EQ(c.normal->name, "abcd_1.nml.emb");
    EXPECT_EQ(c.shadow->name, "abcd_1.shd.emo");
    EXPECT_EQ(c.animation->name, "abcd.obj.ema");
}

TEST(Companions, NamesCompareLowerCasedAndStemsNeedOnlyBeginWithTheKey) {
    OpenFilesMap files;
    open(files, "/d", "abcd_1.obj.emo", "#EMO");
    open(files, "/e", "ABCD_1_X.COL.EMB", "#EMB");
    const AssetBlock& record = *files["/d/abcd_1.obj.emo"]->children[0];
    ASSERT_TRUE(findModelCompanions(record, files).colour);
    EXPECT_EQ(findModelCompanions(record, files).colour->name, "ABCD_1_X.COL.EMB");
    // A stem shorter than the key does not match; nor does another type.
    OpenFilesMap other;
    open(other, "/d", "abcd_1.obj.emo", "#EMO");
    open(other, "/d", "abcd_.col.emb", "#EMB");
    open(other, "/d", "abcd_1.shd.emo", "#EMB");
    const ModelCompanions c = findModelCompanions(*other["/d/abcd_1.obj.emo"]->children[0], other);
    EXPECT_FALSE(c.colour);
    EXPECT_FALSE(c.shadow);
}

TEST(Companions, UpperCaseModelSuffixLooksForPlainEmbOnly) {
    // The ".obj.emo" test on the model's own name is case-sensitive.
    OpenFilesMap files;
    open(files, "/d", "ABCD_1.OBJ.EMO", "#EMO");
    open(files, "/d", "abcd_1.nml.emb", "#EMB");
    open(files, "/d", "abcd_1.shd.emo", "#EMO");
    open(files, "/d", "abcd.obj.ema", "#EMA");
    const ModelCompanions c = findModelCompanions(*files["/d/ABCD_1.OBJ.EMO"]->children[0], files);
    ASSERT_TRUE(c.colour);
    EXPECT_EQ(c.colour->name, "abcd_1.nml.emb");  // the first ".emb" of the stem
    EXPECT_FALSE(c.normal);
    EXPECT_FALSE(c.shadow);
    ASSERT_TRUE(c.animation);
}

TEST(Companions, SearchOrderAndWhereItLooks) {
    OpenFilesMap files;
    open(files, "/d", "abcd_1.obj.emo", "#EMO");
    // Inside a container, nested containers are searched depth-first; a
    // block under a model is not looked at.
    open(files, "/b", "pack.emb", "#EMB",
         {block("inner.emb", "#EMB", "/b/pack.emb", {block("abcd_1.col.emb", "#EMB", "/b/pack.emb")}),
          block("abcd_1_z.col.emb", "#EMB", "/b/pack.emb")});
    open(files, "/a", "model.emo", "#EMO", {block("abcd_1_a.col.emb", "#EMB", "/a/model.emo")});
    open(files, "/c", "abcd_1_c.col.emb", "#EMB");
    const ModelCompanions c = findModelCompanions(*files["/d/abcd_1.obj.emo"]->children[0], files);
    ASSERT_TRUE(c.colour);
    EXPECT_EQ(c.colour->name, "abcd_1.col.emb");  // "/b" before "/c"; depth-first inside it
    EXPECT_EQ(c.colour->path, "/b/pack.emb");
}

TEST(Companions, ShortStemsAndAnimationKeys) {
    EXPECT_EQ(companionKey("abcd_1.obj.emo"), "abcd_1");
    EXPECT_EQ(companionKey("ABCDEFGH.obj.emo"), "abcdef");
    // A stem shorter than six characters is the key by itself.
    EXPECT_EQ(companionKey("hero.obj.emo"), "hero");
    EXPECT_EQ(animationKey("Dancer_01.obj.emo"), "dancer");
    EXPECT_EQ(animationKey("hero.obj.emo"), "hero");
    EXPECT_EQ(animationKey("plain"), "plain");
    OpenFilesMap files;
    open(files, "/d", "hero.obj.emo", "#EMO");
    open(files, "/d", "hero.col.emb", "#EMB");
    open(files, "/d", "hero.obj.ema", "#EMA");
    const ModelCompanions c = findModelCompanions(*files["/d/hero.obj.emo"]->children[0], files);
    EXPECT_TRUE(c.colour && c.animation);
}

TEST(Companions, MeshViewWantsACompressedColourFileByPath) {
    OpenFilesMap files;
    open(files, "/d", "abcd_1.obj.emo", "#EMO");
    open(files, "/d", "abcd_1.col.emb", "#EMB");  // not compressed: not this lookup's
    open(files, "/e", "abcd_2.col.emz", "#EMB");   // another stem
    EXPECT_EQ(findMeshColourTextures("/d/abcd_1.obj.emo", files), nullptr);
    open(files, "/f", "ABCD_1.COL.EMZ", "#EMB");
    const AssetBlock* found = findMeshColourTextures("/d/abcd_1.obj.emo", files);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->typeTag, "File");
    EXPECT_EQ(found->path, "/f/ABCD_1.COL.EMZ");
}

// --- Render modes and vertex formats -------------------------------------------------------------

TEST(RenderModes, PairsAndTextures) {
    // By mode number: the pair for 64-byte vertices and for the others.
    const int v64[] = {1, 1, 0, 2, 3, 4, 5, -1};
    const int v40[] = {7, 7, 6, 7, 6, 6, 6, -1};
    const auto pairNumber = [](std::optional<ProgramPair> pair) { return pair ? static_cast<int>(*pair) : -1; };
    for (int m = 0; m < 8; ++m) {
        const auto mode = static_cast<RenderMode>(m);
        EXPECT_EQ(pairNumber(programPairFor(mode, 64)), v64[m]) << m;
        for (uint32_t size : {40u, 32u, 0u, 100u}) EXPECT_EQ(pairNumber(programPairFor(mode, size)), v40[m]) << m;
        EXPECT_EQ(modeBindsColour(mode), m == 2 || m == 4 || m == 5 || m == 6);
        EXPECT_EQ(modeBindsNormal(mode), m >= 3 && m <= 6);
        EXPECT_EQ(modeBindsShadow(mode), m != 0);
    }
    EXPECT_EQ(programPairFor(static_cast<RenderMode>(-1), 64), std::nullopt);
    EXPECT_EQ(programPairFor(static_cast<RenderMode>(8), 64), std::nullopt);
    EXPECT_EQ(programPairFor(RenderMode::Wireframe, 64), ProgramPair::VertexColourLit);
    EXPECT_EQ(programPairFor(RenderMode::NormalMapping, 40), ProgramPair::TwoBoneFacing);
    EXPECT_EQ(programPairFor(RenderMode::ShadowedInkTextureNormalMap, 64), ProgramPair::ShadowedInk);
    // The model view's list: the modes in their order, by their names.
    const auto& listed = listedRenderModes();
    for (size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(static_cast<size_t>(listed[i].mode), i);
    EXPECT_EQ(std::string(listed[1].name), "Ambiant Occlusion");
    EXPECT_EQ(std::string(listed[6].name), "Shadowed + Ink shader + Texture + Normal map");
}

TEST(RenderModes, VertexAttributesNeverReachPastTheVertex) {
    const auto v64 = meshAttributes(64);
    ASSERT_EQ(v64.size(), size_t{7});
    const MeshAttribute& colour = v64[4];
    EXPECT_EQ(colour.location, kColourAttribute);
    EXPECT_EQ(colour.offset, size_t{44});
    EXPECT_EQ(colour.components, 4);
    EXPECT_EQ(colour.type, AttributeType::UnsignedByte);
    EXPECT_TRUE(colour.bgra);  // blue, green, red, alpha bytes
    EXPECT_TRUE(colour.normalized);
    EXPECT_EQ(v64[5].offset, size_t{48});
    EXPECT_TRUE(v64[5].integer);  // bone indices as integers
    EXPECT_EQ(v64[6].offset, size_t{52});

    const auto v40 = meshAttributes(40);
    ASSERT_EQ(v40.size(), size_t{4});
    EXPECT_EQ(v40[2].location, kBlendIndicesAttribute);
    EXPECT_EQ(v40[2].offset, size_t{24});
    EXPECT_EQ(v40[3].offset, size_t{28});
    EXPECT_EQ(meshAttributes(32).size(), size_t{3});
    EXPECT_EQ(meshAttributes(32)[2].location, kTexCoordAttribute);
    EXPECT_EQ(declarationAttributes(VertexDeclaration::D24).size(), size_t{2});
    for (uint32_t size : {0u, 8u, 12u, 20u, 24u, 28u, 36u, 44u, 100u}) {
        for (const MeshAttribute& a : meshAttributes(size)) {
            const size_t bytes = a.type == AttributeType::Float ? 4 * static_cast<size_t>(a.components) : 4;
            EXPECT_LE(a.offset + bytes, size) << size;
        }
    }
    EXPECT_TRUE(meshAttributes(8).empty());
    EXPECT_EQ(meshAttributes(20).size(), size_t{1});
    // Other formats have no normal: position and bone indices.
    const auto v28 = meshAttributes(28);
    ASSERT_EQ(v28.size(), size_t{2});
    EXPECT_EQ(v28[1].location, kBlendIndicesAttribute);
    for (uint32_t size : {20u, 36u, 48u}) {
        for (const MeshAttribute& a : meshAttributes(size)) EXPECT_NE(a.location, kNormalAttribute) << size;
    }
    EXPECT_EQ(meshAttributes(32)[1].location, kNormalAttribute);
}

}  // namespace
}  // namespace tavox
