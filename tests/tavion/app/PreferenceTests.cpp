// Preferences: tagged blobs in binary registry values, the registry helpers and the
// configuration's stored settings.
#include "tavion/app/AApplication.h"
#include "tavion/app/AConfig.h"
#include "tavion/app/APreferenceManager.h"
#include "tavion/app/APrintOptions.h"
#include "vxutil/AArchive.h"
#include "vxutil/AMemFile.h"
#include "win/WinRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace
{

// A preference holder with two tagged values.
class Settings : public ARoot
{
    // The class name is also the name of the registry value: "Settings" without a suffix,
    // "Settings#1" with the suffix "1".
    VX_DECLARE_CLASSNAME(Settings)
  public:
    int32_t width = 1;
    AString label = "default";
    // Both directions must use the same tag for the same member. When no blob is read, the members
    // keep the defaults from their declarations, which the tests use to see that nothing was
    // loaded.
    int vextoSerialize(AArchive& ar) override
    {
        ar.TagStart();
        if (ar.IsStoring()) {
            ar.Tag(1) << width;
            ar.Tag(2) << label;
        } else {
            ar.Tag(1) >> width;
            ar.Tag(2) >> label;
        }
        ar.TagEnd();
        return 1;
    }
};
VX_IMPLEMENT_CLASSNAME(Settings)

// A holder whose serialisation fails with an exception that is not the archive's own.
class Faulty : public Settings
{
  public:
    // The throw comes after TagStart, so TagEnd is never reached. The preference manager has to
    // close the half-written item while the exception passes through it.
    int vextoSerialize(AArchive& ar) override
    {
        ar.TagStart();
        throw std::runtime_error("not an archive error");
    }
};

class Preferences : public ::testing::Test
{
  public:
    // The memory hive comes first, so that the tests do not touch the user's registry. Key and
    // profile name must be set before the manager starts, because its section lies below them, at
    // Software\\Maker\\Tavion\\Preferences.
    void SetUp() override
    {
        ARegistry::useMemoryHive();
        app = std::make_unique<AApplication>();
        app->setRegistryKey("Maker");
        app->setProfileName("Tavion");
        APreferenceManager::initialize();
    }
    // The reverse of SetUp: the manager closes while the application it took its section from
    // still exists.
    void TearDown() override
    {
        APreferenceManager::cleanup();
        app.reset();
    }
    // Only the root key is closed here. The returned section key belongs to the caller, who must
    // close it with GLCloseKey.
    HKEY section()
    {
        HKEY root = app->GetAppRegistryKey();
        HKEY s = GLGetSectionKey(root, "Preferences");
        GLCloseKey(root);
        return s;
    }
    std::unique_ptr<AApplication> app;
};

} // namespace

