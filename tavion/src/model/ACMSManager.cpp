/*
 * Keeps the colour-management settings, saves and loads them as tagged values, and scans the
 * profile folders for the lists a user picks from. The constructor derives the default folders
 * from the program's own, and saving compares with a freshly built instance to decide which
 * folders to write. UpdateACMSInformation fills the lists through listProfiles and listFolders.
 * One process-wide count moves on as settings change, so that results kept from earlier settings
 * can be recognised as out of date.
 */
#include "tavion/model/ACMSManager.h"

#include "color/Orbecka.h"
#include "tavion/model/AShellServices.h"
#include "vxutil/AArchive.h"

#include <atomic>
#include <dirent.h>
#include <sys/stat.h>
#include <type_traits>

VX_IMPLEMENT_PERSISTENT(ACMSManager)

namespace
{

// The order follows ERenderingIntent from 0 to 4, so a position in the intent lists equals the
// intent's value.
const char* const kIntentNames[] = {"Perceptual", "Relative Colorimetric", "Saturation",
                                    "Absolute Colorimetric", "Spot Color"};

// folder joined with a sub-folder, ending with a separator so that names join onto it.
AFilePath subFolder(const AFilePath& folder, const char* name)
{
    AFilePath path(folder);
    path.Append(name);
    path += "/";
    return path;
}

enum class EntryKind { file, folder };

// The entries of a folder of one kind, in directory order (none when the folder is missing).
AStringArray folderEntries(const AFilePath& folder, EntryKind kind)
{
    AStringArray names;
    const std::string host = folder.hostPath();
    DIR* dir = ::opendir(host.c_str());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st;
        // stat follows symbolic links, so a link to a file counts as a file and a broken link is
        // skipped. The separator is added only when missing: "/p/RGB" and "/p/RGB/" both lead to
        // "/p/RGB/a.icm".
        if (::stat((host + (host.empty() || host.back() == '/' ? "" : "/") + name).c_str(), &st) != 0)
            continue;
        if (kind == EntryKind::file ? S_ISREG(st.st_mode) : S_ISDIR(st.st_mode))
            names.Add(AString(name));
    }
    ::closedir(dir);
    return names;
}

} // namespace

namespace
{
// One counter serves all instances: it tells that some settings changed, not whose. Being atomic,
// it can be read without a lock.
std::atomic<uint64_t> g_changeCount{0};
} // namespace

uint64_t ACMSManager::changeCount()
{
    return g_changeCount.load(std::memory_order_acquire);
}

void ACMSManager::changed()
{
    // The release half pairs with the acquire load in changeCount: a thread that sees the new
    // count also sees what was written before this call.
    g_changeCount.fetch_add(1, std::memory_order_acq_rel);
}

ACMSManager::ACMSManager()
{
    // Must be set first, because the three colour folders are built below it, as in
    // ICCProfile/RGB/. The monitor and printer then start out with the RGB and CMYK folders.
    m_defaultColorProfileFolder = subFolder(AFilePath::GetExecutableDir(), "ICCProfile");
    m_rgbProfileFolder = subFolder(m_defaultColorProfileFolder, "RGB");
    m_cmykProfileFolder = subFolder(m_defaultColorProfileFolder, "CMYK");
    m_grayscaleProfileFolder = subFolder(m_defaultColorProfileFolder, "Gray");
    m_monitorProfileFolder = m_rgbProfileFolder;
    m_printerProfileFolder = m_cmykProfileFolder;
    m_monitorProfile = "ITU-R_BT.709D65Gamma2.2sRGB.icm";
    m_compositePrinterProfile = "High end Swop.icm";
    m_rgbProfile = "ITU-R_BT.709D65Gamma2.2sRGB.icm";
    m_cmykProfile = "High end Swop.icm";
    m_grayscaleProfile = "DefGray.icm";
}

ACMSManager::~ACMSManager() = default;

int ACMSManager::deepCopy(const ARoot& src)
{
    // The member-wise assignment below also copies the built lists, and assigning m_changeMark
    // moves the count on, so changed needs no call here.
    const auto* other = dynamic_cast<const ACMSManager*>(&src);
    if (!other)
        return 0;
    *this = *other;
    return 1;
}

