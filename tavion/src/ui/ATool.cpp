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
