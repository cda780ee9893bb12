// The application configuration: the user settings with their factory defaults (stored as the
// class's preference blob) and the class registry that the plug-in loader fills: which document
// object classes, tools and filters exist and how to create them.
#pragma once

#include "tavion/app/APlugInLib.h"
#include "tavion/model/ACMSManager.h"
#include "vxutil/AFPoint.h"
#include "vxutil/AFilePath.h"
#include "vxutil/ARoot.h"
#include "vxutil/AString.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class AMapPtrToPtr;
class AObArray;
class APrintOptions;

// How fills are shown.
enum EShowFillColorFlags : int32_t { eShowFillNormal = 0, eShowFillLayerColor = 1 };

class AConfig : public ARoot
{
    VX_DECLARE_CLASSNAME(AConfig)
  public:
    AConfig();
    AConfig(const AConfig&) = delete;
    AConfig& operator=(const AConfig&) = delete;
    // Stores the preference blob, clears the registry (unloading the libraries), frees the
    // colour-management settings and the print options.
    ~AConfig() override;

    // Loads the class registry: the core's built-in table, then the libraries of the "Plugins"
    // folder under the program folder and its sub-folders. 0 when that folder is missing (after
    // message 2003 in a message box), else 1.
    int onInitInstance();

    // ---- settings
    unsigned getMaximumURLevel() const { return m_undoLevels; }
    void setMaximumURLevel(const unsigned& levels) { m_undoLevels = levels; }
    unsigned getDefaultMaximumURLevel() const { return 50; }
    unsigned getHitTestTolerance() const { return m_tolerance; }
    void setHitTestTolerance(const unsigned& pixels) { m_tolerance = pixels; }
    double getConstrainAngle() const { return m_constrainAngle; }
    void setConstrainAngle(const double& angle) { m_constrainAngle = angle; }
    int getBackupOnOff() const { return m_backupOn; }
    void setBackupOnOff(const int& on) { m_backupOn = on; }
    // Minutes between automatic saves: 1 up to the most whose milliseconds fit 32 bits.
    unsigned getBackupTimer() const { return m_backupTimer; }
    void setBackupTimer(const unsigned& minutes) { m_backupTimer = minutes; }
    const AFilePath& getFileSavePath() const { return m_fileSavePath; }
    void setFileSavePath(const AFilePath& path) { m_fileSavePath = path; }
    const AFilePath& getAdobePluginPath() const { return m_adobePluginPath; }
    void setAdobePluginPath(const AFilePath& path) { m_adobePluginPath = path; }
    const AFilePath& getVextoFontPath() const { return m_fontPath; }
    void setVextoFontPath(const AFilePath& path) { m_fontPath = path; }
    const AFilePath& getTempPath() const { return m_tempPath; }
    // Stores the folder and puts "TMP=<folder>" into the environment.
    void setTempPath(const AFilePath& path);
    int getAutoPlace() const { return m_autoPlace; }
    void setAutoPlace(int on) { m_autoPlace = on; }
    AFPoint getPlaceOffset() const { return m_placeOffset; }
    void setPlaceOffset(AFPoint offset) { m_placeOffset = offset; }
    EShowFillColorFlags getShowFillColor() const { return m_showFillColor; }
    void setShowFillColor(EShowFillColorFlags flags) { m_showFillColor = flags; }
    uint16_t getSnapFlags() const { return m_snapFlags; }
    uint16_t getSnapFlag(uint16_t mask) const { return m_snapFlags & mask; }
    void setSnapFlags(uint16_t flags) { m_snapFlags = flags; }
    void setSnapFlags(uint16_t mask, int on)
    {
        m_snapFlags = on ? (m_snapFlags | mask) : (m_snapFlags & ~mask);
    }
    int getShowGrid() const { return m_showGrid; }
    void setShowGrid(int on) { m_showGrid = on; }
    int getShowGuide() const { return m_showGuide; }
    void setShowGuide(int on) { m_showGuide = on; }
    int getShowSubstrate() const { return m_showSubstrate; }
    void setShowSubstrate(int on) { m_showSubstrate = on; }
    int getShowRuler() const { return m_showRuler; }
    void setShowRuler(int on) { m_showRuler = on; }
    int getShowPathDirection() const { return m_showPathDirection; }
    void setShowPathDirection(int on) { m_showPathDirection = on; }

    // The application's colour-management settings (read from the preferences with the
    // configuration and written back when the configuration is destroyed).
    ACMSManager* getCMSManager() const { return m_cmsManager.get(); }
    ACMSManager* getACMSManager() const { return m_cmsManager.get(); }
    APrintOptions* getPrintOptions() const { return m_printOptions.get(); }

