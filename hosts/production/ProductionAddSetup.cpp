// Adds one output setup without a window, as an operator or a script does before the service
// runs: the core is started with only its job folders made (no server, no folder watching), the
// device and the port are checked so that a mistyped one is named plainly, the setup is added
// through the flat interface as any host program adds one, and the core is ended, which leaves
// the setup table and the preferences saved for the next start.
#include "ProductionAddSetup.h"

#include "ProductionService.h"

#include "framework/CWinApp.h"
#include "production/AZolvexApp.h"
#include "quellix/devices/ASetupDatabase.h"
#include "quellix/engine/AQuellixApp.h"
#include "quellix/engine/AQuellixPrefFile.h"
#include "quellix/engine/Quellix.h"
#include "quellix/records/ASetupCommonRec.h"
#include "vxutil/AStringArray.h"
#include "win/WinPath.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

class AAddSetupApp : public CWinApp
{
  public:
    AAddSetupApp() : CWinApp("Production setup") {}
};

int refuse(const std::string& why)
{
    std::fprintf(stderr, "vx_host_production: %s\n", why.c_str());
    return 1;
}

std::string joined(const AStringArray& items, const char* separator)
{
    std::string text;
    for (int i = 0; i < items.GetSize(); ++i)
        text += (i ? separator : "") + items.GetAt(i).str();
    return text;
}

// The devices of every definition, "MAKER/MODEL", for the message of an unknown one.
std::string knownDevices()
{
    std::string text;
    for (const AZolvexApp::Entry& entry : AZolvexApp::ListDefinitions()) {
        if (entry.deviceType == 0)
            continue;
        text += (text.empty() ? "" : ", ") + entry.manufacturer.str() + "/" + entry.model.str();
    }
    return text.empty() ? "none" : text;
}

// Whether the device takes that port: a name of the port libraries' lists (mapped names
// included), or a host path, which becomes a user port that writes that file or device.
bool knownPort(const std::string& port, const AStringArray& ports)
{
    if (!port.empty() && port[0] == '/')
        return true;
    for (int i = 0; i < ports.GetSize(); ++i)
        if (ports.GetAt(i).CompareNoCase(AString(port.c_str())) == 0)
            return true;
    return false;
}

// Runs with the core started: checks, adds and reports.
int addSetup(const AAddSetupRequest& request)
{
    const auto cut = request.device.find('/');
    const AString maker(request.device.substr(0, cut).c_str());
    const AString model(cut == std::string::npos ? "" : request.device.substr(cut + 1).c_str());
    if (cut == std::string::npos || maker.IsEmpty() || model.IsEmpty())
        return refuse("--device takes MAKER/MODEL, \"" + request.device +
                      "\" given; known devices: " + knownDevices());
    if (AZolvexApp::GetDeviceType(maker, model, AString()) == 0)
        return refuse("unknown device \"" + request.device + "\"; known devices: " + knownDevices());
    AString makerArg = maker, modelArg = model;
    AStringArray ports;
    PMGetPort(&ports, &makerArg, &modelArg);
    if (!knownPort(request.port, ports))
        return refuse("unknown port \"" + request.port + "\"; known ports: " + joined(ports, ", ") +
                      ", or a file's or device's full path");
    ASetupDatabase* db = gCoreSetupDB;
    const auto prefs = GetCorePreferences();
    if (!db || !prefs)
        return refuse("the core has no setup table");
    if (db->GetSetup(request.name.c_str()))
        return refuse("a setup named \"" + request.name + "\" exists already");
    const AString folder = prefs->jobFolder + "\\" + request.name.c_str();
    if (db->IsFolderUsedByOtherSetup(folder))
        return refuse("the hot folder " + vxHostPath(folder.str()) + " belongs to another setup");
    if (!PMAddSetup(request.name.c_str(), maker.c_str(), model.c_str(), request.port.c_str(), folder.c_str(),
                    request.name.c_str()))
        return refuse("the setup \"" + request.name + "\" was not added (its name or its share is taken)");
    ASetup* setup = PMGetSetupByName(request.name.c_str());
    if (!setup)
        return refuse("the setup \"" + request.name + "\" was added but is not found");
    if (request.autoStart) {
        ASetupCommonRec common = setup->GetCommonRec();
        common.autoPrint = 1;
        if (!PMChangeSetupStatus(request.name.c_str(), &common, nullptr, nullptr))
            return refuse("the setup \"" + request.name +
                          "\" was added but does not start its jobs by itself");
    }
    if (request.rips > 0) {
        gCorePref->ChangePreferences(
            [&](_QuellixPreferences& p) { p.ripThreadLimit = static_cast<int16_t>(request.rips); });
        if (!gCorePref->SavePrefFile())
            return refuse("the number of RIPs was not saved (" + gCorePref->GetLastErrorText().str() + ")");
    }
    std::printf("setup \"%s\" id %u\n", request.name.c_str(), static_cast<unsigned>(setup->GetSetupID()));
    std::printf("hot folder %s\n", vxHostPath(setup->GetFolder().str()).c_str());
    std::fflush(stdout);
    return 0;
}

} // namespace

