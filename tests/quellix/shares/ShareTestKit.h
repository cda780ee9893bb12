// Services and setups for the share and printer-file tests.
#pragma once

#include "SetupTestKit.h"
#include "quellix/devices/ASetupDatabase.h"
#include "quellix/devices/ASetupKinds.h"
#include "win/WinPath.h"

#include <filesystem>
#include <string>

namespace vxtest
{

// Each override returns a public field at the time of the call, so a test can change a path or the
// library after the database has been built. The file paths start empty and the library starts
// null.
class ShareServices : public RecordingServices
{
  public:
    AString PrinterInfFile() const override { return inf; }
    AString PrinterCfgFile() const override { return cfg; }
    AString ComputerName() const override { return computer; }
    AString ApplParentFolder() const override { return parent; }
    HMODULE SharingLibrary() const override { return library; }

    AString inf;
    AString cfg;
    AString computer = "PRESSROOM";
    AString parent;
    HMODULE library = nullptr;
};

inline ASetupCommonRec setupRecord(const char* name, int16_t type, const char* maker = "Maker",
                                   const std::string& folder = std::string(), const char* share = "")
{
    ASetupCommonRec r;
    r.setupName = name;
    r.setupType = type;
    r.portName = "FILE:";
    r.manufacturerName = maker;
    r.modelName = "Model";
    // An empty folder stays an empty string and isn't put through the path conversion; otherwise
    // the host path is turned into its Windows form.
    r.jobFolder = folder.empty() ? AString() : AString(vxWinPath(folder));
    r.shareName = share;
    r.setupID = 0;
    return r;
}

// Adds a printer setup and gives it its printer name, PPD file name and printer share name.
inline ASetup* addPrinter(ASetupDatabase& db, const char* name, const char* maker, const char* printer,
                          const char* ppd, const char* printerShare = "",
                          const std::string& folder = std::string(), const char* share = "")
{
    const ASetupCommonRec r = setupRecord(name, ASetupCommonRec::kPrinter, maker, folder, share);
    ASetup* setup = db.AddSetup(&r);
    // A setup that isn't an APrinterSetup, or a null one, skips the block and is returned as it
    // is.
    if (auto* p = dynamic_cast<APrinterSetup*>(setup)) {
        // These texts are set only after AddSetup has returned, so whatever it does for a new
        // setup happens without a printer name, PPD or printer share.
        p->GetPrinterRec().printerText2 = printer;
        p->GetPrinterRec().printerText3 = ppd;
        p->GetPrinterRec().printerText5 = printerShare;
    }
    return setup;
}

} // namespace vxtest
