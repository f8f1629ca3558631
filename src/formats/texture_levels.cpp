/*
 * Decides how a picture's channels are to be treated and makes the chain of levels from it.
 * planLevels settles content and alpha once, and the later steps branch on that plan. makeLevels
 * cuts the top level straight from the picture's bytes; for the others it converts the picture to
 * a float Plane, then resamples that plane level after level and rounds a copy of each to bytes,
 * so rounding errors do not add up down the chain. Rows are shared out through the caller's `run`,
 * which must return only when its tasks are done, since each pass reads what the one before wrote.
 */
#include "formats/texture_levels.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tavox::texture {

namespace {

using dds::Format;

// Rows per task: enough work to pay for handing it to a thread.
constexpr uint32_t kRowsPerTask = 16;

// The weights add up to 256 and 128 rounds to nearest, so a grey pixel comes out unchanged and
// keep can run again on its own result.
uint8_t luminance(const uint8_t* p) { return static_cast<uint8_t>((p[0] * 77 + p[1] * 150 + p[2] * 29 + 128) >> 8); }

// The filter's negative lobes can push values a little outside 0 to 1, hence the clamp; without it
// the cast would wrap.
uint8_t toByte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// --- sRGB ------------------------------------------------------------------

double srgbToLinear(double s) { return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4); }

// Tables for both directions, so that std::pow runs 511 times in all and not for each pixel.
struct Srgb {
    std::array<float, 256> linear;
    // linear[k] < midpoints[k] <= linear[k + 1]: the linear value half way
    // (in sRGB) between two codes.
    std::array<float, 255> midpoints;
    Srgb() {
        for (int i = 0; i < 256; ++i) linear[i] = static_cast<float>(srgbToLinear(i / 255.0));
        for (int i = 0; i < 255; ++i) midpoints[i] = static_cast<float>(srgbToLinear((i + 0.5) / 255.0));
    }
    // The nearest code in sRGB.
    uint8_t code(float v) const {
        // The number of midpoints at or below v is the code. A value under the first midpoint
        // gives 0 and one above the last gives 255, so overshoot from the filter needs no clamp
        // here.
        return static_cast<uint8_t>(std::upper_bound(midpoints.begin(), midpoints.end(), v) - midpoints.begin());
    }
};

const Srgb& srgb() {
    // Built on the first call, which the language makes once even with several threads. toPlane
    // and fromPlane fetch it before handing out rows.
    static const Srgb table;
    return table;
}

// --- Channels --------------------------------------------------------------

bool keepsAlpha(Format f) {
    switch (f) {
        case Format::BC1: case Format::BC2: case Format::BC3: case Format::A8R8G8B8: case Format::A8B8G8R8:
        case Format::A1R5G5B5: case Format::A4R4G4B4: case Format::A8L8: case Format::A8:
            return true;
        default:
            return false;
    }
}

// L8 and A8L8 count as colour here, so planLevels has to rule them out by name for normal maps.
bool keepsColour(Format f) { return f != Format::BC4 && f != Format::BC5 && f != Format::A8; }

// Puts the kept channels of one pixel in place.
void keep(const LevelPlan& plan, uint8_t* p) {
    switch (plan.format) {
        case Format::BC4: p[1] = p[2] = 0; break;
        case Format::BC5: p[2] = 0; break;
        case Format::L8: case Format::A8L8: p[0] = p[1] = p[2] = luminance(p); break;
        case Format::A8: p[0] = p[1] = p[2] = 0; break;
        default: break;
    }
    if (plan.alpha == Alpha::None) p[3] = 255;
    else if (plan.alpha == Alpha::Coverage) p[3] = p[3] >= 128 ? 255 : 0;
    // Must follow the alpha step, whose result it reads: with Coverage an alpha of 127 has just
    // become 0 and the pixel turns black, while with None it is 255 and the colour stays.
    if (plan.format == Format::BC1 && p[3] == 0) p[0] = p[1] = p[2] = 0;
}

// --- Filtering -------------------------------------------------------------

// A level in filter space: four floats a pixel (colours linear, normals from
// -1 to 1, alpha from 0 to 1; colours times alpha for a 1-bit alpha).
struct Plane {
    uint32_t width = 0, height = 0;
    std::vector<float> v;
    Plane() = default;
    // The floats start at zero, which the second pass of resample relies on as it adds into them.
    // Widening w first keeps the product out of 32 bits.
    Plane(uint32_t w, uint32_t h) : width(w), height(h), v(size_t{w} * h * 4) {}
    float* row(uint32_t y) { return v.data() + size_t{y} * width * 4; }
    const float* row(uint32_t y) const { return v.data() + size_t{y} * width * 4; }
};

