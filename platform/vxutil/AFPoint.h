// A point in double precision (drawing coordinates: inches, y axis up).
#pragma once

// Does component-wise constexpr arithmetic on coordinate pairs; the compound operators change the
// point in place and return it, so they chain. Equality compares the doubles exactly, so two
// results that differ only by rounding are unequal.
class AFPoint
{
  public:
    double x = 0.0;
    double y = 0.0;

    constexpr AFPoint() = default;
    constexpr AFPoint(double px, double py) : x(px), y(py) {}

    constexpr AFPoint operator+(const AFPoint& o) const { return {x + o.x, y + o.y}; }
    constexpr AFPoint operator-(const AFPoint& o) const { return {x - o.x, y - o.y}; }
    constexpr AFPoint operator*(double f) const { return {x * f, y * f}; }
    constexpr AFPoint& operator+=(const AFPoint& o)
    {
        x += o.x;
        y += o.y;
        return *this;
    }
    constexpr AFPoint& operator-=(const AFPoint& o)
    {
        x -= o.x;
        y -= o.y;
        return *this;
    }
    friend constexpr bool operator==(const AFPoint&, const AFPoint&) = default;
};
