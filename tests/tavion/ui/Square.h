// A figure covering the unit square mapped through its matrix: something to select and move.
#pragma once

#include "tavion/model/AAttrib.h"
#include "tavion/model/AFigure.h"
#include "vxutil/AObList.h"
#include "vxutil/AQuickMatrix.h"

#include <cmath>
#include <stdexcept>

namespace tooltest
{

class SquareAttrib : public AAttrib
{
    VX_DECLARE_PERSISTENT(SquareAttrib)
};

class Square : public AFigure
{
    VX_DECLARE_PERSISTENT(Square)
  public:
    Square() = default;
    Square(double x, double y)
    {
        AQuickMatrix m(1, 0, 0, 1, x, y);
        setMatrix(&m);
    }
    void updateBoundingBox() override;
    AAttrib* createAttrib() const override { return new SquareAttrib(); }
    int getAttributes(AAttrib* attrib) const override { return dynamic_cast<SquareAttrib*>(attrib) ? 1 : 0; }
    int setAttributes(const AAttrib* attrib) override
    {
        return dynamic_cast<const SquareAttrib*>(attrib) ? 1 : 0;
    }
    // The corners are the control points; a hidden square offers none.
    int getNearestControlPoint(const AFPoint& p, double tolerance, AFPoint& out) override
    {
        if (getObjectFlags(OF_HIDDEN))
            return 0;
        if (failSnapping)
            throw std::runtime_error("snapping failed");
        AQuickMatrix m;
        getMatrix(&m);
        for (AFPoint corner : {AFPoint(0, 0), AFPoint(1, 0), AFPoint(1, 1), AFPoint(0, 1)}) {
            const AFPoint c = m.transform(corner);
            if (std::fabs(c.x - p.x) < tolerance && std::fabs(c.y - p.y) < tolerance) {
                out = c;
                return 1;
            }
        }
        return 0;
    }
    // Snapping queries throw while set.
    static inline bool failSnapping = false;
    AFPoint origin() const
    {
        AQuickMatrix m;
        getMatrix(&m);
        return m.transform(AFPoint(0, 0));
    }
};

} // namespace tooltest
