#include "tavion/app/AConfig.h"

#include "tavion/app/APreferenceManager.h"
#include "vxutil/AArchive.h"
#include "win/WinRegistry.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <pwd.h>
#include <type_traits>
#include <unistd.h>

VX_IMPLEMENT_CLASSNAME(AConfig)

namespace
{
AString homeDrive()
{
    const char* drive = std::getenv("HOMEDRIVE");
    return AString(drive && *drive ? drive : "C:");
}

// The folder of Photoshop-compatible plug-ins: below the program registered for plug-in files,
// else below the standard installation folder.
AFilePath defaultAdobePluginPath()
{
    AString start("c:\\adobe\\photoshop");
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, "Photoshop.PlugIn\\DefaultIcon", 0, KEY_READ, &key) ==
        ERROR_SUCCESS) {
        char buffer[1024];
        DWORD size = sizeof buffer;
        DWORD type = 0;
        if (RegQueryValueEx(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) ==
                ERROR_SUCCESS &&
            size > 0) {
            AString value(buffer, static_cast<int>(strnlen(buffer, size)));
            int cut = value.ReverseFind('\\');
            if (cut > 0)
                start = value.Left(cut);
        }
        RegCloseKey(key);
    }
    return AFilePath(start + "\\Plugins");
}

AFilePath defaultTempPath()
{
    const char* tmp = std::getenv("TMPDIR");
    AString path(tmp && *tmp ? tmp : "/tmp");
    while (path.GetLength() > 1 && path.Right(1) == "/")
        path = path.Left(path.GetLength() - 1);
    return AFilePath(path);
}
} // namespace

AConfig::AConfig() : m_constrainAngle(std::atan(1.0))
{
    m_fileSavePath = AFilePath(homeDrive() + "\\My Documents");
    m_adobePluginPath = defaultAdobePluginPath();
    m_tempPath = defaultTempPath();
    APreferenceManager::readPrefs(this);
    m_cmsManager = std::make_unique<ACMSManager>();
    APreferenceManager::readPrefs(m_cmsManager.get());
    setenv("TMP", m_tempPath.c_str(), 1);
}

AConfig::~AConfig()
{
    APreferenceManager::writePrefs(this);
    // Only the application's own colour settings are stored, and only here.
    APreferenceManager::writePrefs(m_cmsManager.get());
}

int AConfig::onInitInstance()
{
    return 1;
}

// ---------------------------------------------------------------- class registry

void AConfig::addClassItem(const AClassItem& item)
{
    m_classes.push_back(item);
}

const AClassItem* AConfig::findClassItem(const char* name, unsigned type) const
{
    if (!name)
        return nullptr;
    for (const AClassItem& item : m_classes)
        if (item.type == type && item.name == name)
            return &item;
    return nullptr;
}

ARoot* AConfig::getDBClassInstance(const char* name) const
{
    if (!name)
        return nullptr;
    if (std::strcmp(name, "AColorItem") == 0 || std::strcmp(name, "AVinylColorItem") == 0)
        name = "ARGBColorItem";
    if (const AClassItem* item = findClassItem(name, 1))
        return item->creator ? item->creator() : nullptr;
    // The classes of the loaded libraries register themselves by name.
    return AClassRegistry::create(name);
}

const char* AConfig::getDBClassEditToolName(const char* name) const
{
    const AClassItem* item = findClassItem(name, 1);
    if (!item || item->editToolName.IsEmpty())
        return nullptr;
    return item->editToolName.c_str();
}

int AConfig::isDBClassSupported(const char* name) const
{
    return findClassItem(name, 1) || (name && AClassRegistry::isRegistered(name)) ? 1 : 0;
}

int AConfig::isToolClassSupported(const char* name) const
{
    return findClassItem(name, 2) ? 1 : 0;
}

int AConfig::getToolClassTableSize() const
{
    int n = 0;
    for (const AClassItem& item : m_classes)
        n += item.type == 2;
    return n;
}

