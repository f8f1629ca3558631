#pragma once
// 4 x 4 matrices in the convention of the game's data: row-major, applied
// to row vectors (v' = v * M), left-handed projections with depth 0..1.
// Uploaded unchanged as a GLSL mat4, such a matrix is used as `M * v`.

#include <array>
#include <cstddef>

namespace tavox {

struct Mat4 {
    std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    float& at(int row, int col) { return m[static_cast<size_t>(row * 4 + col)]; }
    float at(int row, int col) const { return m[static_cast<size_t>(row * 4 + col)]; }
    const float* data() const { return m.data(); }

    static Mat4 identity() { return {}; }
    static Mat4 translation(float x, float y, float z) {
        Mat4 r;
        r.at(3, 0) = x;
        r.at(3, 1) = y;
        r.at(3, 2) = z;
        return r;
    }
    static Mat4 scaling(float x, float y, float z) {
        Mat4 r;
        r.at(0, 0) = x;
        r.at(1, 1) = y;
        r.at(2, 2) = z;
        return r;
    }
    // Left-handed orthographic projection of a w x h box, depth zn..zf to 0..1.
    static Mat4 orthoLH(float w, float h, float zn, float zf) {
        Mat4 r;
        r.at(0, 0) = 2.0f / w;
        r.at(1, 1) = 2.0f / h;
        r.at(2, 2) = 1.0f / (zf - zn);
        r.at(3, 2) = zn / (zn - zf);
        return r;
    }
    // Maps clip depth 0..w (the convention above) to OpenGL's -w..w;
    // appended to a projection before it is handed to a program.
    static Mat4 depthToGL() {
        Mat4 r;
        r.at(2, 2) = 2.0f;
        r.at(3, 2) = -1.0f;
        return r;
    }

    friend Mat4 operator*(const Mat4& a, const Mat4& b) {
        Mat4 r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                float s = 0;
                for (int k = 0; k < 4; ++k) s += a.at(i, k) * b.at(k, j);
                r.at(i, j) = s;
            }
        return r;
    }
};

}  // namespace tavox
