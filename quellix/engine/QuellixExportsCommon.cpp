// The flat interface's shared helpers, its conversions and its fixed answers.

#include "quellix/engine/APMBroadcaster.h"
#include "quellix/engine/APollSizeMgr.h"
#include "quellix/engine/AQuellixApp.h"
#include "quellix/engine/PMResource.h"
#include "quellix/engine/internal/QuellixExports.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

// Gives the flat interface its plain-C edge: text leaves through fixed-size buffers, resolutions
// go into a driver options block as 16-bit numbers, and lengths convert to and from inches. The
// copy helper returns 1 and the clear helper 0, so an exported function can pass either on as its
// own result. A null buffer is tolerated by both. The conversions and fixed answers touch no
// shared state; only the broadcast helper reads the engine's.
int vxCopyFlatText(char* buffer, const AString& text)
{
    if (!buffer)
        return 0;
    const size_t n = std::min<size_t>(text.str().size(), PM_TEXT_BUFFER_SIZE - 1);
    std::memcpy(buffer, text.c_str(), n);
    buffer[n] = '\0';
    return 1;
}

int vxClearFlatText(char* buffer)
{
    if (buffer)
        buffer[0] = '\0';
    return 0;
}

namespace
{

int16_t truncated16(double value)
{
    // NaN fails both range comparisons below, so it must be caught before the cast. 600.7 becomes
    // 600, and 70000 is held at 32767.
    if (std::isnan(value))
        return 0;
    if (value >= std::numeric_limits<int16_t>::max())
        return std::numeric_limits<int16_t>::max();
    if (value <= std::numeric_limits<int16_t>::min())
        return std::numeric_limits<int16_t>::min();
    return static_cast<int16_t>(value);
}

} // namespace

void vxPutDriverResolutions(uint8_t* driverOptions, double resolutionH, double resolutionV)
{
    const int16_t h = truncated16(resolutionH);
    const int16_t v = truncated16(resolutionV);
    // Copying bytes avoids any alignment demand on the options block, which must hold at least 256
    // bytes.
    std::memcpy(driverOptions + 252, &h, sizeof h);
    std::memcpy(driverOptions + 254, &v, sizeof v);
}

void vxFlatBroadcast(unsigned type, uint32_t wParam, uint32_t lParam)
{
    // One load serves both the test and the call; without a broadcaster the message is dropped.
    if (APMBroadcaster* broadcaster = vxQuellixState().broadcaster.load())
        broadcaster->Broadcast(type, wParam, lParam, 1);
}

extern "C" double inch2Unit(short unitType, double value)
{
    switch (unitType) {
    case 1:
        return value / 12.0;
    case 3:
        return value * 25.4;
    case 4:
        return value * 2.54;
    case 5:
        return value * 0.0254;
    default:
        return value;
    }
}

extern "C" double unit2Inch(short unitType, double value)
{
    switch (unitType) {
    case 1:
        return value * 12.0;
    case 3:
        return value / 25.4;
    case 4:
        return value / 2.54;
    case 5:
        return value / 0.0254;
    default:
        return value;
    }
}

extern "C" int PMGetSetupDenfFile()
{
    return 1;
}

extern "C" int PMCheckColorCalibration()
{
    return 1;
}

extern "C" int PMTileCheck(int, int, int)
{
    return 1;
}