// sinc(x) * sinc(x / 3), cut off at 3. The quotient would be 0 / 0 at the centre, so 1 is returned
// there. Between 1 and 2 the weight is negative, about -0.135 at 1.5, which keeps edges sharp but
// lets results overshoot.
double lanczos3(double x) {
    x = std::fabs(x);
    if (x < 1e-9) return 1.0;
    if (x >= 3.0) return 0.0;
    constexpr double pi = 3.14159265358979323846;
    const double a = pi * x;
    return 3.0 * std::sin(a) * std::sin(a / 3.0) / (a * a);
}

// The weights that make `out` samples from `in` along one axis: each output
// sample's first input sample and its weights (summing to 1).
struct Taps {
    std::vector<uint32_t> first, count;
    std::vector<float> weights;  // `stride` a sample
    size_t stride = 0;
};

// Example for 8 inputs and 4 outputs: the scale is 2, the support 6 and the stride 14. Sample 0 is
// centred at 1.0 and looks at inputs -5 to 7; those below 0 are folded onto input 0, and input 7
// lies 3.25 filter units away and weighs nothing, so first is 0 and count is 7.
Taps makeTaps(uint32_t in, uint32_t out) {
    Taps t;
    const double scale = static_cast<double>(in) / out;
    // When shrinking, the filter widens with the scale so that every input is weighed; when
    // enlarging it stays three inputs wide to each side.
    const double width = std::max(scale, 1.0);
    const double support = 3.0 * width;
    // The largest number of inputs between lo and hi: rounding both ends outwards adds less than 2
    // to twice the support.
    t.stride = static_cast<size_t>(std::ceil(support)) * 2 + 2;
    t.first.resize(out);
    t.count.resize(out);
    t.weights.assign(size_t{out} * t.stride, 0.0f);
    std::vector<double> w;
    for (uint32_t i = 0; i < out; ++i) {
        // Positions are taken at pixel centres, which keeps the picture from shifting: 5 inputs to
        // 2 outputs gives centres 1.25 and 3.75.
        const double centre = (i + 0.5) * scale;
        const auto lo = static_cast<int64_t>(std::floor(centre - support));
        const auto hi = static_cast<int64_t>(std::ceil(centre + support));
        const int64_t first = std::clamp<int64_t>(lo, 0, in - 1);
        const int64_t last = std::clamp<int64_t>(hi, 0, in - 1);
        w.assign(static_cast<size_t>(last - first + 1), 0.0);
        double sum = 0;
        for (int64_t j = lo; j <= hi; ++j) {
            const double k = lanczos3((j + 0.5 - centre) / width);
            // A position outside the picture lends its weight to the nearest edge pixel, as if
            // that pixel were repeated.
            w[static_cast<size_t>(std::clamp<int64_t>(j, 0, in - 1) - first)] += k;
            sum += k;
        }
        // Only zero weights at the ends: the sample covers fewer inputs.
        size_t begin = 0, end = w.size();
        while (begin + 1 < end && w[begin] == 0.0) ++begin;
        while (end > begin + 1 && w[end - 1] == 0.0) --end;
        t.first[i] = static_cast<uint32_t>(first + static_cast<int64_t>(begin));
        t.count[i] = static_cast<uint32_t>(end - begin);
        // The sampled weights do not add up to exactly 1; dividing by their sum keeps a flat area
        // at its value.
        for (size_t k = begin; k < end; ++k) t.weights[i * t.stride + (k - begin)] = static_cast<float>(w[k] / sum);
    }
    return t;
}

size_t rowTasks(uint32_t rows) { return (rows + kRowsPerTask - 1) / kRowsPerTask; }

template <typename RowFn>
void forRows(const RunTasks& run, uint32_t rows, RowFn fn) {
    // One row belongs to one task, so fn needs no lock as long as it writes to its own row alone.
    // 40 rows make 3 tasks, the last with rows 32 to 39.
    run(rowTasks(rows), [&](size_t task) {
        const uint32_t y0 = static_cast<uint32_t>(task) * kRowsPerTask;
        const uint32_t y1 = std::min(rows, y0 + kRowsPerTask);
        for (uint32_t y = y0; y < y1; ++y) fn(y);
    });
}

