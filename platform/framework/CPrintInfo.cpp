/*
 * Keeps the process's printers and the default among them in one list behind a mutex, and answers
 * questions about a single setup. Callers get copies, so a setup in hand does not change when the
 * list does.
 */
#include "framework/CPrintInfo.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

namespace
{

std::mutex g_printerLock;

struct Printers {
    // Until a host sets printers there is one, with default values and no output, which usable()
    // refuses.
    std::vector<APrinterSetup> list{APrinterSetup{}};
    int defaultIndex = 0;
};

Printers& printerList()
{
    static Printers printers;
    return printers;
}

} // namespace

APrinterSetup APrinterSetup::current()
{
    std::lock_guard<std::mutex> lock(g_printerLock);
    const Printers& p = printerList();
    if (p.defaultIndex < 0 || p.defaultIndex >= static_cast<int>(p.list.size()))
        return APrinterSetup{};
    return p.list[static_cast<std::size_t>(p.defaultIndex)];
}

void APrinterSetup::setCurrent(const APrinterSetup& setup)
{
    // Takes no lock itself: setPrinters locks the mutex, which is not recursive.
    setPrinters({setup}, 0);
}

std::vector<APrinterSetup> APrinterSetup::printers(int* defaultIndex)
{
    std::lock_guard<std::mutex> lock(g_printerLock);
    const Printers& p = printerList();
    if (defaultIndex)
        *defaultIndex = p.list.empty() ? -1 : p.defaultIndex;
    return p.list;
}

void APrinterSetup::setPrinters(const std::vector<APrinterSetup>& printers, int defaultIndex)
{
    std::lock_guard<std::mutex> lock(g_printerLock);
    Printers& p = printerList();
    p.list = printers;
    // The empty list is handled apart because clamp needs its upper bound not below 0. With three
    // printers, index 5 becomes 2.
    p.defaultIndex = p.list.empty() ? -1 : std::clamp(defaultIndex, 0, static_cast<int>(p.list.size()) - 1);
}

BOOL APrinterSetup::setDefaultPrinter(int index)
{
    std::lock_guard<std::mutex> lock(g_printerLock);
    Printers& p = printerList();
    if (index < 0 || index >= static_cast<int>(p.list.size()))
        return FALSE;
    p.defaultIndex = index;
    return TRUE;
}

std::string APrinterSetup::displayName() const
{
    if (!name.empty())
        return name;
    if (!outputPath.empty())
        return std::filesystem::path(outputPath).filename().string();
    return "No printer";
}

bool APrinterSetup::usable() const
{
    return (!outputPath.empty() || !queue.empty() || askForFile) && dpi > 0 && paperWidthInches > 0 &&
           paperHeightInches > 0;
}

CRect APrinterSetup::printableRect() const
{
    // Without a set size the area runs to the paper's far edge: 2550 - 75 = 2475. Offsets beyond
    // the paper give 0, not a negative size.
    int width = printableWidth > 0 ? printableWidth : paperWidthPixels() - offsetX;
    int height = printableHeight > 0 ? printableHeight : paperHeightPixels() - offsetY;
    return CRect(0, 0, width > 0 ? width : 0, height > 0 ? height : 0);
}
