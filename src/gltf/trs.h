#pragma once
// The matrix work of the export, in double precision: products, inverses,
// taking a matrix apart into translation, rotation and scale, and the Z
// mirror between the game's left-handed space and glTF's right-handed one.
// Matrices follow the game's convention (row vectors, translation in the
// fourth row), so a row-major list of one is glTF's column-major list of
// the same transform.

#include "anim/transform.h"

namespace tavox::gltf {

struct Matrix4d {
    double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    static Matrix4d of(const Matrix4& f) {
        Matrix4d d;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) d.m[r][c] = f.m[r][c];
        return d;
    }
};

Matrix4d operator*(const Matrix4d& a, const Matrix4d& b);
// a * b for affine matrices (fourth column (0, 0, 0, 1), taken as such).
inline Matrix4d affineProduct(const Matrix4d& a, const Matrix4d& b) {
    Matrix4d p;
    for (int r = 0; r < 4; ++r) {
        const double a0 = a.m[r][0], a1 = a.m[r][1], a2 = a.m[r][2];
        for (int c = 0; c < 3; ++c) p.m[r][c] = a0 * b.m[0][c] + a1 * b.m[1][c] + a2 * b.m[2][c];
        p.m[r][3] = 0;
    }
    for (int c = 0; c < 3; ++c) p.m[3][c] += b.m[3][c];
    p.m[3][3] = 1;
    return p;
}
// False (out untouched) for a singular or non-finite matrix.
bool invert(const Matrix4d& m, Matrix4d& out);
bool isFinite(const Matrix4d& m);

// A local transform as glTF stores it.
struct Trs {
    float t[3] = {0, 0, 0};
    float r[4] = {0, 0, 0, 1};  // x, y, z, w; unit length
    float s[3] = {1, 1, 1};
    bool isIdentity() const;
};

// The translation, rotation and scale of M = S * R * T (the game's order),
// rounded to floats. A mirrored matrix gets a negative x scale; a matrix
// that is not finite gives the identity; an axis of zero length keeps the
// rotation of the others where it can (else the identity rotation). A
// matrix with shear has no exact form: the rotation is that of its rows.
Trs decompose(const Matrix4d& m);
// S * R * T of the values, in double precision.
inline Matrix4d compose(const Trs& trs);
// Its inverse, T^-1 * R^T * S^-1; false when a scale is 0.
bool composeInverse(const Trs& trs, Matrix4d& out);
// The same transform in mirrored space: z of the translation negated, the
// rotation's x and y turning the other way (exact: only signs change).
inline Trs mirrored(const Trs& trs);
inline Trs mirroredTrs(const Matrix4d& m) { return mirrored(decompose(m)); }

// S * M * S with S = diag(1, 1, -1, 1): the same transform in mirrored space,
// rounded to floats, with its fourth column forced to (0, 0, 0, 1).
void mirroredAffine(const Matrix4d& m, float out[16]);

// --- Used for every bone of every key, inline ------------------------------

inline Matrix4d compose(const Trs& trs) {
    const double x = trs.r[0], y = trs.r[1], z = trs.r[2], w = trs.r[3];
    Matrix4d m;
    const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)},
                            {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)},
                            {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) m.m[i][j] = r[i][j] * trs.s[i];
        m.m[i][3] = 0;
        m.m[3][i] = trs.t[i];
    }
    m.m[3][3] = 1;
    return m;
}

inline Trs mirrored(const Trs& trs) {
    Trs out = trs;
    out.t[2] = -trs.t[2];
    out.r[0] = -trs.r[0];
    out.r[1] = -trs.r[1];
    // No negative zeros: -0 and 0 read alike but differ in bytes.
    for (float& v : out.r) v += 0.0f;
    for (float& v : out.t) v += 0.0f;
    for (float& v : out.s) v += 0.0f;
    return out;
}

}  // namespace tavox::gltf
