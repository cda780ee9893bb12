/*
 * Supplies the default device services, which draw nothing, make nothing and answer with zero,
 * null, false or an empty rectangle, and holds the one pointer that routes calls to an installed
 * implementation. Code that asks get() for the services needs no null check, because the virtual
 * calls land either in the installed object or in these defaults.
 */
#include "tavion/model/ADeviceServices.h"

namespace
{
// Not owned: the installed object must stay alive until install() is given another pointer or
// null.
ADeviceServices* s_installed = nullptr;
} // namespace

ADeviceServices& ADeviceServices::get()
{
    static ADeviceServices none;
    return s_installed ? *s_installed : none;
}

void ADeviceServices::install(ADeviceServices* services)
{
    s_installed = services;
}

void ADeviceServices::fill(ADevice*, const AFRect*, const AColor&) {}

AFRect ADeviceServices::pixelRectToDrawing(const ADevice*, const ARect&) const
{
    return AFRect();
}

AObject* ADeviceServices::newPagePath(APen*, const ABrush*, const AFPoint&)
{
    return nullptr;
}

int ADeviceServices::reshapePagePath(AObject*, const AFPoint&)
{
    return 0;
}

int ADeviceServices::nearestOnOutline(AObject*, const AFPoint&, double, AFPoint&)
{
    return 0;
}

int ADeviceServices::nearestControlPoint(AObject*, const AFPoint&, double, AFPoint&)
{
    return 0;
}

void ADeviceServices::drawDots(ADevice*, APen*, ABrush*, double, double, double, double, double, double) {}

void ADeviceServices::drawRectangle(ADevice*, const AFRect&, APen*) {}

AFRect ADeviceServices::deviceRect(const ADevice*) const
{
    return AFRect();
}

bool ADeviceServices::isPath(const AObject*) const
{
    return false;
}

bool ADeviceServices::isClosedPath(const AObject*) const
{
    return false;
}

int ADeviceServices::createStroke(AObject*, double, AObList&)
{
    return 0;
}

bool ADeviceServices::isStarted(ADevice*) const
{
    return false;
}

int ADeviceServices::drawStart(ADevice*, APen*, ABrush*, const AColor*, const AColor*, int)
{
    return 0;
}

AObject* ADeviceServices::newEditPath(const AObject*)
{
    return nullptr;
}

int ADeviceServices::mergeCompound(AComposite*, APen*, ABrush*, AObList*)
{
    // AComposite::getNewResult tests for above 0, so -1 makes it keep the shapes unmerged.
    return -1;
}

int ADeviceServices::drawCompound(AComposite*, ADevice*, ADrawInfo*)
{
    return 1;
}

AObject* ADeviceServices::rasterize(AObject*, ASelection*, const AFRect&, double, unsigned, int)
{
    return nullptr;
}
