/*
 * Supplies the fallback behaviour of the tool services and the one process-wide pointer that
 * selects between it and an installed implementation. Callers go through get() and make virtual
 * calls on the result; an installed subclass inherits these neutral answers for whatever it does
 * not override.
 */
#include "tavion/model/AToolServices.h"

namespace
{
// Null from static initialization on, so get() has a defined answer even before the first
// install().
AToolServices* s_installed = nullptr;
} // namespace

AToolServices& AToolServices::get()
{
    // Built on the first call; the protected destructor is accessible here because get() is a
    // member.
    static AToolServices none;
    return s_installed ? *s_installed : none;
}

void AToolServices::install(AToolServices* services)
{
    // References obtained from get() earlier still name the previous services.
    s_installed = services;
}

ATool* AToolServices::getEditTool(const char*) const
{
    return nullptr;
}

ATool* AToolServices::getToolByName(const char*) const
{
    return nullptr;
}

ATool* AToolServices::getActiveTool() const
{
    return nullptr;
}

int AToolServices::toolTakesText(const ATool*) const
{
    return 0;
}

int AToolServices::onToolCommand(ATool*, const AFPoint*, void*)
{
    return 0;
}

int AToolServices::getState(const ATool*) const
{
    return 0;
}

double AToolServices::getSystemUnits(double value) const
{
    // Unconverted, as if the factor were 1: 25.4 stays 25.4, where a 0 would wipe out the
    // measurement.
    return value;
}

int AToolServices::toolMouse(ATool*, MouseEntry, unsigned, const AFPoint&)
{
    return 0;
}

int AToolServices::toolKey(ATool*, unsigned, int, int)
{
    return 0;
}

int AToolServices::toolChar(ATool*, unsigned, unsigned)
{
    return 0;
}

int AToolServices::toolAbort(ATool*)
{
    return 0;
}

int AToolServices::toolTimer(ATool*)
{
    return 0;
}

AFPoint AToolServices::getLastMouseLoc() const
{
    return AFPoint();
}

int AToolServices::getPreChangeLevel() const
{
    return 0;
}

int AToolServices::onToolCommandId(unsigned)
{
    return 0;
}

int AToolServices::onToolNotify(unsigned, int)
{
    return 0;
}

void AToolServices::switchToDefaultTool() {}

void AToolServices::deactivateCurTool(int) {}

int AToolServices::toolCanHandleDrag(ATool*, unsigned)
{
    return 0;
}

ATool* AToolServices::getDragHandler(unsigned) const
{
    // Agrees with toolCanHandleDrag: no format finds a taker either way.
    return nullptr;
}

int AToolServices::toolDragOver(ATool*, const ADragInfo&)
{
    return 0;
}

int AToolServices::toolDrop(ATool*, const ADragInfo&)
{
    return 0;
}

void AToolServices::setToolDragging(ATool*, int) {}

int AToolServices::isToolStackable(const ATool*) const
{
    return 0;
}

void AToolServices::toolNotifyEnd(ATool*) {}