// The plane resampled to w x h.
Plane resample(const Plane& in, uint32_t w, uint32_t h, const RunTasks& run) {
    // The filter is separable, so the width is done first and the height after it, on the already
    // narrower plane.
    Plane across(w, in.height);
    // Happens once a side has come down to 1 while the other still shrinks, as from 1 x 8 to 1 x
    // 4.
    if (w == in.width) {
        across.v = in.v;
    } else {
        const Taps t = makeTaps(in.width, w);
        forRows(run, in.height, [&](uint32_t y) {
            const float* src = in.row(y);
            float* dst = across.row(y);
            for (uint32_t x = 0; x < w; ++x) {
                const float* wt = &t.weights[x * t.stride];
                const float* s = src + size_t{t.first[x]} * 4;
                float a[4] = {0, 0, 0, 0};
                for (uint32_t k = 0; k < t.count[x]; ++k)
                    for (int c = 0; c < 4; ++c) a[c] += wt[k] * s[k * 4 + c];
                for (int c = 0; c < 4; ++c) dst[x * 4 + c] = a[c];
            }
        });
    }
    if (h == in.height) return across;
    Plane out(w, h);
    const Taps t = makeTaps(in.height, h);
    forRows(run, h, [&](uint32_t y) {
        float* dst = out.row(y);
        const float* wt = &t.weights[y * t.stride];
        // Adds whole input rows one after the other, which walks memory in order. These rows of
        // `across` may come from other tasks of the first pass, which has to be complete by now.
        for (uint32_t k = 0; k < t.count[y]; ++k) {
            const float* src = across.row(t.first[y] + k);
            const float f = wt[k];
            for (size_t i = 0; i < size_t{w} * 4; ++i) dst[i] += f * src[i];
        }
    });
    return out;
}

// --- Into and out of filter space -----------------------------------------

void normalise(float* v) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > 1e-6f) {
        v[0] /= len, v[1] /= len, v[2] /= len;
    } else {
        // Opposite normals can cancel out when averaged. There is no direction left to scale, so
        // the pixel gets the flat normal, straight along z.
        v[0] = v[1] = 0, v[2] = 1;
    }
}

// 0 becomes -1 and 255 becomes 1, but no byte gives exactly 0: 127 and 128 lie about 0.004 to
// either side. fromSignedUnit takes each of these values back to its byte.
float signedUnit(uint8_t c) { return c / 127.5f - 1.0f; }
uint8_t fromSignedUnit(float v) { return toByte((v + 1.0f) * 0.5f); }

// The vector of a pixel of a normal map.
void normalOf(Content content, const uint8_t* p, float* v) {
    v[0] = signedUnit(p[0]);
    v[1] = signedUnit(p[1]);
    // The blue byte of a two-channel map is ignored. With x and y both 1 the term is -1, and the
    // max keeps the root from giving NaN.
    v[2] = content == Content::NormalXy ? std::sqrt(std::max(0.0f, 1.0f - v[0] * v[0] - v[1] * v[1])) : signedUnit(p[2]);
}

Plane toPlane(const Picture& picture, const LevelPlan& plan, const RunTasks& run) {
    Plane plane(picture.width, picture.height);
    const Srgb& s = srgb();
    forRows(run, picture.height, [&](uint32_t y) {
        float* dst = plane.row(y);
        const uint8_t* src = picture.at(0, y);
        for (uint32_t x = 0; x < picture.width; ++x, src += 4, dst += 4) {
            dst[3] = src[3] / 255.0f;
            switch (plan.content) {
                case Content::Colour:
                    for (int c = 0; c < 3; ++c) dst[c] = s.linear[src[c]];
                    break;
                case Content::Data:
                    for (int c = 0; c < 3; ++c) dst[c] = src[c] / 255.0f;
                    break;
                case Content::NormalXyz:
                case Content::NormalXy:
                    normalOf(plan.content, src, dst);
                    break;
            }
            // fromPlane divides by the alpha under the same condition, so the two tests must
            // change together. Normal maps are left out: makeLevels brings their vectors to unit
            // length between levels, which would wipe out such a weight.
            if (plan.alpha == Alpha::Coverage && plan.content != Content::NormalXyz)
                for (int c = 0; c < 3; ++c) dst[c] *= dst[3];
        }
    });
    return plane;
}

