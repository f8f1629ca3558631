/*
 * Takes 4x4 matrices apart into translation, rotation and scale, and inverts them, in double
 * precision until the results are stored. Vectors are rows throughout: the translation sits in row
 * 3, and a * b applies a first. decompose takes the scale from the row lengths and hands the
 * remaining rotation to quaternionOf, while composeInverse goes straight from such parts to the
 * inverse matrix. mirroredAffine gives the z-mirrored floats that glTF stores. Nothing keeps state
 * between calls; input that cannot be handled shows as false or as default values.
 */
#include "gltf/trs.h"

#include <cmath>
#include <utility>

namespace tavox::gltf {

Matrix4d operator*(const Matrix4d& a, const Matrix4d& b) {
    Matrix4d p;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            p.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] + a.m[r][3] * b.m[3][c];
    return p;
}

bool isFinite(const Matrix4d& m) {
    for (const auto& row : m.m)
        for (double v : row)
            if (!std::isfinite(v)) return false;
    return true;
}

// Writes out only on success, so after a false return the caller's matrix is as it was.
bool invert(const Matrix4d& m, Matrix4d& out) {
    if (!isFinite(m)) return false;
    // Gauss-Jordan elimination with partial pivoting.
    double a[4][8];
    // The right half starts as the identity and goes through the same row steps as the left; once
    // the left half is the identity, the right half is the inverse.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[r][c] = m.m[r][c];
            a[r][c + 4] = r == c ? 1 : 0;
        }
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        // Written as a negated test so that a NaN fails it too. The limit also keeps the
        // reciprocal below finite: 1 / 1e-300 is 1e300.
        if (!(std::fabs(a[pivot][c]) > 1e-300)) return false;
        if (pivot != c)
            for (int k = 0; k < 8; ++k) std::swap(a[c][k], a[pivot][k]);
        const double inv = 1.0 / a[c][c];
        for (int k = 0; k < 8; ++k) a[c][k] *= inv;
        // Clears the column above the pivot as well as below it, so no back substitution is
        // needed.
        for (int r = 0; r < 4; ++r) {
            if (r == c || a[r][c] == 0) continue;
            // Copied first, because the loop overwrites a[r][c] when k reaches c.
            const double f = a[r][c];
            for (int k = 0; k < 8; ++k) a[r][k] -= f * a[c][k];
        }
    }
    Matrix4d result;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) result.m[r][c] = a[r][c + 4];
    // Finite input can still overflow on the way, so the result is checked before it is handed
    // out.
    if (!isFinite(result)) return false;
    out = result;
    return true;
}

// Exact comparison. The quaternion 0, 0, 0, -1 is the same rotation but does not count; decompose
// does not produce it, as it keeps w from being negative.
bool Trs::isIdentity() const {
    return t[0] == 0 && t[1] == 0 && t[2] == 0 && r[0] == 0 && r[1] == 0 && r[2] == 0 && r[3] == 1 && s[0] == 1 &&
           s[1] == 1 && s[2] == 1;
}

