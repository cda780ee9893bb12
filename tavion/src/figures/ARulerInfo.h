// The user's ruler: a measuring unit, a ruler origin (in ruler units), the direction of each axis,
// the grid interval (kept in inches) and the snap switches; it maps drawing coordinates to ruler
// coordinates and formats lengths for display. Persistent (class name "ARulerInfo").
#pragma once

#include "vxutil/AFPoint.h"
#include "vxutil/AFRect.h"
#include "vxutil/ARoot.h"
#include "vxutil/AString.h"
#include "vxutil/AUnits.h"

#include <cstdint>

class ARulerInfo : public ARoot
{
    VX_DECLARE_PERSISTENT(ARulerInfo)
  public:
    enum eSnapFlag : uint16_t { eSnapGrid = 1, eSnapGuides = 2, eSnapPoints = 4 };
    // Units the ruler knows: no unit (negative) or 0 .. kUnitCount − 1. Any other stored value
    // is taken as inches.
    static constexpr int kUnitCount = 8;

    // The system unit, the stored preferences, the configuration's snap flags.
    ARulerInfo();
    // The grid is given in ruler units and kept in inches.
    ARulerInfo(EUnitType unit, AFPoint origin, int directionX, int directionY, double gridX, double gridY,
               unsigned short snapFlags);

    void drawingToRuler(double x, double y, double* rx, double* ry) const;
    void drawingToRuler(const AFPoint* p, AFPoint* out) const;
    void drawingToRuler(const AFRect* r, AFRect* out) const;
    void rulerToDrawing(double rx, double ry, double* x, double* y) const;
    void rulerToDrawing(const AFPoint* p, AFPoint* out) const;
    void rulerToDrawing(const AFRect* r, AFRect* out) const;
    double drawingToRuler(double length) const { return length * m_factor; }
    double rulerToDrawing(double length) const { return length / m_factor; }
    double drawingToRulerNoDirectionX(double x) const { return x * m_factor - m_origin.x; }
    double drawingToRulerNoDirectionY(double y) const { return y * m_factor - m_origin.y; }
    void drawingToRulerNC(AFPoint& p) const;
    void rulerToDrawingNC(AFPoint& p) const;

    void setOrigin(AFPoint origin) { m_origin = origin; }
    AFPoint getOrigin() const { return m_origin; }
    AFPoint getOriginInInches() const { return AFPoint(m_origin.x / m_factor, m_origin.y / m_factor); }
    void setOrientation(int directionX, int directionY);
    int isXPointRight() const { return m_directionX; }
    int isYPointUp() const { return m_directionY; }
    EUnitType getUnitType() const { return m_unit; }
    double getFactor() const { return m_factor; }
    // The origin keeps its place on the drawing; the grid (inches) is untouched.
    void setUnitType(EUnitType unit);
    void setGridInterval(double gx, double gy);
    void getGridInterval(double& gx, double& gy) const;
    void setSnapFlags(unsigned short mask, int on);
    unsigned short getSnapFlag(eSnapFlag f) const { return m_snapFlags & f; }
    unsigned short getSnapFlags() const { return m_snapFlags; }

    void inchToString(double inches, int withUnit, AString& out) const;
    // Fractions for inches and feet, decimals for the other units.
    void lengthToString(double len, int withUnit, AString& out) const;

    // Tag 0 the root block, 1 unit (u32), 2 origin x and y, 3 directions (two u32), 4 grid x and
    // y (inches), 5 snap flags (u16).
    int vextoSerialize(AArchive& ar) override;
    int deepCopy(const ARoot& src) override;

  private:
    static EUnitType validUnit(int unit);
    static double unitFactor(int unit) { return unit < 0 ? 1.0 : AUnits::s_ConversionFactors[unit]; }

    EUnitType m_unit = kUnitInches;
    double m_factor = 1.0;
    AFPoint m_origin;
    int32_t m_directionX = 1;
    int32_t m_directionY = 1;
    AFPoint m_grid{1.0, 1.0};
    uint16_t m_snapFlags = 0;
};
