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
    static Matrix4d of(const Matrix4& f);
};

Matrix4d operator*(const Matrix4d& a, const Matrix4d& b);
// a * b for affine matrices (fourth column (0, 0, 0, 1), taken as such).
Matrix4d affineProduct(const Matrix4d& a, const Matrix4d& b);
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
Matrix4d compose(const Trs& trs);
// Its inverse, T^-1 * R^T * S^-1; false when a scale is 0.
bool composeInverse(const Trs& trs, Matrix4d& out);
// The same transform in mirrored space: z of the translation negated, the
// rotation's x and y turning the other way (exact: only signs change).
Trs mirrored(const Trs& trs);
inline Trs mirroredTrs(const Matrix4d& m) { return mirrored(decompose(m)); }

// S * M * S with S = diag(1, 1, -1, 1): the same transform in mirrored space,
// rounded to floats, with its fourth column forced to (0, 0, 0, 1).
void mirroredAffine(const Matrix4d& m, float out[16]);

}  // namespace tavox::gltf
