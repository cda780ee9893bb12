// A 2-D affine matrix. A point maps as
//   x' = a·x + c·y + tx
//   y' = b·x + d·y + ty
// Products follow the row-vector convention: (M * N) maps a point through M first, then N.
// scale, rotate and shear apply their operation after the present mapping.
#pragma once

#include "vxutil/AFPoint.h"
#include "vxutil/AFRect.h"

class AQuickMatrix
{
  public:
    double a = 1.0, b = 0.0, c = 0.0, d = 1.0, tx = 0.0, ty = 0.0;

    constexpr AQuickMatrix() = default; // identity
    constexpr AQuickMatrix(double pa, double pb, double pc, double pd, double ptx, double pty)
        : a(pa), b(pb), c(pc), d(pd), tx(ptx), ty(pty)
    {
    }

    void setIdentity() { *this = AQuickMatrix(); }
    bool isIdentity() const;
    double determinant() const { return a * d - b * c; }

    AQuickMatrix operator*(const AQuickMatrix& next) const;
    AQuickMatrix& operator*=(const AQuickMatrix& next);

    // The inverse into out; 0 (out unchanged) when the matrix is singular.
    int getInverse(AQuickMatrix& out) const;
    // The inverse; the identity when the matrix is singular.
    AQuickMatrix getInverse() const;

    // Scale by (sx, sy) about the origin; 0 (unchanged) when a factor is zero or not finite.
    int scale(double sx, double sy);
    // Rotation by angle radians, counter-clockwise with y up; 0 (unchanged) when not finite.
    int rotate(double angle);
    // Shear along x: x' = x + amount·y; 0 (unchanged) when not finite.
    int shear(double amount);
    void translate(double dx, double dy)
    {
        tx += dx;
        ty += dy;
    }

    AFPoint transform(const AFPoint& p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    void transform(double& x, double& y) const;
    void transform(AFPoint* points, int count) const;
    // Maps a distance without the translation.
    AFPoint transformVector(const AFPoint& v) const { return {a * v.x + c * v.y, b * v.x + d * v.y}; }
    // The bounding box of the rectangle's four mapped corners (normalised).
    AFRect transformBoundingBox(const AFRect& r) const;
    void transformBoundingBox(AFRect* r) const { *r = transformBoundingBox(*r); }
    // A line width as the matrix maps it: width · sqrt(|determinant|).
    double transformWidth(double width) const;

    friend constexpr bool operator==(const AQuickMatrix&, const AQuickMatrix&) = default;
};