const char* AConfig::getToolClassNameByIndex(int index) const
{
    for (const AClassItem& item : m_classes)
        if (item.type == 2 && index-- == 0)
            return item.name.c_str();
    return nullptr;
}

int AConfig::getReferenceClassTableSize() const
{
    int n = 0;
    for (const AClassItem& item : m_classes)
        n += (item.flags & CIF_REFERENCE_CLASS) != 0;
    return n;
}

const char* AConfig::getReferenceClassNameByIndex(int index) const
{
    if (index < 0)
        return nullptr;
    for (const AClassItem& item : m_classes)
        if ((item.flags & CIF_REFERENCE_CLASS) && index-- == 0)
            return item.name.c_str();
    return nullptr;
}

std::vector<ARoot*> AConfig::createClassInstances(unsigned type) const
{
    std::vector<ARoot*> instances;
    for (const AClassItem& item : m_classes)
        if (item.type == type && item.creator)
            if (ARoot* instance = item.creator())
                instances.push_back(instance);
    return instances;
}

// ---------------------------------------------------------------- product

AString AConfig::getAppName()
{
    return AString("Tavion");
}

AString AConfig::getAppVersion()
{
    return AString("1.0");
}

AString AConfig::getUserName()
{
    if (const passwd* pw = getpwuid(getuid()))
        if (pw->pw_name)
            return AString(pw->pw_name);
    const char* user = std::getenv("USER");
    return AString(user ? user : "");
}

int VXGetSystemUnits()
{
    // The measurement system of the user's locale: 1 metric, 2 U.S.
    locale_t loc = newlocale(LC_MEASUREMENT_MASK, "", static_cast<locale_t>(0));
    if (!loc)
        return 0;
    const char* value = nl_langinfo_l(_NL_MEASUREMENT_MEASUREMENT, loc);
    const int system = value ? static_cast<unsigned char>(value[0]) : 2;
    freelocale(loc);
    return system == 1 ? 4 : 0;
}

// ---------------------------------------------------------------- preference blob

int AConfig::vextoSerialize(AArchive& ar)
{
    ar.TagStart();
    int ok = ARoot::vextoSerialize(ar.Tag(0));
    uint32_t u = 0;
    auto io32 = [&](uint8_t tag, auto& field) {
        if (ar.IsStoring()) {
            ar.Tag(tag) << static_cast<uint32_t>(field);
        } else if (ar.GetTag(tag)) {
            ar.Tag(tag) >> u;
            field = static_cast<std::remove_reference_t<decltype(field)>>(u);
        }
    };
    auto ioPath = [&](uint8_t tag, AFilePath& path) {
        if (ar.IsStoring())
            ar.Tag(tag) << path;
        else
            ar.Tag(tag) >> path;
    };
    io32(1, m_undoLevels);
    io32(2, m_tolerance);
    io32(3, m_backupOn);
    io32(4, m_backupTimer);
    ioPath(5, m_fileSavePath);
    ioPath(6, m_adobePluginPath);
    ioPath(32, m_fontPath);
    ioPath(9, m_tempPath);
    io32(7, m_autoPlace);
    if (ar.IsStoring()) {
        ar.Tag(8) << m_constrainAngle;
        ar.Tag(17) << m_snapFlags;
    } else {
        ar.Tag(8) >> m_constrainAngle;
        ar.Tag(17) >> m_snapFlags;
    }
    io32(18, m_showGrid);
    io32(19, m_showGuide);
    io32(20, m_showSubstrate);
    io32(21, m_showRuler);
    io32(22, m_showPathDirection);
    if (ar.IsStoring())
        ar.Tag(31) << m_placeOffset.x << m_placeOffset.y;
    else if (ar.GetTag(31))
        ar.Tag(31) >> m_placeOffset.x >> m_placeOffset.y;
    io32(33, m_showFillColor);
    ar.TagEnd();
    return ok;
}
