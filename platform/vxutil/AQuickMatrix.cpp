/*
 * Affine arithmetic for points, boxes and line widths. scale, rotate and shear each build an
 * elementary matrix and multiply it on the right through operator*=, so it acts on already mapped
 * coordinates and changes the translation as well. These three and getInverse test their input
 * first and return 0 before anything is written.
 */
#include "vxutil/AQuickMatrix.h"

#include <algorithm>
#include <cmath>

bool AQuickMatrix::isIdentity() const
{
    return *this == AQuickMatrix();
}

AQuickMatrix AQuickMatrix::operator*(const AQuickMatrix& n) const
{
    // Row vectors: [x y 1] * this * n.
    return AQuickMatrix(a * n.a + b * n.c, a * n.b + b * n.d, c * n.a + d * n.c, c * n.b + d * n.d,
                        tx * n.a + ty * n.c + n.tx, tx * n.b + ty * n.d + n.ty);
}

AQuickMatrix& AQuickMatrix::operator*=(const AQuickMatrix& next)
{
    *this = *this * next;
    return *this;
}

int AQuickMatrix::getInverse(AQuickMatrix& out) const
{
    double det = determinant();
    // The reciprocal is tested too: a determinant of 1e-310 is finite and not zero, yet 1 / det
    // overflows to infinity.
    if (det == 0.0 || !std::isfinite(det) || !std::isfinite(1.0 / det))
        return 0;
    double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    // The translation goes through the inverted linear part and is negated: a = d = 2 with tx = 6
    // gives ia = 0.5 and a new tx of -3.
    out = AQuickMatrix(ia, ib, ic, id, -(tx * ia + ty * ic), -(tx * ib + ty * id));
    return 1;
}

AQuickMatrix AQuickMatrix::getInverse() const
{
    AQuickMatrix inv;
    getInverse(inv);
    return inv;
}

int AQuickMatrix::scale(double sx, double sy)
{
    if (sx == 0.0 || sy == 0.0 || !std::isfinite(sx) || !std::isfinite(sy))
        return 0;
    *this *= AQuickMatrix(sx, 0, 0, sy, 0, 0);
    return 1;
}

int AQuickMatrix::rotate(double angle)
{
    if (!std::isfinite(angle))
        return 0;
    double cs = std::cos(angle), sn = std::sin(angle);
    // x' = cs·x − sn·y, y' = sn·x + cs·y
    *this *= AQuickMatrix(cs, sn, -sn, cs, 0, 0);
    return 1;
}

int AQuickMatrix::shear(double amount)
{
    if (!std::isfinite(amount))
        return 0;
    // x' = x + amount·y
    *this *= AQuickMatrix(1, 0, amount, 1, 0, 0);
    return 1;
}

void AQuickMatrix::transform(double& x, double& y) const
{
    // Both results are computed before either is stored, because ny still needs the old x.
    double nx = a * x + c * y + tx;
    double ny = b * x + d * y + ty;
    x = nx;
    y = ny;
}

void AQuickMatrix::transform(AFPoint* points, int count) const
{
    if (!points)
        return;
    for (int i = 0; i < count; ++i)
        points[i] = transform(points[i]);
}

AFRect AQuickMatrix::transformBoundingBox(const AFRect& r) const
{
    AFPoint corners[4] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
    transform(corners, 4);
    // Starts from a mapped corner, not from zero, so that a box away from the origin does not
    // stretch to it.
    AFRect out(corners[0], corners[0]);
    for (const AFPoint& p : corners) {
        out.left = std::min(out.left, p.x);
        out.top = std::min(out.top, p.y);
        out.right = std::max(out.right, p.x);
        out.bottom = std::max(out.bottom, p.y);
    }
    return out;
}

double AQuickMatrix::transformWidth(double width) const
{
    // Scaling by 2 and 8 has determinant 16, so a width of 3 becomes 12; fabs drops the minus sign
    // of a mirroring.
    return width * std::sqrt(std::fabs(determinant()));
}