namespace {

double length3(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// out must not be a or b, since its first elements are written before the inputs are last read.
void cross3(const double* a, const double* b, double* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// The quaternion of a rotation given by its rows (row-vector convention:
// r[0][1] = 2(xy + zw)).
void quaternionOf(const double r[3][3], double q[4]) {
    // The branches pick a component that is large enough to divide by. With w near zero the first
    // formula would divide by almost nothing, so the largest diagonal entry decides instead.
    const double trace = r[0][0] + r[1][1] + r[2][2];
    if (trace > 0) {
        const double s = std::sqrt(trace + 1.0) * 2;
        const double inv = 1.0 / s;
        q[3] = 0.25 * s;
        q[0] = (r[1][2] - r[2][1]) * inv;
        q[1] = (r[2][0] - r[0][2]) * inv;
        q[2] = (r[0][1] - r[1][0]) * inv;
    } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
        // A half turn about x has the diagonal 1, -1, -1: the trace is -1, s is 2 * sqrt(4) = 4,
        // and the quaternion comes out as 1, 0, 0, 0.
        const double s = std::sqrt(1.0 + r[0][0] - r[1][1] - r[2][2]) * 2;
        q[3] = (r[1][2] - r[2][1]) / s;
        q[0] = 0.25 * s;
        q[1] = (r[0][1] + r[1][0]) / s;
        q[2] = (r[2][0] + r[0][2]) / s;
    } else if (r[1][1] > r[2][2]) {
        const double s = std::sqrt(1.0 + r[1][1] - r[0][0] - r[2][2]) * 2;
        q[3] = (r[2][0] - r[0][2]) / s;
        q[0] = (r[0][1] + r[1][0]) / s;
        q[1] = 0.25 * s;
        q[2] = (r[1][2] + r[2][1]) / s;
    } else {
        const double s = std::sqrt(1.0 + r[2][2] - r[0][0] - r[1][1]) * 2;
        q[3] = (r[0][1] - r[1][0]) / s;
        q[0] = (r[2][0] + r[0][2]) / s;
        q[1] = (r[1][2] + r[2][1]) / s;
        q[2] = 0.25 * s;
    }
    const double n2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    if (!(n2 > 0) || !std::isfinite(n2)) {
        q[0] = q[1] = q[2] = 0;
        q[3] = 1;
        return;
    }
    // Rows that are orthonormal give a unit quaternion already.
    if (std::fabs(n2 - 1) > 1e-12) {
        const double inv = 1.0 / std::sqrt(n2);
        for (int i = 0; i < 4; ++i) q[i] *= inv;
    }
    // One of the two equal quaternions, always the same: w >= 0.
    if (q[3] < 0)
        for (int i = 0; i < 4; ++i) q[i] = -q[i];
}

}  // namespace

// Gives the default Trs for a matrix with a NaN or an infinity. Shear cannot be held in a Trs, so
// a sheared matrix is only approximated.
Trs decompose(const Matrix4d& m) {
    Trs out;
    if (!isFinite(m)) return out;
    double rows[3][3];
    double scale[3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) rows[i][j] = m.m[i][j];
        scale[i] = length3(rows[i]);
    }
    double c[3];
    cross3(rows[0], rows[1], c);
    const double det = c[0] * rows[2][0] + c[1] * rows[2][1] + c[2] * rows[2][2];
    // A quaternion cannot mirror, so a negative determinant goes into the x scale, and dividing
    // row 0 by it makes the rows a proper rotation. The diagonal 1, 1, -1 becomes scale -1, 1, 1
    // with a half turn about y.
    if (det < 0) scale[0] = -scale[0];
    // Normalised rows; an axis of zero length is rebuilt from the other two.
    bool unit[3];
    for (int i = 0; i < 3; ++i) {
        unit[i] = scale[i] != 0;
        if (unit[i]) {
            const double inv = 1.0 / scale[i];
            for (int j = 0; j < 3; ++j) rows[i][j] *= inv;
        }
    }
    // With one usable axis or none, the rotation stays the identity set up below.
    const int units = unit[0] + unit[1] + unit[2];
    double r[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    if (units == 3) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) r[i][j] = rows[i][j];
    } else if (units == 2) {
        // The other two axes are taken in cyclic order so that their cross product points along
        // the missing one: for k = 1 they are z and x, and z cross x is y.
        const int k = !unit[0] ? 0 : !unit[1] ? 1 : 2;
        const int a = (k + 1) % 3, b = (k + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            r[a][j] = rows[a][j];
            r[b][j] = rows[b][j];
        }
        cross3(r[a], r[b], r[k]);
        const double l = length3(r[k]);
        // A length of zero means the two remaining rows were parallel and fix no rotation.
        if (l > 0) {
            for (int j = 0; j < 3; ++j) r[k][j] /= l;
        } else {
            r[0][0] = 1, r[0][1] = 0, r[0][2] = 0;
            r[1][0] = 0, r[1][1] = 1, r[1][2] = 0;
            r[2][0] = 0, r[2][1] = 0, r[2][2] = 1;
        }
    }
    double q[4];
    quaternionOf(r, q);
    for (int i = 0; i < 3; ++i) {
        out.t[i] = static_cast<float>(m.m[3][i]);
        out.s[i] = static_cast<float>(scale[i]);
    }
    for (int i = 0; i < 4; ++i) out.r[i] = static_cast<float>(q[i]);
    // A double too large for a float turns infinite in the conversion; the whole result is then
    // dropped, not just that component.
    for (float v : out.t)
        if (!std::isfinite(v)) return Trs{};
    for (float v : out.s)
        if (!std::isfinite(v)) return Trs{};
    return out;
}

// Needs a unit quaternion, because the rotation is inverted by transposing it. A zero scale has no
// inverse and returns false with out untouched.
bool composeInverse(const Trs& trs, Matrix4d& out) {
    if (trs.s[0] == 0 || trs.s[1] == 0 || trs.s[2] == 0) return false;
    const Matrix4d m = compose(Trs{{0, 0, 0}, {trs.r[0], trs.r[1], trs.r[2], trs.r[3]}, {1, 1, 1}});
    // (S R T)^-1 = T^-1 R^T S^-1: the rotation transposed, its columns
    // divided by the scales; the translation taken back through both.
    const double inv[3] = {1.0 / trs.s[0], 1.0 / trs.s[1], 1.0 / trs.s[2]};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) out.m[r][c] = m.m[c][r] * inv[c];
        out.m[r][3] = 0;
    }
    // Uses the 3x3 part finished above. With scale 2 and translation 4 along x, that entry is 0.5
    // and the translation -2, so 1, which maps to 6, comes back as 6 * 0.5 - 2 = 1.
    for (int c = 0; c < 3; ++c)
        out.m[3][c] = -(trs.t[0] * out.m[0][c] + trs.t[1] * out.m[1][c] + trs.t[2] * out.m[2][c]);
    out.m[3][3] = 1;
    return true;
}

// Rows of a row-vector matrix written one after another are just what glTF reads as columns, so no
// transpose is needed.
void mirroredAffine(const Matrix4d& m, float out[16]) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double v = m.m[r][c];
            // Mirroring z on both sides negates entries with exactly one of row and column equal
            // to 2; the entry at 2, 2 is negated twice and stays. The z translation, out[14],
            // changes sign.
            if ((r == 2) != (c == 2)) v = -v;
            float f = static_cast<float>(v);
            if (!std::isfinite(f)) f = r == c ? 1.0f : 0.0f;
            // Adding zero turns a negative zero into a plain one.
            out[4 * r + c] = f + 0.0f;
        }
    // glTF requires 0, 0, 0, 1 here for inverse bind matrices, so rounding left over from an
    // inversion is overwritten.
    out[3] = out[7] = out[11] = 0;
    out[15] = 1;
}

}  // namespace tavox::gltf