    // Factory defaults.
    unsigned getDefaultHitTestTolerance() const { return 3; }
    double getDefaultConstrainAngle() const;
    int getDefaultBackupOnOff() const { return 0; }
    unsigned getDefaultBackupTimer() const { return kDefaultBackupTimer; }
    const AFilePath& getDefaultFileSavePath() const { return m_defaultFileSavePath; }
    const AFilePath& getDefaultAdobePluginPath() const { return m_defaultAdobePluginPath; }
    const AFilePath& getDefaultVextFontPath() const { return m_fontPath; }
    const AFilePath& getDefaultTempPath() const { return m_defaultTempPath; }
    int getDefaultAutoPlace() const { return 0; }
    AFPoint getDefaultPlaceOffset() const { return AFPoint{1.0, 1.0}; }
    EShowFillColorFlags getDefaultShowFillColor() const { return eShowFillNormal; }
    static constexpr unsigned kDefaultBackupTimer = 15;

    // ---- class registry (types: 1 document object classes, 2 tools, 4 import filters,
    // 5 export filters)
    // Registers an in-process class table as a built-in library (never unloaded): how a host or
    // a test adds classes that live in the program itself. 1 when it registered something.
    int addClassTable(APlugInClassEntry* table);
    // A new instance of the document object class of that name ("AColorItem" and
    // "AVinylColorItem" give RGB colour items), through its library. Persistent classes of the
    // core's own libraries that no table lists (attributes, ruler information) are made through
    // the class registry. Null when the class is unknown or cannot be made.
    ARoot* getDBClassInstance(const char* name) const;
    // The edit tool's class name of a document object class, or null (unknown or empty).
    const char* getDBClassEditToolName(const char* name) const;
    int isDBClassSupported(const char* name) const;
    int isToolClassSupported(const char* name) const;
    int getDBClassTableSize() const { return tableSize(kClassEntryObject); }
    const char* getDBClassNameByIndex(int index) const { return nameAt(kClassEntryObject, index); }
    int getToolClassTableSize() const { return tableSize(kClassEntryTool); }
    const char* getToolClassNameByIndex(int index) const { return nameAt(kClassEntryTool, index); }
    // The flag lists, in registry order.
    int getReferenceClassTableSize() const { return static_cast<int>(m_referenceClasses.size()); }
    const char* getReferenceClassNameByIndex(int index) const { return nameIn(m_referenceClasses, index); }
    int getFontClassTableSize() const { return static_cast<int>(m_fontClasses.size()); }
    const char* getFontClassNameByIndex(int index) const { return nameIn(m_fontClasses, index); }
    int getBrushClassTableSize() const { return static_cast<int>(m_brushClasses.size()); }
    const char* getBrushClassNameByIndex(int index) const { return nameIn(m_brushClasses, index); }
    int getColorItemClassTableSize() const { return static_cast<int>(m_colorItemClasses.size()); }
    const char* getColorItemClassNameByIndex(int index) const { return nameIn(m_colorItemClasses, index); }
    // The entry's flags and resource identifiers (0 when unknown; identifiers below 20 are none).
    unsigned getClassFlags(const char* name, unsigned type) const;
    unsigned getClassNameID(const char* name, unsigned type) const;
    unsigned getClassIconID(const char* name, unsigned type) const;
    // Fills the non-null outputs; 0 when the class is unknown.
    int getClassInfo(const char* name, unsigned type, unsigned* flags, unsigned* nameId,
                     unsigned* iconId) const;
    // The name string after its last "/" ("Object/Group" gives "Group"); 0 without identifier.
    int getClassDisplayName(const char* name, AString& out, unsigned type) const;
    // The whole name string; 0 without identifier.
    int getClassDisplayStructure(const char* name, AString& out, unsigned type) const;
    // The class flagged as default tool (the last one loaded wins), or null.
    const char* getDefaultTool() const { return m_defaultTool.IsEmpty() ? nullptr : m_defaultTool.c_str(); }
    // One new instance of every tool class (the caller owns them), sorted by caption without the
    // "&" marker, byte-wise. A tool's caption is its display name string.
    void getToolInstanceList(AObArray* out) const;
    // One new instance of every import or export filter class, in registry order.
    void getImportFilterInstanceList(AObArray* out) const;
    void getExportFilterInstanceList(AObArray* out) const;
    // The tool instances as a list (what the tool engine fills itself with).
    std::vector<ARoot*> createToolInstances() const;
    // One new instance of every class of an entry type, in registry order.
    std::vector<ARoot*> createClassInstances(unsigned type) const;
    // Maps each drag handler's identifier to the tool that `findTool` finds for its class name
    // (handlers without a tool are left out), then empties the handler list.
    void getDragHandlerTable(const std::function<void*(const char* toolClassName)>& findTool,
                             AMapPtrToPtr& out);
    // The pending drag handlers {identifier, tool class name}, newest first.
    const std::vector<std::pair<uint32_t, AString>>& getDragHandlers() const { return m_dragHandlers; }
    // The library of that index, or null.
    APlugInLib* getPlugInLib(int index) const;
    int getPlugInLibCount() const { return static_cast<int>(m_libraries.size()); }
    // The registered class item, or null.
    const AClassItem* getClassItem(const char* name, unsigned type) const
    {
        return findClassItem(name, type);
    }