// With an empty hive the read returns 0 and leaves the holder as it was. The section is then
// opened through the plain registry call, which does not create keys, so success proves that it
// already exists.
TEST_F(Preferences, FirstStartReadsNothingAndCreatesTheSection)
{
    Settings s;
    EXPECT_EQ(APreferenceManager::readPrefs(&s), 0);
    EXPECT_EQ(s.width, 1);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Maker\\Tavion\\Preferences", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST_F(Preferences, RoundTripAndSuffixes)
{
    Settings a, b;
    a.width = 7;
    a.label = "seven";
    b.width = 9;
    APreferenceManager::writePrefs(&a, "1");
    APreferenceManager::writePrefs(&b, "2");
    Settings ra, rb;
    EXPECT_EQ(APreferenceManager::readPrefs(&ra, "1"), 1);
    EXPECT_EQ(APreferenceManager::readPrefs(&rb, "2"), 1);
    EXPECT_EQ(ra.width, 7);
    EXPECT_EQ(ra.label, AString("seven"));
    EXPECT_EQ(rb.width, 9);
    // The values are the binary blobs under "Settings#1" and "Settings#2".
    HKEY s = section();
    BYTE* data = nullptr;
    UINT size = 0;
    EXPECT_EQ(GLGetProfileBinary(s, "Settings#1", &data, &size), 1);
    EXPECT_GT(size, 0u);
    // The helper allocates the buffer and the caller frees it. The pointer still has its old value
    // when the next call fails, so the null and zero checks show that a failed read resets both
    // outputs.
    std::free(data);
    EXPECT_EQ(GLGetProfileBinary(s, "Settings", &data, &size), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    GLCloseKey(s);
}

// The bytes are not a readable blob. The first read must return 0, keep the holder's default and
// delete the value, so that the same damage is not met again at the next start.
TEST_F(Preferences, CorruptedBlobIsDroppedAfterOneRead)
{
    HKEY s = section();
    const BYTE junk[] = {0xFF, 0xFF, 0xFF, 0x7F, 1, 2};
    ASSERT_EQ(GLWriteProfileBinary(s, "Settings", junk, sizeof junk), 1);
    GLCloseKey(s);
    Settings read;
    EXPECT_EQ(APreferenceManager::readPrefs(&read), 0);
    EXPECT_EQ(read.width, 1);
    s = section();
    BYTE* data = nullptr;
    UINT size = 0;
    EXPECT_EQ(GLGetProfileBinary(s, "Settings", &data, &size), 0);
    GLCloseKey(s);
    // The next item opens normally.
    Settings a;
    a.width = 3;
    APreferenceManager::writePrefs(&a);
    Settings b;
    EXPECT_EQ(APreferenceManager::readPrefs(&b), 1);
    EXPECT_EQ(b.width, 3);
}

TEST_F(Preferences, AForeignExceptionClosesTheItemAndStoresNothing)
{
    Settings kept;
    kept.width = 5;
    APreferenceManager::writePrefs(&kept);
    Faulty faulty;
    // A single round would not show an item left open by the last failure. The second starts right
    // after a normal read and must fail and recover in the same way, with the stored 5 untouched.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_THROW(APreferenceManager::writePrefs(&faulty), std::runtime_error);
        EXPECT_THROW(APreferenceManager::readPrefs(&faulty), std::runtime_error);
        // The failed write stored nothing; the item slot is free for the next read and write.
        Settings read;
        EXPECT_EQ(APreferenceManager::readPrefs(&read), 1);
        EXPECT_EQ(read.width, 5);
    }
    Settings next;
    next.width = 6;
    APreferenceManager::writePrefs(&next);
    Settings read;
    EXPECT_EQ(APreferenceManager::readPrefs(&read), 1);
    EXPECT_EQ(read.width, 6);
}

// An empty string and a null pointer mean different things. The empty one is stored as a value of
// one byte, its terminator; null removes the value, so the next read returns the given default.
TEST_F(Preferences, ProfileStrings)
{
    HKEY s = section();
    EXPECT_EQ(GLWriteProfileString(s, "Name", "value"), 1);
    EXPECT_EQ(GLGetProfileString(s, "Name", "dflt"), AString("value"));
    EXPECT_EQ(GLWriteProfileString(s, "Empty", ""), 1);
    DWORD type = 0, bytes = 0;
    EXPECT_EQ(RegQueryValueEx(s, "Empty", nullptr, &type, nullptr, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, 1u);
    EXPECT_EQ(GLWriteProfileString(s, "Name", nullptr), 1);
    EXPECT_EQ(GLGetProfileString(s, "Name", "dflt"), AString("dflt"));
    GLCloseKey(s);
}

TEST_F(Preferences, ConfigurationDefaultsAndStoredSettings)
{
    {
        AConfig config;
        EXPECT_EQ(config.getMaximumURLevel(), 50u);
        EXPECT_EQ(config.getHitTestTolerance(), 3u);
        EXPECT_NEAR(config.getConstrainAngle(), M_PI / 4, 1e-12);
        EXPECT_EQ(config.getBackupOnOff(), 0);
        EXPECT_EQ(config.getBackupTimer(), 15u);
        EXPECT_EQ(config.getPlaceOffset(), AFPoint(1.0, 1.0));
        EXPECT_EQ(config.getSnapFlags(), 2);
        EXPECT_EQ(config.getShowGuide(), 1);
        EXPECT_EQ(config.getShowSubstrate(), 1);
        EXPECT_EQ(config.getShowRuler(), 1);
        EXPECT_EQ(config.getShowGrid(), 0);
        EXPECT_EQ(config.getShowPathDirection(), 0);
        config.setMaximumURLevel(12);
        config.setSnapFlags(0x0F);
        config.setSnapFlags(0x03, 0);
        // The second argument 0 clears the given bits instead of setting them: 0x0F without 0x03
        // leaves 0x0C.
        EXPECT_EQ(config.getSnapFlags(), 0x0C);
        config.setShowFillColor(eShowFillLayerColor);
    } // stores its blob
    AConfig again;
    EXPECT_EQ(again.getMaximumURLevel(), 12u);
    EXPECT_EQ(again.getSnapFlags(), 0x0C);
    EXPECT_EQ(again.getShowFillColor(), eShowFillLayerColor);
}

// The options are stored in two ways: as a registry blob written by the destructor, and as a
// shorter block inside a document. The test fills one object, reads it back through the registry,
// then sends it through the document block and checks what is dropped.
TEST_F(Preferences, PrintOptionsKeepTheirBlobAndTheirDocumentTags)
{
    {
        APrintOptions first;
        EXPECT_EQ(first, APrintOptions(first));
        EXPECT_EQ(first.m_includePageFrame, 1u);
        EXPECT_EQ(first.m_centerOnSheet, 1u);
        EXPECT_EQ(first.m_scale, 1.0);
        first.m_scaleMode = 2;
        first.m_tileOverlap = 0.25;
        first.m_selectionOnly = 1;
        first.m_reserved13 = 7;
    } // the destructor stores the blob
    APrintOptions second;
    EXPECT_EQ(second.m_scaleMode, 2u);
    EXPECT_EQ(second.m_tileOverlap, 0.25);
    EXPECT_EQ(second.m_selectionOnly, 1u);
    EXPECT_EQ(second.m_reserved13, 7u);

    // The document block holds fields 1 to 11 only.
    AMemFile file(256);
    {
        // The archive lives in its own scope, so it is finished before the file is rewound and
        // read.
        AArchive out(&file, AArchive::store);
        out.TagStart();
        second.storeToDocument(out);
        out.TagEnd();
    }
    file.SeekToBegin();
    APrintOptions loaded;
    // Construction has just loaded the stored blob, with the selection flag at 1 and the reserved
    // field at 7. Without this reset the two zero checks at the end would see those values instead
    // of showing that the document block leaves the fields out.
    loaded.setDefaults();
    {
        AArchive in(&file, AArchive::load);
        in.TagStart();
        loaded.loadFromDocument(in);
        in.TagEnd();
    }
    EXPECT_EQ(loaded.m_scaleMode, 2u);
    EXPECT_EQ(loaded.m_tileOverlap, 0.25);
    EXPECT_EQ(loaded.m_selectionOnly, 0u);
    EXPECT_EQ(loaded.m_reserved13, 0u);
}