int vxRunAddSetup(const AAddSetupRequest& request)
{
    if (request.name.empty())
        return refuse("--add-setup needs the setup's name");
    if (request.name.find_first_of("\\/:*?\"<>|") != std::string::npos)
        return refuse("a setup's name cannot hold any of \\ / : * ? \" < > |");
    if (request.device.empty() || request.port.empty())
        return refuse("--add-setup needs --device MAKER/MODEL and --port PORT (--help shows the usage)");
    if (request.rips < 0 || request.rips > 64)
        return refuse("--rips takes 1 to 64");
    if (!request.home.empty() && !vxUseHome(request.home))
        return 1;
    AAddSetupApp app;
    // Only the job folders (0x002): no server and no folder watching for a run of a moment.
    if (!QuellixInit(0x002, 0xFFFF, nullptr, nullptr, &app, 2)) {
        const std::string why = gCorePref ? gCorePref->GetLastErrorText().str() : std::string();
        QuellixExit();
        return refuse("the core did not start (" + why + ")");
    }
    int status = 1;
    try {
        status = addSetup(request);
    } catch (...) {
        QuellixExit();
        throw;
    }
    QuellixExit();
    return status;
}

bool vxAddSetupCommandLine(int argc, char** argv, int& status)
{
    bool asked = false;
    for (int i = 1; i < argc; ++i)
        asked = asked || std::string(argv[i]) == "--add-setup";
    if (!asked)
        return false;
    AAddSetupRequest request;
    status = 2;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--auto-start") {
            request.autoStart = true;
            continue;
        }
        std::string* value = arg == "--add-setup" ? &request.name
                             : arg == "--device"  ? &request.device
                             : arg == "--port"    ? &request.port
                             : arg == "--home"    ? &request.home
                                                  : nullptr;
        std::string rips;
        if (arg == "--rips")
            value = &rips;
        if (!value) {
            std::fprintf(stderr,
                         "vx_host_production: \"%s\" does not go with --add-setup (--help shows the usage)\n",
                         arg.c_str());
            return true;
        }
        if (i + 1 >= argc || argv[i + 1][0] == '\0') {
            std::fprintf(stderr, "vx_host_production: %s needs a value (--help shows the usage)\n",
                         arg.c_str());
            return true;
        }
        *value = argv[++i];
        if (value == &rips) {
            char* end = nullptr;
            const long n = std::strtol(rips.c_str(), &end, 10);
            if (!end || *end || n < 1 || n > 64) {
                std::fprintf(stderr, "vx_host_production: --rips takes 1 to 64, \"%s\" given\n",
                             rips.c_str());
                return true;
            }
            request.rips = static_cast<int>(n);
        }
    }
    status = vxRunAddSetup(request);
    return true;
}
