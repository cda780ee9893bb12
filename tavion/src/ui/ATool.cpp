#include "tavion/ui/ATool.h"

#include "tavion/app/AConfig.h"
#include "vxutil/AUnits.h"

VX_IMPLEMENT_CLASSNAME(ATool)

int ATool::onFWToolStart(const AFPoint*, void*)
{
    m_state = eActive;
    return 1;
}

int ATool::onFWToolEnd()
{
    m_state = eInactive;
    return 1;
}

int ATool::onFWLocalCommand(unsigned)
{
    return 0;
}

AFPoint ATool::m_LastMouseLoc;
unsigned ATool::m_LastMouseState = 0;
int ATool::m_nPreChangeLevel = 0;

namespace
{
// Every mouse entry point records the event it was given.
int recordMouse(unsigned flags, const AFPoint& point)
{
    ATool::m_LastMouseLoc = point;
    ATool::m_LastMouseState = flags;
    return 0;
}
} // namespace

int ATool::onFWButtonDown(unsigned flags, const AFPoint& point)
{
    return recordMouse(flags, point);
}

int ATool::onFWButtonDblClk(unsigned flags, const AFPoint& point)
{
    return recordMouse(flags, point);
}

int ATool::onFWButtonTriClk(unsigned flags, const AFPoint& point)
{
    return recordMouse(flags, point);
}

int ATool::onFWButtonUp(unsigned flags, const AFPoint& point)
{
    return recordMouse(flags, point);
}

int ATool::onFWMouseMove(unsigned flags, const AFPoint& point)
{
    return recordMouse(flags, point);
}

int ATool::onFWKey(unsigned, KEY_CODE, int)
{
    return 0;
}

int ATool::onFWChar(unsigned, unsigned)
{
    return 0;
}

int ATool::onFWToolAbort()
{
    return 0;
}

long ATool::listenMessage(unsigned, unsigned, long)
{
    return 0;
}

namespace
{
double factorOf(int unit)
{
    if (unit < 0 || unit >= AUnits::kTableSize)
        return 1.0;
    const double factor = AUnits::s_ConversionFactors[unit];
    return factor != 0.0 ? factor : 1.0;
}
} // namespace

double ATool::getSystemUnits(double value)
{
    return value / factorOf(VXGetSystemUnits());
}

double ATool::getSystemUnits(double value, double metricValue)
{
    const int unit = VXGetSystemUnits();
    if (unit >= 3 && unit <= 5)
        return metricValue / factorOf(4);
    return value / factorOf(unit);
}
