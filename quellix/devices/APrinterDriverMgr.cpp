/*
 * Wraps a printer driver loaded from a shared library and turns its raw answers into bounded,
 * terminated data for the caller. The constructor loads the module and asks its entry for a driver
 * object; the wrapper then owns both until release() or a move. Calls that need the driver check
 * m_driver first and fall back to a fixed answer without it. Profile validation is separate: it
 * uses the colour list that updateColorModeInfo fills, not the driver.
 */
#include "quellix/devices/APrinterDriverMgr.h"

#include "color/Iccvale.h"

#include <cstring>
#include <utility>

AColorModeList::AColorModeList() : entries(new AColorModeEntry[kMaxColorModeEntries]) {}

AColorModeList::~AColorModeList()
{
    delete[] entries;
}

APrinterDriverMgr::APrinterDriverMgr(const char* path)
{
    if (!path || !*path)
        return;
    HMODULE module = LoadLibrary(path);
    if (!module)
        return;
    auto create = reinterpret_cast<ACreatePrinterDriver>(GetProcAddress(module, kCreatePrinterDriverEntry));
    APrinterDriver* driver = create ? create() : nullptr;
    if (!driver) {
        // Without a driver object there is nothing to own, so the module is let go at once and the
        // members are not set.
        FreeLibrary(module);
        return;
    }
    m_driver = driver;
    m_module = module;
    m_newDriver = 1;
}

APrinterDriverMgr::~APrinterDriverMgr()
{
    release();
}

void APrinterDriverMgr::release()
{
    if (m_newDriver) {
        // The driver goes before its module, because its destructor is code in that module.
        delete m_driver;
        FreeLibrary(m_module);
    }
    m_driver = nullptr;
    m_module = nullptr;
    m_newDriver = 0;
}

APrinterDriverMgr::APrinterDriverMgr(APrinterDriverMgr&& other) noexcept
    : m_driver(std::exchange(other.m_driver, nullptr)), m_newDriver(std::exchange(other.m_newDriver, 0)),
      m_module(std::exchange(other.m_module, nullptr))
{
}

APrinterDriverMgr& APrinterDriverMgr::operator=(APrinterDriverMgr&& other) noexcept
{
    if (this != &other) {
        // Lets go of the driver held so far; otherwise the assignments below would lose the last
        // pointers to it.
        release();
        m_driver = std::exchange(other.m_driver, nullptr);
        m_newDriver = std::exchange(other.m_newDriver, 0);
        m_module = std::exchange(other.m_module, nullptr);
    }
    return *this;
}

int APrinterDriverMgr::getDefaultColorMode(tagDrvInfo* info, char* name)
{
    if (!m_driver)
        return 0;
    char buffer[32] = {0};
    int mode = m_driver->GetDefaultColorMode(buffer, info);
    buffer[sizeof buffer - 1] = '\0';
    // The full 32 bytes are copied whatever the name's length, so the caller's buffer must hold at
    // least 32.
    if (name)
        std::memcpy(name, buffer, sizeof buffer);
    return mode;
}

int APrinterDriverMgr::getColorModeList(tagDrvInfo* info, std::vector<AColorModeInfo>& list)
{
    if (!m_driver)
        return int(list.size());
    int valid = 0;
    // Entries are appended to what the list already holds, and the result is the total size. A
    // mode marked not valid is skipped but keeps its number: if mode 1 of 0 to 2 is not valid, the
    // list gains 0 and 2. The driver ends the listing by returning 0.
    for (int index = 0; index < kMaxColorModes; ++index) {
        char name[32] = {0};
        if (m_driver->GetColorMode(index, &valid, name, info) == 0)
            break;
        name[sizeof name - 1] = '\0';
        if (valid)
            list.emplace_back(name, index);
    }
    return int(list.size());
}

AString APrinterDriverMgr::getColorModeName(int mode)
{
    if (!m_driver)
        return AString();
    tagDrvInfo scratch;
    std::memset(&scratch, 0, sizeof scratch);
    char name[32] = {0};
    int valid = 0;
    m_driver->GetColorMode(mode, &valid, name, &scratch);
    name[sizeof name - 1] = '\0';
    return AString(name);
}

