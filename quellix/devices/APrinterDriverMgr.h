#pragma once

// A printer-driver library and the driver object it made: loads the library by path, asks it for
// its driver and passes the core's questions on - colour modes and their colorants, default
// colour mode and screening, option dialog, CMYK pages - and keeps the RIP options' colorant list
// in step with the chosen colour mode.

#include "quellix/devices/PrinterDriver.h"
#include "quellix/records/ARipOpt.h"
#include "vxutil/AString.h"
#include "win/WinLibrary.h"

#include <memory>
#include <string>
#include <vector>

// A colour mode of a driver: its name and number.
class AColorModeInfo
{
  public:
    AColorModeInfo(const char* name, int number) : m_name(name ? name : ""), m_number(number) {}
    virtual ~AColorModeInfo() = default;
    AColorModeInfo(const AColorModeInfo&) = default;
    AColorModeInfo& operator=(const AColorModeInfo&) = default;

    bool operator==(const AColorModeInfo& other) const
    {
        return m_number == other.m_number && m_name == other.m_name;
    }

    AString m_name;
    int m_number;
};

class APrinterDriverMgr
{
  public:
    // Loads the library and asks its "createNewPrinterDriver" for a driver. A library that does not
    // load, lacks the entry or makes no driver leaves the manager empty (isNewDriver() 0).
    explicit APrinterDriverMgr(const char* path);
    // Deletes the driver, then unloads the library.
    ~APrinterDriverMgr();
    // One manager owns one driver: copies would delete it twice.
    APrinterDriverMgr(const APrinterDriverMgr&) = delete;
    APrinterDriverMgr& operator=(const APrinterDriverMgr&) = delete;
    APrinterDriverMgr(APrinterDriverMgr&& other) noexcept;
    APrinterDriverMgr& operator=(APrinterDriverMgr&& other) noexcept;

    // 1 when the library made a driver object. Every other call needs one and answers 0 (or an
    // empty result) without it.
    int isNewDriver() const { return m_newDriver; }

    // The default colour-mode number; its name is copied into name (32 bytes) when name is given.
    int getDefaultColorMode(tagDrvInfo* info, char* name);
    // Appends one AColorModeInfo per valid mode (numbered by the driver's index) and returns the
    // list's count, entries it held before included. The walk stops after kMaxColorModes indices.
    int getColorModeList(tagDrvInfo* info, std::vector<AColorModeInfo>& list);
    AString getColorModeName(int mode);
    int getColorModeFromName(const char* name);
    // Rebuilds options for the colorants of mode: an option whose entry has the same key name as a
    // new colorant keeps its settings; new colorants get defaults; every option takes the driver's
    // current entry. 0 (and nothing changed) when the driver does not know the mode.
    int updateColorModeInfo(int mode, std::vector<ANewColorOpt>& options);
    // The same on the RIP options' colour list; on success listColorMode becomes mode.
    int updateColorModeInfo(int mode, ARipOpt& rip);
    // The driver's default screens (at most kMaxScreens), or -1 when it has none (screens is then
    // left as it was).
    int getDefaultColorInfo(tagDrvInfo* info, std::vector<tagScreenOption>& screens);
    int supportCMYKPage();
    int hasDriverOption();
    int doDriverOption(void* data, int mode, tagDrvInfo* info, HWND parent, APort* port);

    // 1 when the profile is an output profile printing every process colorant (the entries of
    // the colour list that are no spot colour) of the options; spot colours are left out.
    static int validateOutputProfile(const char* profilePath, const ARipOpt* rip);

    APrinterDriver* driver() const { return m_driver; }

  private:
    void release();

    APrinterDriver* m_driver = nullptr;
    int m_newDriver = 0;
    HMODULE m_module = nullptr;
};
