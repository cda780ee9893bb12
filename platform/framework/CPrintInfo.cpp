#include "framework/CPrintInfo.h"

#include <mutex>

namespace
{

std::mutex g_printerLock;

APrinterSetup& printerSetup()
{
    static APrinterSetup setup;
    return setup;
}

} // namespace

APrinterSetup APrinterSetup::current()
{
    std::lock_guard<std::mutex> lock(g_printerLock);
    return printerSetup();
}

void APrinterSetup::setCurrent(const APrinterSetup& setup)
{
    std::lock_guard<std::mutex> lock(g_printerLock);
    printerSetup() = setup;
}

CRect APrinterSetup::printableRect() const
{
    int width = printableWidth > 0 ? printableWidth : paperWidthPixels() - offsetX;
    int height = printableHeight > 0 ? printableHeight : paperHeightPixels() - offsetY;
    return CRect(0, 0, width > 0 ? width : 0, height > 0 ? height : 0);
}
