// Conversion of drawing values to int for pixel and ruler arithmetic.
#pragma once

#include <climits>

// v truncated toward zero, held to the int range; a value that is not a number gives 0.
inline int saturateToInt(double v)
{
    if (!(v == v))
        return 0;
    if (v >= double(INT_MAX))
        return INT_MAX;
    if (v <= double(INT_MIN))
        return INT_MIN;
    return int(v);
}
