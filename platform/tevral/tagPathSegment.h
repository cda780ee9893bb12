// The engine's segment record: a straight line or a cubic Bezier curve ending at `end`. A segment
// starts where the previous one ends (the first at the path's start point). A line leaves both
// control points zero.
#pragma once

#include "vxutil/AFPoint.h"

#include <cstdint>

enum EHTOSegmentType : uint32_t { HTO_SEG_LINE = 2, HTO_SEG_CURVE = 4 };

struct tagPathSegment {
    uint32_t type = HTO_SEG_LINE;
    AFPoint end;
    AFPoint ctrl1;
    AFPoint ctrl2;
};