// The alpha at and above which a pixel of the level is opaque, so that
// `share` of its pixels are.
float coverageThreshold(const Plane& plane, double share) {
    const size_t n = size_t{plane.width} * plane.height;
    // Rounded to whole pixels: a share of 0.3 of 16 pixels is 4.8 and asks for 5.
    const auto opaque = static_cast<size_t>(std::llround(share * static_cast<double>(n)));
    // fromPlane compares alphas clamped to 0 to 1, so 2 is out of reach for every pixel and the -1
    // below is met by every one.
    if (opaque == 0) return 2.0f;  // none
    if (opaque >= n) return -1.0f;  // every one
    std::vector<float> alphas(n);
    for (size_t i = 0; i < n; ++i) alphas[i] = plane.v[i * 4 + 3];
    // In descending order the element at opaque - 1 is the opaque-th largest alpha; nth_element
    // finds it without sorting the rest.
    std::nth_element(alphas.begin(), alphas.begin() + static_cast<ptrdiff_t>(opaque - 1), alphas.end(),
                     std::greater<float>());
    return std::max(alphas[opaque - 1], 1e-6f);
}

Picture fromPlane(const Plane& plane, const LevelPlan& plan, float threshold, const RunTasks& run) {
    Picture picture(plane.width, plane.height);
    const Srgb& s = srgb();
    forRows(run, plane.height, [&](uint32_t y) {
        const float* src = plane.row(y);
        uint8_t* dst = picture.at(0, y);
        for (uint32_t x = 0; x < plane.width; ++x, src += 4, dst += 4) {
            float v[4] = {src[0], src[1], src[2], std::clamp(src[3], 0.0f, 1.0f)};
            const bool weighted = plan.alpha == Alpha::Coverage && plan.content != Content::NormalXyz;
            // Takes back the weighting done in toPlane. Where next to no alpha is left there is no
            // colour to recover, and black stands in for a division by almost 0.
            if (weighted)
                for (int c = 0; c < 3; ++c) v[c] = v[3] > 1e-6f ? v[c] / v[3] : 0.0f;
            switch (plan.content) {
                case Content::Colour:
                    for (int c = 0; c < 3; ++c) dst[c] = s.code(v[c]);
                    break;
                case Content::Data:
                    for (int c = 0; c < 3; ++c) dst[c] = toByte(v[c]);
                    break;
                case Content::NormalXyz:
                case Content::NormalXy:
                    // The z of BC5 is implied and cannot point backwards, yet filtering may bring
                    // it below 0. It still matters here, as it sets how far normalise scales x and
                    // y, before keep clears the blue byte.
                    if (plan.content == Content::NormalXy) v[2] = std::max(v[2], 0.0f);
                    normalise(v);
                    for (int c = 0; c < 3; ++c) dst[c] = fromSignedUnit(v[c]);
                    break;
            }
            dst[3] = plan.alpha == Alpha::Coverage ? (v[3] >= threshold ? 255 : 0) : toByte(v[3]);
            keep(plan, dst);
        }
    });
    return picture;
}

// A normal of the picture whose length is off by more than its 8 bits can
// say is made unit length; the others stay exactly as they are.
void renormaliseTop(Picture& top, const LevelPlan& plan) {
    // Rounding to a byte moves a component by up to half a step of 2 / 255, that is 1 / 255; three
    // components at once give sqrt(3) / 255, about 0.0068.
    constexpr float kTolerance = 1.7320508f / 255.0f;  // the longest rounding error of three components
    for (size_t i = 0; i < top.rgba.size(); i += 4) {
        uint8_t* p = &top.rgba[i];
        float v[3];
        normalOf(plan.content, p, v);
        const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // For two channels z fills the length up to 1, so it can be wrong only by x and y being
        // too long together. Bytes 255 and 255 have a length of 1.41 and both become 218.
        if (plan.content == Content::NormalXy ? len <= 1.0f + kTolerance : std::fabs(len - 1.0f) <= kTolerance) continue;
        normalise(v);
        p[0] = fromSignedUnit(v[0]);
        p[1] = fromSignedUnit(v[1]);
        if (plan.content == Content::NormalXyz) p[2] = fromSignedUnit(v[2]);
    }
}

}  // namespace

// Shifting a 32-bit value by 32 or more is undefined, hence the first test. A side of 5 runs 5, 2,
// 1.
uint32_t levelSide(uint32_t side, size_t level) { return level >= 32 ? 1 : std::max<uint32_t>(1, side >> level); }

size_t fullChain(uint32_t width, uint32_t height) {
    size_t n = 1;
    // The longer side decides: 5 x 3 goes 5, 2, 1 and has three levels.
    for (uint32_t largest = std::max(width, height); largest > 1; largest >>= 1) ++n;
    return n;
}

