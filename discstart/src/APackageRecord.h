#pragma once

// One package of the disc as its definition file gives it. Lists keep at most their capacity of
// items; a definition that gives more is malformed and the surplus is dropped when it is read.

#include <cstdint>
#include <string>
#include <vector>

struct APackageList {
    explicit APackageList(std::size_t cap = 0) : capacity(cap) {}
    std::size_t capacity;
    std::vector<std::string> items;
};

struct APackageRecord {
    int16_t packageId = 0;
    std::string appName;
    std::string overridePmName;
    std::string programFolderName;
    std::string deinstallKey;
    std::string productVersion;
    APackageList ppdFileNames{150};
    APackageList rzsPpdFileNames{150};
    APackageList outputDrivers{150};
    APackageList iccFolderNames{150};
    int16_t isColorPrinting = 0;
    int16_t isVextoFont = 0;
    APackageList swatchFolders{100};
    int16_t isProductionManagerOnly = 0;
    APackageList samplesFolders{100};
    APackageList profiles{150};
    std::string helpFile;
    std::string pmHelpFile;
    std::string testPsFile;
    APackageList borders{100};
    int16_t isDictionaries = 0;
    APackageList languages{30};
    std::string cpsiFolderName;
    APackageList splashScreenFiles{5};
    APackageList iconFiles{5};
    int16_t isAdobePs = 0;
    int16_t isHotFolder = 0;
    APackageList ports{15};
    std::string definitionFileName;
    APackageList pcDeleteFiles{150};
    APackageList suffixes{8};
    int16_t isCfgEnableCutting = 0;
    int16_t isLaunchAfterStartup = 0;
};