int APrinterDriverMgr::getColorModeFromName(const char* name)
{
    return m_driver ? m_driver->GetColorModeFromName(name) : 0;
}

int APrinterDriverMgr::updateColorModeInfo(int mode, std::vector<ANewColorOpt>& options)
{
    if (!m_driver)
        return 0;
    AColorModeList list;
    if (m_driver->GetColorModeColorants(mode, &list) == 0)
        return 0;
    // Keeps the loop inside the entries array: a count of -1 becomes 0, and one above the capacity
    // becomes the capacity.
    int n = list.count < 0 ? 0 : (list.count > list.capacity ? list.capacity : list.count);
    std::vector<ANewColorOpt> fresh(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const AColorModeEntry& entry = list.entries[i];
        for (const ANewColorOpt& old : options) {
            // Settings follow the key name, not the position. If the options hold Cyan and Magenta
            // and the driver now lists Magenta and Orange, Magenta keeps its settings, Orange
            // starts with defaults and Cyan is dropped.
            if (std::strncmp(old.colorModeEntry.keyName, entry.keyName, sizeof entry.keyName) == 0) {
                fresh[size_t(i)] = old;
                break;
            }
        }
        // The driver's entry replaces the old one even on a match, so only the other settings
        // carry over.
        fresh[size_t(i)].colorModeEntry = entry;
    }
    options = std::move(fresh);
    return 1;
}

int APrinterDriverMgr::updateColorModeInfo(int mode, ARipOpt& rip)
{
    if (!updateColorModeInfo(mode, rip.colorList))
        return 0;
    rip.listColorMode = mode;
    return 1;
}

int APrinterDriverMgr::getDefaultColorInfo(tagDrvInfo* info, std::vector<tagScreenOption>& screens)
{
    if (!m_driver)
        return -1;
    auto block = std::make_unique<tagScreenBlock>();
    std::memset(block.get(), 0, sizeof(tagScreenBlock));
    if (m_driver->GetDefaultScreening(block.get(), info) == 0)
        return -1;
    // The result tells failure (-1) from a driver that reports no screens (0). On failure the
    // caller's vector is left as it was.
    int count = block->count < 0 ? 0 : (block->count > kMaxScreens ? kMaxScreens : block->count);
    screens.assign(block->screens, block->screens + count);
    for (tagScreenOption& s : screens) {
        s.spotFunction[sizeof s.spotFunction - 1] = '\0';
        s.colorantName[sizeof s.colorantName - 1] = '\0';
    }
    return count;
}

int APrinterDriverMgr::supportCMYKPage()
{
    return m_driver ? m_driver->SupportCMYKPage() : 0;
}

int APrinterDriverMgr::hasDriverOption()
{
    return m_driver ? m_driver->HasDriverOption() : 0;
}

int APrinterDriverMgr::doDriverOption(void* data, int mode, tagDrvInfo* info, HWND parent, APort* port)
{
    return m_driver ? m_driver->DoDriverOption(data, mode, info, parent, port) : 0;
}

int APrinterDriverMgr::validateOutputProfile(const char* profilePath, const ARipOpt* rip)
{
    if (!rip)
        return 0;
    std::vector<std::string> names;
    for (const ANewColorOpt& opt : rip->colorList) {
        if (opt.colorModeEntry.isSpotColor != 0)
            continue;
        const char* name = opt.colorModeEntry.colorantName;
        // The length is bounded by the field, so a name that fills it without a terminator is
        // still read correctly.
        names.emplace_back(name, strnlen(name, sizeof opt.colorModeEntry.colorantName));
    }
    std::unique_ptr<AIccProfileClass> profile = GetProfileClass(profilePath);
    if (!profile)
        return 0;
    // The pointers are taken once names is complete, since a growing vector would move its strings
    // and leave them dangling.
    std::vector<const char*> pointers;
    for (const std::string& n : names)
        pointers.push_back(n.c_str());
    return profile->ValidateProfileUsingColorName(pointers.data(), int(pointers.size()));
}