    // ---- product
    static AString getAppName();
    static AString getAppVersion();
    static AString getDocSuffix();
    static AString getDocSuffixList();
    static AString getCopyRight();
    // The first line of "Patch Info.txt" in the program folder (at most 2048 characters, one
    // trailing line end removed); empty when missing.
    static AString getPatchInfo();
    // The setup's user information ("DefName", "DefCompany"); empty when missing.
    static AString getLicenseUserName();
    static AString getLicenceCompanyName();
    static unsigned getPlatform() { return 256; }
    static AString getIPName();
    // The name of the program's user.
    static AString getUserName();

    // Tags: 1 undo levels, 2 tolerance, 3 backup on/off, 4 backup timer, 5 file-save path,
    // 6 Photoshop plug-in path, 32 font path, 9 temporary path, 7 auto place, 8 constrain angle,
    // 17 snap flags (u16), 18..22 show grid, guide, substrate, ruler, path direction,
    // 31 place offset, 33 show fill colour.
    int vextoSerialize(AArchive& ar) override;

  private:
    AClassItem* findClassItem(const char* name, unsigned type) const;
    int tableSize(unsigned type) const;
    const char* nameAt(unsigned type, int index) const;
    static const char* nameIn(const std::vector<AClassItem*>& list, int index);
    int loadConfig();
    int loadEntireDir(const char* folder);
    int addLibrary(const char* path);
    int registerLibrary(std::unique_ptr<APlugInLib> lib);
    void clearConfig();

    std::vector<std::unique_ptr<APlugInLib>> m_libraries;
    std::vector<std::unique_ptr<AClassItem>> m_classTables[8];
    // Each table's items by class name (the first item of a name), for findClassItem: loads ask
    // for the class of every object they create.
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const noexcept
        {
            return std::hash<std::string_view>()(name);
        }
    };
    std::unordered_map<std::string, AClassItem*, NameHash, std::equal_to<>> m_classByName[8];
    std::vector<AClassItem*> m_referenceClasses;
    std::vector<AClassItem*> m_fontClasses;
    std::vector<AClassItem*> m_brushClasses;
    std::vector<AClassItem*> m_colorItemClasses;
    std::vector<std::unique_ptr<AClassItem>> m_editToolOverrides;
    std::vector<std::pair<uint32_t, AString>> m_dragHandlers;
    AString m_defaultTool;
    int m_pluginFolderFound = 0;
    // Folders scanned by the running load (real paths): a link back up the tree is not followed
    // again.
    std::set<std::string> m_scannedFolders;
    std::unique_ptr<ACMSManager> m_cmsManager;
    std::unique_ptr<APrintOptions> m_printOptions;
    AFilePath m_defaultFileSavePath;
    AFilePath m_defaultAdobePluginPath;
    AFilePath m_defaultTempPath;
    unsigned m_undoLevels = 50;
    unsigned m_tolerance = 3;
    double m_constrainAngle;
    int m_backupOn = 0;
    unsigned m_backupTimer = 15;
    AFilePath m_fileSavePath;
    AFilePath m_adobePluginPath;
    AFilePath m_fontPath;
    AFilePath m_tempPath;
    int m_autoPlace = 0;
    AFPoint m_placeOffset{1.0, 1.0};
    EShowFillColorFlags m_showFillColor = eShowFillNormal;
    uint16_t m_snapFlags = 2;
    int m_showGrid = 0;
    int m_showGuide = 1;
    int m_showSubstrate = 1;
    int m_showRuler = 1;
    int m_showPathDirection = 0;
};

// The measuring unit of the user's locale: 0 (inches) for U.S. measurement, 4 for metric.
int VXGetSystemUnits();
// The folder above the program's folder.
AString VXGetApplDir();
// The unit type of the active view's document (its rulers' unit), 0 without an active view.
int VXGetActiveUnitType();
class ATool;
// The tool registered as edit tool of a document object class, or null (the tool layer defines it).
ATool* VXGetEditTool(const char* className);

// The Photoshop-compatible plug-in folder: from the program registered for "Photoshop.PlugIn"
// files and its "Prefs\Photo*.ini" file, else "<start folder>\Plugins".
AFilePath vxFindAdobePluginPath();
