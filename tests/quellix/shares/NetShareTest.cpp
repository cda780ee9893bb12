/*
 * Shares a setup's job folder through Samba's user shares and checks the result with the `net`
 * program itself. The fixture writes a configuration into a temporary folder and names it in
 * VX_SMB_CONF, which has to happen before a test calls NetShareFunc. Each test then adds a cutter
 * setup to a database of its own and shares, looks up or removes by action code. The service flags
 * in m_services decide which kinds of share are allowed. Where `net` is not installed the tests
 * are skipped.
 */
#include "ShareTestKit.h"
#include "production/AUserShares.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{

namespace fs = std::filesystem;
using vxtest::setupRecord;
using vxtest::ShareServices;

// A private Samba configuration whose user shares live in the test's folder.
class NetShareTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (AUserShares::Program().empty())
            GTEST_SKIP() << "Samba's net program is not installed";
        writeConfig(10);
        m_services.flags = ASetupDatabase::kServiceShareFolders;
        fs::create_directories(m_folder.path() / "Jobs" / "HotFolder");
    }
    // Runs after a skipped SetUp too; unsetting a variable that was never set does no harm.
    void TearDown() override { ::unsetenv("VX_SMB_CONF"); }

    // May be called again to change the limit: the stream truncates the old file, and being a
    // temporary it is closed, with everything written, before the variable is set.
    void writeConfig(int maxShares)
    {
        const fs::path root = m_folder.path();
        fs::create_directories(root / "usershares");
        fs::create_directories(root / "state");
        // Replaces the whole mode, giving 01770. Samba wants the sticky bit on this folder and no
        // write access for others.
        fs::permissions(root / "usershares",
                        fs::perms::owner_all | fs::perms::group_all | fs::perms::sticky_bit);
        const std::string conf = (root / "smb.conf").string();
        std::ofstream(conf) << "[global]\n"
                            << "usershare path = " << (root / "usershares").string() << "\n"
                            << "usershare max shares = " << maxShares << "\n"
                            << "usershare owner only = yes\n"
                            << "lock directory = " << (root / "state").string() << "\n"
                            << "state directory = " << (root / "state").string() << "\n"
                            << "cache directory = " << (root / "state").string() << "\n"
                            << "private dir = " << (root / "state").string() << "\n";
        ::setenv("VX_SMB_CONF", conf.c_str(), 1);
    }

    // What `net usershare list` shows under the private configuration.
    std::string listed() const
    {
        // The path is quoted for the shell and error output is dropped. The result is also "" when
        // the command cannot be run.
        const std::string command = AUserShares::Program() + " -s '" +
                                    (m_folder.path() / "smb.conf").string() + "' usershare list 2>/dev/null";
        std::string out;
        if (FILE* p = ::popen(command.c_str(), "r")) {
            char buffer[256];
            while (std::fgets(buffer, sizeof buffer, p))
                out += buffer;
            ::pclose(p);
        }
        return out;
    }

    ASetup* addSetup(ASetupDatabase& db)
    {
        // The share name is given in small letters, while the tests expect Samba to list it as
        // HOTJOBS.
        const ASetupCommonRec r = setupRecord("Hot", ASetupCommonRec::kCutter, "Acme",
                                              (m_folder.path() / "Jobs" / "HotFolder").string(), "hotjobs");
        return db.AddSetup(&r);
    }

    vxtest::TempFolder m_folder{"vx-net-share"};
    ShareServices m_services;
};

TEST_F(NetShareTest, JobFolderIsSharedFoundAndRemoved)
{
    ASetupDatabase db;
    ASetup* setup = addSetup(db);
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(db.NetShareFunc(setup, nullptr, ASetupDatabase::kShareFolder), 1);
    EXPECT_EQ(listed(), "HOTJOBS\n");

    // Looking up and removing go by share name and need no setup; sharing goes by setup and needs
    // no name.
    EXPECT_EQ(db.NetShareFunc(nullptr, "HOTJOBS", ASetupDatabase::kShareExists), 1);
    const auto info = AUserShares::Find("HOTJOBS");
    ASSERT_TRUE(info.has_value());
    // The path keeps its case; full access for this user alone; the remark names the device.
    EXPECT_EQ(info->path, (m_folder.path() / "Jobs" / "HotFolder").string());
    // S-1-22-1 is Samba's prefix for Unix users and F means full access, so user id 1000 gives
    // "S-1-22-1-1000:F,".
    EXPECT_EQ(info->acl, "S-1-22-1-" + std::to_string(::getuid()) + ":F,");
    EXPECT_EQ(info->comment, "Hot folder for Acme Model");

    EXPECT_EQ(db.NetShareFunc(nullptr, "HOTJOBS", ASetupDatabase::kShareRemove), 1);
    EXPECT_EQ(listed(), "");
    EXPECT_EQ(db.NetShareFunc(nullptr, "HOTJOBS", ASetupDatabase::kShareExists), 0);
    // Removing a share that is already gone gives 0, not a second success.
    EXPECT_EQ(db.NetShareFunc(nullptr, "HOTJOBS", ASetupDatabase::kShareRemove), 0);
}

TEST_F(NetShareTest, RefusalsGiveZero)
{
    ASetupDatabase db;
    ASetup* setup = addSetup(db);
    EXPECT_EQ(db.NetShareFunc(nullptr, nullptr, ASetupDatabase::kShareFolder), 0);
    // A name alone is not enough to share, and in the two calls below a setup alone is not enough
    // to look up or remove.
    EXPECT_EQ(db.NetShareFunc(nullptr, "X", ASetupDatabase::kShareFolder), 0);
    EXPECT_EQ(db.NetShareFunc(setup, nullptr, ASetupDatabase::kShareExists), 0);
    EXPECT_EQ(db.NetShareFunc(setup, nullptr, ASetupDatabase::kShareRemove), 0);
    // A cutter has no printer to share.
    m_services.flags = ASetupDatabase::kServiceShareFolders | ASetupDatabase::kServiceSharePrinters;
    // The printer bit has just been switched on, so the 0 comes from the kind of setup and not
    // from a missing service flag.
    EXPECT_EQ(db.NetShareFunc(setup, nullptr, ASetupDatabase::kSharePrinter), 0);
    // Names that are not plain share names reach no command.
    EXPECT_EQ(db.NetShareFunc(nullptr, "-s", ASetupDatabase::kShareRemove), 0);
    // The slash disqualifies this name. The "-s" above would reach `net` as an option, the very
    // one listed() uses to pick a configuration.
    EXPECT_EQ(db.NetShareFunc(nullptr, "a/b", ASetupDatabase::kShareExists), 0);
    // Folder shares need their service bit.
    m_services.flags = 0;
    EXPECT_EQ(db.NetShareFunc(setup, nullptr, ASetupDatabase::kShareFolder), 0);
    EXPECT_EQ(listed(), "");
}

TEST_F(NetShareTest, WithoutUserSharesNothingIsShared)
{
    // Replaces the limit of 10 from SetUp. With a maximum of 0 Samba has user shares turned off,
    // so the call must report 0 although the service flag allows folders.
    writeConfig(0);
    ASetupDatabase db;
    ASetup* setup = addSetup(db);
    EXPECT_EQ(db.NetShareFunc(setup, nullptr, ASetupDatabase::kShareFolder), 0);
    EXPECT_EQ(listed(), "");
}

} // namespace
