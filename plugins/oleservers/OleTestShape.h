// The test OLE server: an ellipse whose colour (u32 COLORREF) and size (i32 width and height in
// 0.01 mm) are the stream "Shape" of the item's storage. Verbs: 0 "&Edit" (opens), 1 "&Recolour"
// (the next colour of red, green, blue), 2 "&Grow" (twice as large); both change the object and tell
// the container. A new shape is red, 2 × 1 inches.
#pragma once

#include "ole/OleServers.h"

inline constexpr CLSID CLSID_VxTestShape{0x56585453, 0x4841, 0x5045, {0x80, 0, 0, 0, 0, 0, 0, 0x03}};

// The registration of the test server loaded from `modulePath`.
inline AOleServerInfo vxTestShapeServerInfo(const char* modulePath)
{
    AOleServerInfo info;
    info.clsid = CLSID_VxTestShape;
    info.progId = "Vexto.TestShape";
    info.userType = "Vexto Test Shape";
    info.shortType = "Shape";
    info.verbs = {"&Edit", "&Recolour", "&Grow"};
    info.module = modulePath;
    return info;
}