int ACMSManager::vextoSerialize(AArchive& ar)
{
    // Reading may change any setting.
    if (!ar.IsStoring())
        changed();
    ar.TagStart();
    // A failed root block still closes the tag block, so that TagStart and TagEnd stay paired.
    if (!ARoot::vextoSerialize(ar.Tag(0))) {
        ar.TagEnd();
        return 0;
    }
    if (ar.IsStoring()) {
        ar.Tag(2) << m_monitorProfile;
        ar.Tag(3) << m_printerProfileFolder;
        ar.Tag(4) << m_compositePrinterProfile;
        ar.Tag(6) << uint32_t(m_colorManagementOnOff);
        ar.Tag(7) << uint32_t(m_displaySimulatedPrinterColor);
        ar.Tag(10) << uint32_t(m_simulationPreservesWhitePoint);
        ar.Tag(11) << m_rgbProfile;
        ar.Tag(12) << m_cmykProfile;
        ar.Tag(13) << m_grayscaleProfile;
        ar.Tag(14) << uint32_t(m_renderingIntentVector);
        ar.Tag(15) << uint32_t(m_renderingIntentImage);
        ar.Tag(16) << m_separationsPrinterProfile;
        ar.Tag(17) << uint32_t(m_simulateWhichPrinter);
        ar.Tag(18) << uint32_t(m_compositeSimulatesSeparations);
        // The folders that hold their defaults are not written, so that settings stay valid when
        // the program moves.
        const ACMSManager defaults;
        // Entry i is compared with entry i of defaultFolders, so both arrays must keep the same
        // order and length. The printer folder is not among them: tag 3 is written whatever its
        // value. Building the defaults instance also moves the change count on.
        const std::pair<uint8_t, const AFilePath*> folders[] = {{19, &m_defaultColorProfileFolder},
                                                                {20, &m_monitorProfileFolder},
                                                                {21, &m_rgbProfileFolder},
                                                                {22, &m_cmykProfileFolder},
                                                                {23, &m_grayscaleProfileFolder}};
        const AFilePath* defaultFolders[] = {
            &defaults.m_defaultColorProfileFolder, &defaults.m_monitorProfileFolder,
            &defaults.m_rgbProfileFolder, &defaults.m_cmykProfileFolder, &defaults.m_grayscaleProfileFolder};
        for (int i = 0; i < 5; ++i)
            if (*folders[i].second != *defaultFolders[i])
                ar.Tag(folders[i].first) << *folders[i].second;
    } else {
        // An absent tag leaves the field alone. The value goes back through int32_t so that
        // negatives survive: an intent of -1 is stored as 4294967295 and read back as -1.
        auto readU32 = [&ar](uint8_t tag, auto& field) {
            if (!ar.GetTag(tag))
                return;
            uint32_t value = static_cast<uint32_t>(field);
            ar.Tag(tag) >> value;
            field = static_cast<std::remove_reference_t<decltype(field)>>(static_cast<int32_t>(value));
        };
        ar.Tag(2) >> m_monitorProfile;
        ar.Tag(3) >> m_printerProfileFolder;
        ar.Tag(4) >> m_compositePrinterProfile;
        readU32(6, m_colorManagementOnOff);
        readU32(7, m_displaySimulatedPrinterColor);
        readU32(10, m_simulationPreservesWhitePoint);
        ar.Tag(11) >> m_rgbProfile;
        ar.Tag(12) >> m_cmykProfile;
        ar.Tag(13) >> m_grayscaleProfile;
        readU32(14, m_renderingIntentVector);
        readU32(15, m_renderingIntentImage);
        ar.Tag(16) >> m_separationsPrinterProfile;
        readU32(17, m_simulateWhichPrinter);
        readU32(18, m_compositeSimulatesSeparations);
        ar.Tag(19) >> m_defaultColorProfileFolder;
        ar.Tag(20) >> m_monitorProfileFolder;
        ar.Tag(21) >> m_rgbProfileFolder;
        ar.Tag(22) >> m_cmykProfileFolder;
        ar.Tag(23) >> m_grayscaleProfileFolder;
    }
    ar.TagEnd();
    // Moves the count a second time: a result kept while the fields were still being read carries
    // the earlier count and now counts as out of date too.
    if (!ar.IsStoring())
        changed();
    return 1;
}

void ACMSManager::listProfiles(const AFilePath& folder, int profileType, AStringArray& names,
                               AStringArray& descriptions)
{
    names.RemoveAll();
    descriptions.RemoveAll();
    const AStringArray files = folderEntries(folder, EntryKind::file);
    for (int i = 0; i < files.GetSize(); ++i) {
        AFilePath path(folder);
        path.Append(files[i].c_str());
        // A rejected file is skipped before either list grows, which keeps names and descriptions
        // in step.
        if (!ValidateProfileType(path, profileType))
            continue;
        names.Add(files[i]);
        descriptions.Add(getProfileInfo(path, files[i]));
    }
}

void ACMSManager::listFolders()
{
    AStringArray& folders = m_lists[2];
    folders.RemoveAll();
    const AStringArray entries = folderEntries(m_defaultColorProfileFolder, EntryKind::folder);
    for (int i = 0; i < entries.GetSize(); ++i) {
        const AString& name = entries[i];
        // The standard three are left out: with RGB, CMYK, Gray and Press present, the list holds
        // just Press.
        if (name == "RGB" || name == "CMYK" || name == "Gray")
            continue;
        folders.Add(name);
    }
}

void ACMSManager::UpdateACMSInformation(EProfileListType type)
{
    // The active document's folders, else this manager's own.
    AShellServices& shell = AShellServices::get();
    const ADocument* activeDocument = shell.getActiveDocument();
    // Only the monitor and printer lists can use the document's folders; the others read this
    // manager's. The results land in this manager's lists either way.
    const ACMSManager* documentSettings = activeDocument ? shell.getColorSettings(activeDocument) : nullptr;
    const bool all = type == eAllLists;
    if (all || type == eMonitorProfiles)
        listProfiles(documentSettings ? documentSettings->getMonitorProfileFolder() : m_monitorProfileFolder,
                     eICCMonitor, m_lists[0], m_lists[1]);
    if (all || type == eProfileFolders)
        listFolders();
    if (all || type == ePrinterProfiles)
        listProfiles(documentSettings ? documentSettings->getPrinterProfileFolder() : m_printerProfileFolder,
                     eICCPrinter, m_lists[3], m_lists[4]);
    if (all || type == eRGBProfiles)
        listProfiles(m_rgbProfileFolder, eICCRGBInput, m_lists[5], m_lists[6]);
    if (all || type == eCMYKProfiles)
        listProfiles(m_cmykProfileFolder, eICCCMYKInput, m_lists[7], m_lists[8]);
    if (all || type == eGrayscaleProfiles)
        listProfiles(m_grayscaleProfileFolder, eICCGrayscale, m_lists[9], m_lists[10]);
    // Runs for every list type, and clears first so that repeated calls do not pile up names.
    // eRIDefault (-1) has no entry.
    for (AStringArray* intents : {&m_lists[11], &m_lists[12]}) {
        intents->RemoveAll();
        for (const char* name : kIntentNames)
            intents->Add(AString(name));
    }
}
