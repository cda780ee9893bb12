// The application configuration: the user settings with their factory defaults (stored as the
// class's preference blob) and the class registry that the plug-in loader fills: which document
// object classes, tools and filters exist and how to create them.
#pragma once

#include "tavion/model/ACMSManager.h"
#include "vxutil/AFPoint.h"
#include "vxutil/AFilePath.h"
#include "vxutil/ARoot.h"
#include "vxutil/AString.h"

#include <cstdint>
#include <memory>
#include <vector>

// How fills are shown.
enum EShowFillColorFlags : int32_t { eShowFillNormal = 0, eShowFillLayerColor = 1 };

// One registered class: its name, entry type (1 document object, 2 tool, 4 import filter,
// 5 export filter, 6 drag handler, 7 edit-tool override), flags (0x4 reference class,
// 0x8 default tool, 0x10 font, 0x20 brush, 0x80 colour item), resource identifiers, the class
// name of its edit tool and its creator.
enum EClassItemFlags : unsigned {
    CIF_REFERENCE_CLASS = 0x4, // its items live in reference tables
    CIF_DEFAULT_TOOL = 0x8,
    CIF_FONT = 0x10,
    CIF_BRUSH = 0x20,
    CIF_COLOR_ITEM = 0x80,
};

struct AClassItem {
    AString name;
    unsigned type = 1;
    unsigned flags = 0;
    unsigned nameId = 0;
    unsigned iconId = 0;
    AString editToolName;
    ARootCreator creator = nullptr;
};

class AConfig : public ARoot
{
    VX_DECLARE_CLASSNAME(AConfig)
  public:
    AConfig();
    AConfig(const AConfig&) = delete;
    AConfig& operator=(const AConfig&) = delete;
    // Stores the preference blob.
    ~AConfig() override;

    // Loads the class registry. Returns 1.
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
    unsigned getBackupTimer() const { return m_backupTimer; }
    void setBackupTimer(const unsigned& minutes) { m_backupTimer = minutes; }
    const AFilePath& getFileSavePath() const { return m_fileSavePath; }
    void setFileSavePath(const AFilePath& path) { m_fileSavePath = path; }
    const AFilePath& getVextoFontPath() const { return m_fontPath; }
    void setVextoFontPath(const AFilePath& path) { m_fontPath = path; }
    const AFilePath& getTempPath() const { return m_tempPath; }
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

    // ---- class registry
    // Adds an entry (the plug-in loader's registration).
    void addClassItem(const AClassItem& item);
    // A new instance of the document object class of that name ("AColorItem" and
    // "AVinylColorItem" give RGB colour items); null when no such class is registered.
    ARoot* getDBClassInstance(const char* name) const;
    // The edit tool's class name of a document object class, or null.
    const char* getDBClassEditToolName(const char* name) const;
    int isDBClassSupported(const char* name) const;
    int isToolClassSupported(const char* name) const;
    int getToolClassTableSize() const;
    const char* getToolClassNameByIndex(int index) const;
    int getReferenceClassTableSize() const;
    const char* getReferenceClassNameByIndex(int index) const;
    // One new instance of every registered tool class, in registry order (caller owns them).
    std::vector<ARoot*> createToolInstances() const { return createClassInstances(2); }
    // One new instance of every registered class of an entry type, in registry order.
    std::vector<ARoot*> createClassInstances(unsigned type) const;

    // ---- product
    static AString getAppName();
    static AString getAppVersion();
    // The name of the program's user.
    static AString getUserName();

    // Tags: 1 undo levels, 2 tolerance, 3 backup on/off, 4 backup timer, 5 file-save path,
    // 6 Photoshop plug-in path, 32 font path, 9 temporary path, 7 auto place, 8 constrain angle,
    // 17 snap flags (u16), 18..22 show grid, guide, substrate, ruler, path direction,
    // 31 place offset, 33 show fill colour.
    int vextoSerialize(AArchive& ar) override;

  private:
    const AClassItem* findClassItem(const char* name, unsigned type) const;

    std::vector<AClassItem> m_classes;
    std::unique_ptr<ACMSManager> m_cmsManager;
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
