// The colour settings: defaults, the stored block, who stores it, and the profile lists.
#include "support/ColorHost.h"
#include "tavion/app/APreferenceManager.h"
#include "vxutil/AArchive.h"
#include "vxutil/AMemFile.h"

#include <fstream>

namespace
{

// Checks the colour settings from their factory values through storing and reloading to the lists
// built from profile folders. The helpers store and load pass a settings object through an
// in-memory archive, which tests the block format without the registry; storedBlock reads what the
// application really saved there. Tests of persistence change appSettings(), destroy the
// application and start it again, since saving happens at its end. The last test works on real
// folders and rebuilds the lists by explicit calls.
std::vector<uint8_t> store(ACMSManager& settings)
{
    AMemFile file;
    {
        AArchive ar(&file, AArchive::store);
        EXPECT_EQ(settings.vextoSerialize(ar), 1);
        // The archive is flushed and leaves scope before Detach takes the bytes, so the vector
        // holds the whole block.
        ar.Flush();
    }
    std::vector<uint8_t> bytes = file.Detach();
    return bytes;
}

void load(ACMSManager& settings, const std::vector<uint8_t>& bytes)
{
    AMemFile file(bytes.data(), bytes.size());
    AArchive ar(&file, AArchive::load);
    EXPECT_EQ(settings.vextoSerialize(ar), 1);
}

// The stored block of the application's settings, or nothing.
std::vector<uint8_t> storedBlock(AApplication& app)
{
    HKEY root = app.GetAppRegistryKey();
    HKEY section = GLGetSectionKey(root, "Preferences");
    // The root key is needed only to reach the section, so it is closed at once; the section key
    // is closed after the read.
    GLCloseKey(root);
    BYTE* data = nullptr;
    UINT size = 0;
    std::vector<uint8_t> bytes;
    // If there is no such value, bytes stays empty, which is how the tests recognise that nothing
    // is stored.
    if (GLGetProfileBinary(section, "ACMSManager", &data, &size))
        bytes.assign(data, data + size);
    // The bytes have been copied by now. When nothing was read, data is still null and free does
    // nothing.
    std::free(data);
    GLCloseKey(section);
    return bytes;
}

class Settings : public ColorHost
{
};

TEST_F(Settings, FactoryDefaults)
{
    // A directly constructed object shows the constructor's own values, apart from anything the
    // application has loaded.
    const ACMSManager fresh;
    const std::string base = AFilePath::GetExecutableDir().str() + "ICCProfile/";
    EXPECT_EQ(fresh.getDefaultColorProfileFolder().str(), base);
    EXPECT_EQ(fresh.getRGBProfileFolder().str(), base + "RGB/");
    EXPECT_EQ(fresh.getCMYKProfileFolder().str(), base + "CMYK/");
    EXPECT_EQ(fresh.getGrayscaleProfileFolder().str(), base + "Gray/");
    // Monitor and printer have no default folders of their own: they start out equal to the RGB
    // and CMYK ones.
    EXPECT_EQ(fresh.getMonitorProfileFolder(), fresh.getRGBProfileFolder());
    EXPECT_EQ(fresh.getPrinterProfileFolder(), fresh.getCMYKProfileFolder());
    EXPECT_EQ(fresh.getMonitorProfile(), fresh.getRGBProfile());
    EXPECT_EQ(fresh.getMonitorProfile(), AString("ITU-R_BT.709D65Gamma2.2sRGB.icm"));
    EXPECT_EQ(fresh.getCompositePrinterProfile(), fresh.getCMYKProfile());
    EXPECT_EQ(fresh.getCompositePrinterProfile(), AString("High end Swop.icm"));
    EXPECT_EQ(fresh.getGrayscaleProfile(), AString("DefGray.icm"));
    EXPECT_TRUE(fresh.getSeparationsPrinterProfile().IsEmpty());
    EXPECT_EQ(fresh.getRenderingIntentVector(), eRISpotColor);
    EXPECT_EQ(fresh.getRenderingIntentImage(), eRIPerceptual);
    // An OR of the five values is 0 only if each one is 0, so a single check covers them all.
    EXPECT_EQ(fresh.getColorManagementOnOff() | fresh.getDisplaySimulatedPrinterColor() |
                  fresh.getSimulateWhichPrinter() | fresh.getCompositeSimulatesSeparations() |
                  fresh.getSimulationPreservesWhitePoint(),
              0);
    // The profiles the defaults name are installed where the defaults point.
    EXPECT_TRUE(AFilePath(fresh.getRGBProfileFolder() + fresh.getRGBProfile()).exists());
    EXPECT_TRUE(AFilePath(fresh.getCMYKProfileFolder() + fresh.getCMYKProfile()).exists());
    EXPECT_TRUE(AFilePath(fresh.getGrayscaleProfileFolder() + fresh.getGrayscaleProfile()).exists());
}

// Each value set here differs from its factory default, so a setting lost on the way through the
// block would come back as the default and fail its check.
TEST_F(Settings, BlockRoundTripsEverySetting)
{
    ACMSManager a;
    const int32_t one = 1, two = 2;
    const ERenderingIntent saturation = eRISaturation, absolute = eRIAbsoluteColorimetric;
    a.setMonitorProfile("mon.icc");
    a.setCompositePrinterProfile("comp.icc");
    a.setSeparationsPrinterProfile("sep.icc");
    a.setRGBProfile("rgb.icc");
    a.setCMYKProfile("cmyk.icc");
    a.setGrayscaleProfile("gray.icc");
    a.setMonitorProfileFolder(AFilePath("/monitors/"));
    a.setPrinterProfileFolder(AFilePath("/printers/"));
    a.setColorManagementOnOff(&one);
    a.setDisplaySimulatedPrinterColor(&one);
    // The value 2 sets this number apart from the flags stored as 1, so a mix-up between them or a
    // reduction to on/off would be noticed.
    a.setSimulateWhichPrinter(&two);
    a.setCompositeSimulatesSeparations(&one);
    a.setSimulationPreservesWhitePoint(&one);
    a.setRenderingIntentVector(&saturation);
    a.setRenderingIntentImage(&absolute);
    // A null pointer must leave the 1 set above in place; the check on b after the round trip
    // confirms it.
    a.setColorManagementOnOff(nullptr); // ignored

    // b starts from the defaults, so whatever it shows of a's values can only have come through
    // the block.
    ACMSManager b;
    load(b, store(a));
    EXPECT_EQ(b.getMonitorProfile(), AString("mon.icc"));
    EXPECT_EQ(b.getCompositePrinterProfile(), AString("comp.icc"));
    EXPECT_EQ(b.getSeparationsPrinterProfile(), AString("sep.icc"));
    EXPECT_EQ(b.getRGBProfile(), AString("rgb.icc"));
    EXPECT_EQ(b.getCMYKProfile(), AString("cmyk.icc"));
    EXPECT_EQ(b.getGrayscaleProfile(), AString("gray.icc"));
    EXPECT_EQ(b.getMonitorProfileFolder(), AFilePath("/monitors/"));
    EXPECT_EQ(b.getPrinterProfileFolder(), AFilePath("/printers/"));
    EXPECT_EQ(b.getColorManagementOnOff(), 1);
    EXPECT_EQ(b.getDisplaySimulatedPrinterColor(), 1);
    EXPECT_EQ(b.getSimulateWhichPrinter(), 2);
    EXPECT_EQ(b.getCompositeSimulatesSeparations(), 1);
    EXPECT_EQ(b.getSimulationPreservesWhitePoint(), 1);
    EXPECT_EQ(b.getRenderingIntentVector(), eRISaturation);
    EXPECT_EQ(b.getRenderingIntentImage(), eRIAbsoluteColorimetric);
}

TEST_F(Settings, AbsentTagsKeepTheCurrentValues)
{
    // An older block: the base block and the monitor profile only.
    AMemFile file;
    {
        AArchive ar(&file, AArchive::store);
        // Builds the block by hand in the form vextoSerialize reads: the base class under tag 0,
        // the monitor profile under tag 2, all between TagStart and TagEnd. Other tags are left
        // out on purpose.
        ar.TagStart();
        ARoot root;
        root.vextoSerialize(ar.Tag(0));
        ar.Tag(2) << AString("old monitor.icc");
        ar.TagEnd();
        ar.Flush();
    }
    std::vector<uint8_t> bytes = file.Detach();
    ACMSManager settings;
    const ERenderingIntent relative = eRIRelativeColorimetric;
    const int32_t three = 3;
    // These three values are moved off their defaults before loading. A load that reset absent
    // tags to the defaults would pass for untouched settings but fail for these.
    settings.setRenderingIntentVector(&relative);
    settings.setSimulateWhichPrinter(&three);
    settings.setSeparationsPrinterProfile("kept.icc");
    load(settings, bytes);
    EXPECT_EQ(settings.getMonitorProfile(), AString("old monitor.icc"));
    EXPECT_EQ(settings.getRenderingIntentVector(), eRIRelativeColorimetric);
    // The image intent was never changed, so here the current value is simply the default.
    EXPECT_EQ(settings.getRenderingIntentImage(), eRIPerceptual);
    EXPECT_EQ(settings.getSimulateWhichPrinter(), 3);
    EXPECT_EQ(settings.getSeparationsPrinterProfile(), AString("kept.icc"));
    EXPECT_EQ(settings.getRGBProfile(), AString("ITU-R_BT.709D65Gamma2.2sRGB.icm"));
}

TEST_F(Settings, OnlyTheApplicationStoresItsSettings)
{
    // Establishes that the section starts empty; without this the later emptiness checks would
    // prove nothing.
    EXPECT_TRUE(storedBlock(*app).empty());
    const int32_t on = 1;
    {
        // Temporary, copied and document instances change nothing stored.
        ACMSManager temporary;
        // Each instance in this block gets a change, so there would be something to save. The
        // temporary and the copy are destroyed at the closing brace, before the store is checked
        // again.
        temporary.setColorManagementOnOff(&on);
        ACMSManager copy(appSettings());
        copy.setCMYKProfile("copy.icc");
        openDocument().setRGBProfile("document.icc");
        closeDocument();
    }
    EXPECT_TRUE(storedBlock(*app).empty());

    // The application's own settings are stored when it ends, and only then.
    appSettings().setColorManagementOnOff(&on);
    // The setter alone writes nothing; the value reaches the store only when the application is
    // destroyed below.
    EXPECT_TRUE(storedBlock(*app).empty());
    // The old application has to be gone before the new one starts, because its end writes the
    // block that the new one reads.
    app.reset();
    startApp();
    EXPECT_FALSE(storedBlock(*app).empty());
    EXPECT_EQ(appSettings().getColorManagementOnOff(), 1);
    // The names given to the copy and to the document must not have leaked into the application's
    // settings, so both profiles still have their defaults.
    EXPECT_EQ(appSettings().getCMYKProfile(), AString("High end Swop.icm"));
    EXPECT_EQ(appSettings().getRGBProfile(), AString("ITU-R_BT.709D65Gamma2.2sRGB.icm"));
}

TEST_F(Settings, SettingsSurviveARestart)
{
    const int32_t on = 1, which = 1;
    appSettings().setColorManagementOnOff(&on);
    appSettings().setSeparationsPrinterProfile("separations.icc");
    appSettings().setSimulateWhichPrinter(&which);
    appSettings().setCompositeSimulatesSeparations(&on);
    appSettings().setMonitorProfileFolder(AFilePath(folder("monitors/")));
    const ERenderingIntent saturation = eRISaturation;
    appSettings().setRenderingIntentImage(&saturation);
    // Everything checked below has to pass through the registry, as the object that was changed
    // ends with this application.
    app.reset();
    startApp();
    EXPECT_EQ(appSettings().getColorManagementOnOff(), 1);
    EXPECT_EQ(appSettings().getSeparationsPrinterProfile(), AString("separations.icc"));
    EXPECT_EQ(appSettings().getSimulateWhichPrinter(), 1);
    EXPECT_EQ(appSettings().getCompositeSimulatesSeparations(), 1);
    EXPECT_EQ(appSettings().getMonitorProfileFolder().str(), folder("monitors/"));
    EXPECT_EQ(appSettings().getRenderingIntentImage(), eRISaturation);
    // Folders left at their defaults follow the program folder.
    EXPECT_EQ(appSettings().getRGBProfileFolder(), ACMSManager().getRGBProfileFolder());
}

TEST_F(Settings, AnUnreadableStoredBlockIsDroppedAndDefaultsStay)
{
    HKEY root = app->GetAppRegistryKey();
    HKEY section = GLGetSectionKey(root, "Preferences");
    GLCloseKey(root);
    const BYTE junk[] = {0xFF, 0xFF, 0xFF, 0x7F, 2, 9, 9};
    // The write itself must succeed, otherwise the read below would fail merely because nothing
    // was there.
    ASSERT_EQ(GLWriteProfileBinary(section, "ACMSManager", junk, sizeof junk), 1);
    GLCloseKey(section);
    ACMSManager settings;
    // readPrefs reports 0 for a block it cannot read, and settings keeps the values it was
    // constructed with.
    EXPECT_EQ(APreferenceManager::readPrefs(&settings), 0);
    EXPECT_EQ(settings.getRGBProfile(), AString("ITU-R_BT.709D65Gamma2.2sRGB.icm"));
    // Reading has a side effect here: the bad block is removed from the store, so it is not met
    // again at the next start.
    EXPECT_TRUE(storedBlock(*app).empty());
}

TEST_F(Settings, ProfileListsFromTheFolders)
{
    ACMSManager& settings = appSettings();
    // A file that is no profile is skipped; sub-folders other than the three kinds are listed,
    // compared exactly.
    const std::string extra = folder("extra");
    // This folder lies beside ICCProfile, not inside it, so it supplies monitor profiles without
    // appearing in the folder list.
    std::filesystem::create_directories(extra);
    std::ofstream(extra + "/notes.txt") << "not a profile";
    std::filesystem::copy_file(folder("ICCProfile/RGB/ITU-R_BT.709D65Gamma2.2sRGB.icm"),
                               extra + "/screen.icm");
    // Differs from the standard RGB folder only in case and must still be listed, which needs a
    // file system that tells the two names apart.
    std::filesystem::create_directories(folder("ICCProfile/rgb"));
    settings.setMonitorProfileFolder(AFilePath(extra + "/"));
    settings.UpdateACMSInformation(ACMSManager::eAllLists);
    EXPECT_EQ(settings.getMonitorProfileList().items(), std::vector<AString>{AString("screen.icm")});
    // Descriptions are not file names: screen.icm is a renamed copy, yet it shows the description
    // of the original profile.
    EXPECT_EQ(settings.getMonitorProfileDescriptions().items(),
              std::vector<AString>{AString("ITU-R BT.709 D65 Gamma 2.2 sRGB")});
    EXPECT_EQ(settings.getRGBProfileList().items(),
              std::vector<AString>{AString("ITU-R_BT.709D65Gamma2.2sRGB.icm")});
    EXPECT_EQ(settings.getCMYKProfileList().items(), std::vector<AString>{AString("High end Swop.icm")});
    EXPECT_EQ(settings.getCMYKProfileDescriptions().items(), std::vector<AString>{AString("High end SWOP")});
    // The printer folder was left at its default, the CMYK folder, so both lists hold the same
    // file.
    EXPECT_EQ(settings.getPrinterProfileList().items(), std::vector<AString>{AString("High end Swop.icm")});
    EXPECT_EQ(settings.getGrayscaleProfileList().items(), std::vector<AString>{AString("DefGray.icm")});
    // The printer driver's own profile folder is there too (made with the default profiles); the
    // list follows the folder's order.
    std::vector<AString> folders = settings.getProfileFolderList().items();
    // Directory order is not fixed, so a copy is sorted before comparing.
    std::sort(folders.begin(), folders.end(),
              [](const AString& a, const AString& b) { return a.str() < b.str(); });
    EXPECT_EQ(folders, (std::vector<AString>{AString("PwgPrinter"), AString("rgb")}));
    const std::vector<AString> intents = {AString("Perceptual"), AString("Relative Colorimetric"),
                                          AString("Saturation"), AString("Absolute Colorimetric"),
                                          AString("Spot Color")};
    EXPECT_EQ(settings.getVectorIntentList().items(), intents);
    EXPECT_EQ(settings.getImageIntentList().items(), intents);

    // Rebuilding the folder list leaves the profile lists as they were; a missing folder gives
    // an empty list.
    std::filesystem::remove(extra + "/screen.icm");
    settings.UpdateACMSInformation(ACMSManager::eProfileFolders);
    // screen.icm is already deleted, but the count stays 1 because only the folder list was
    // rebuilt. The next call rebuilds the monitor list and finds just notes.txt, which gives 0.
    EXPECT_EQ(settings.getMonitorProfileList().GetSize(), 1);
    settings.UpdateACMSInformation(ACMSManager::eMonitorProfiles);
    EXPECT_EQ(settings.getMonitorProfileList().GetSize(), 0);
    settings.setPrinterProfileFolder(AFilePath(folder("nowhere/")));
    settings.UpdateACMSInformation(ACMSManager::ePrinterProfiles);
    EXPECT_EQ(settings.getPrinterProfileList().GetSize(), 0);
    std::filesystem::remove_all(folder("ICCProfile/rgb"));

    // With a document active, its monitor folder is listed.
    settings.setMonitorProfileFolder(AFilePath(folder("nowhere/")));
    // The application's own monitor folder does not exist at this point, so the single entry found
    // below can only come from the document's folder.
    openDocument().setMonitorProfileFolder(AFilePath(folder("ICCProfile/RGB/")));
    settings.UpdateACMSInformation(ACMSManager::eMonitorProfiles);
    EXPECT_EQ(settings.getMonitorProfileList().GetSize(), 1);
}

} // namespace
