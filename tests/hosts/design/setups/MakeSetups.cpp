// Makes the production setups that the sending tests send to, in the settings of a production
// home folder, before the production host is started there:
//   vx_test_production_setups HOME PRINTER_PORT CUTTER_PORT
// "Printer": the shipped PWG raster printer definition on PRINTER_PORT; "Cutter": the shipped HPGL
// cutting plotter definition on CUTTER_PORT (a port name the per-user port map binds). Both are
// made active and stored when the core ends. The device definitions and port libraries are those
// beside this program. 0 when both were made.
#include "framework/CWinApp.h"
#include "quellix/engine/AQuellixPrefFile.h"
#include "quellix/engine/Quellix.h"
#include "win/WinPath.h"

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s HOME PRINTER_PORT CUTTER_PORT\n", argv[0]);
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path home = fs::absolute(argv[1]);
    fs::create_directories(home / "jobs" / "Printer");
    fs::create_directories(home / "jobs" / "Cutter");
    vxSetPrefParentDir(AString(vxWinPath(home.string()).c_str()));
    CWinApp app("Production setups");
    if (!QuellixInit(0x002, 0xFFFF, nullptr, nullptr, &app, 1)) {
        std::fprintf(stderr, "setups: the core did not start\n");
        QuellixExit();
        return 1;
    }
    const std::string printerFolder = vxWinPath((home / "jobs" / "Printer").string());
    const std::string cutterFolder = vxWinPath((home / "jobs" / "Cutter").string());
    const bool made =
        PMAddSetup("Printer", "Vexto", "PWG Raster Printer 24", argv[2], printerFolder.c_str(), "PRINTER") ==
            1 &&
        PMAddSetup("Cutter", "Vexto", "HPGL Cutter 24", argv[3], cutterFolder.c_str(), "CUTTER") == 1;
    const bool active = made && PMSetActiveSetup("Printer", 1) == 1 && PMSetActiveSetup("Cutter", 1) == 1;
    QuellixExit();
    if (!made || !active) {
        std::fprintf(stderr, "setups: the setups were %s\n", made ? "not made active" : "not made");
        return 1;
    }
    std::printf("setups: Printer on %s, Cutter on %s\n", argv[2], argv[3]);
    return 0;
}