LevelPlan planLevels(Format format, bool normalMap, const Picture& picture, size_t levels) {
    LevelPlan plan;
    plan.format = format;
    plan.levels = std::max<size_t>(levels, 1);
    // The format comes before the flag: BC5 is a normal map whatever `normalMap` says, and BC4,
    // A8, L8 and A8L8 never become one.
    if (format == Format::BC5) plan.content = Content::NormalXy;
    else if (format == Format::BC4 || format == Format::A8) plan.content = Content::Data;
    else if (normalMap && keepsColour(format) && format != Format::L8 && format != Format::A8L8) plan.content = Content::NormalXyz;
    if (keepsAlpha(format)) {
        bool translucent = false, clear = false;
        for (size_t i = 3; i < picture.rgba.size(); i += 4) {
            translucent = translucent || picture.rgba[i] != 255;
            clear = clear || picture.rgba[i] < 128;
        }
        // For BC1 a lowest alpha of 200 gives None and every pixel ends up opaque; a single pixel
        // at 127 switches the texture to Coverage.
        if (format == Format::BC1) plan.alpha = clear ? Alpha::Coverage : Alpha::None;
        else if (format == Format::A1R5G5B5) plan.alpha = Alpha::Coverage;
        else plan.alpha = translucent || format == Format::A8 ? Alpha::Straight : Alpha::None;
    }
    return plan;
}

Picture keptChannels(const Picture& picture, const LevelPlan& plan) {
    Picture out = picture;
    for (size_t i = 0; i < out.rgba.size(); i += 4) keep(plan, &out.rgba[i]);
    return out;
}

std::vector<Picture> makeLevels(const Picture& picture, const LevelPlan& plan, const RunTasks& run, WorkCounter* work) {
    std::vector<Picture> levels;
    levels.reserve(plan.levels);
    // The top level does not pass through the plane, so its kept channels are not changed by a
    // conversion to floats and back.
    levels.push_back(keptChannels(picture, plan));
    if (plan.content == Content::NormalXyz || plan.content == Content::NormalXy) renormaliseTop(levels[0], plan);
    if (work) work->add(int64_t{picture.width} * picture.height);
    if (plan.levels == 1) return levels;

    double share = 1.0;
    if (plan.alpha == Alpha::Coverage) {
        size_t opaque = 0;
        // The alpha of the top level is already cut to 0 or 255 here, so anything but 0 is opaque:
        // 10 such pixels of 16 give a share of 0.625.
        for (size_t i = 3; i < levels[0].rgba.size(); i += 4) opaque += levels[0].rgba[i] != 0;
        share = static_cast<double>(opaque) / static_cast<double>(size_t{picture.width} * picture.height);
    }
    // Filtered from the picture as it came (its alpha before the 1-bit cut),
    // each level from the one above it before that one was rounded to bytes.
    // The channels the format keeps are filtered (the luminance of L8, not
    // the colours it comes from), with the alpha as it came.
    Picture source = picture;
    LevelPlan channels = plan;
    channels.format = plan.format == Format::BC1 ? Format::A8R8G8B8 : plan.format;  // clear pixels keep their colour
    // Straight holds back the cut at 128, so a pixel with alpha 100 still adds 100 / 255 to the
    // levels below.
    channels.alpha = plan.alpha == Alpha::None ? Alpha::None : Alpha::Straight;
    for (size_t i = 0; i < source.rgba.size(); i += 4) keep(channels, &source.rgba[i]);
    // Takes `plan` and not `channels`, because toPlane must see Coverage to weight the colours by
    // their alpha.
    Plane plane = toPlane(source, plan, run);
    for (size_t level = 1; level < plan.levels; ++level) {
        // Replaces the plane, so the next round filters from this level's floats. Halving 5 to 2
        // makes the filter's scale 2.5 and not 2.
        plane = resample(plane, levelSide(picture.width, level), levelSide(picture.height, level), run);
        const float threshold = plan.alpha == Alpha::Coverage ? coverageThreshold(plane, share) : 0.0f;
        levels.push_back(fromPlane(plane, plan, threshold, run));
        if (work) work->add(int64_t{plane.width} * plane.height);
        // Averaging shortens vectors where the normals disagree. Back at unit length each pixel
        // has the same pull on the next level; fromPlane normalised copies, so the plane itself
        // still needs it.
        if (plan.content == Content::NormalXy || plan.content == Content::NormalXyz)
            run(rowTasks(plane.height), [&](size_t task) {
                const uint32_t y0 = static_cast<uint32_t>(task) * kRowsPerTask;
                const uint32_t y1 = std::min(plane.height, y0 + kRowsPerTask);
                for (uint32_t y = y0; y < y1; ++y) {
                    float* p = plane.row(y);
                    for (uint32_t x = 0; x < plane.width; ++x) normalise(p + x * 4);
                }
            });
    }
    return levels;
}

}  // namespace tavox::texture
