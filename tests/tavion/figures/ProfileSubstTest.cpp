// Missing input profiles of colour items: the check, the substitution dialog (template 10390,
// driven through the scripted agent), the answers remembered per kind until resetSubstituteAll,
// and names that would leave the profile folder.
#include "color/AICCProfileMaker.h"
#include "linux/AScriptedAgent.h"
#include "support/AppHost.h"
#include "support/TempFolder.h"
#include "tavion/figures/AICCProfileSubstDlg.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/AColorMgr.h"
#include "ui/controls/ControlDefs.h"
#include "ui/dialog/WinDialog.h"
#include "ui/window/ADisplay.h"
#include "ui/window/WinWindow.h"
#include "vxutil/AArchive.h"
#include "vxutil/AMemFile.h"
#include "win/WinPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

// A grey item: no grey kind is stored by documents, but the check knows the category.
class AGreyItemForTest : public ARGBColorItem
{
  public:
    // Category 3 makes the check treat the item as grey: in the table below it keeps DefGray.icm
    // and is offered it as list entry 0 for a missing name.
    int getInputProfileCategory() const override { return 3; }
};

// A Lab-like item of category 0.
class ANoCategoryItem : public AColorItem
{
  public:
    // Category 0 needs no input profile: the check empties whatever name it gets, here x.icm, and
    // asks nothing.
    int getInputProfileCategory() const override { return 0; }
};

// These names must equal the files that writeDefaultProfiles puts below ICCProfile; the rows for
// installed profiles would otherwise open a dialog.
const char* kRGB = "ITU-R_BT.709D65Gamma2.2sRGB.icm";
const char* kCMYK = "High end Swop.icm";
const char* kGray = "DefGray.icm";

// Runs the check against a real folder of profiles that the whole suite shares, while registry,
// application, remembered answers and agent are set up anew for each test. A test scripts an
// answer, calls check(), then compares the returned name, the prompts the agent counted and what
// the dialog showed.
class ProfileSubst : public vxtest::AppHost
{
  public:
    static void SetUpTestSuite()
    {
        s_folder.emplace("vxprofsubst");
        vxSetProgramFolder(s_folder->str());
        // The folder lives until the last test of the suite, so a file that a test adds must be
        // removed again, or the exact list comparison sees it.
        ASSERT_EQ(AICCProfileMaker::writeDefaultProfiles(AFilePath(s_folder->file("ICCProfile"))), 1);
        // A second RGB profile, and a file that is no profile (never listed).
        ASSERT_EQ(
            AICCProfileMaker::writeRGBProfile(AFilePath(s_folder->file("ICCProfile/RGB/Second.icc")), "2"),
            1);
        std::ofstream(s_folder->file("ICCProfile/RGB/readme.txt")) << "not a profile";
        // A directory with a profile's extension: the name alone would pass, so the check has to
        // look at what kind of entry it is.
        std::filesystem::create_directory(s_folder->file("ICCProfile/RGB/sub.icm"));
    }
    static void TearDownTestSuite()
    {
        // The path is cleared before the folder goes, so that no later suite starts with a program
        // folder that has been deleted.
        vxSetProgramFolder(std::string());
        s_folder.reset();
    }
    void SetUp() override
    {
        vxSetProgramFolder(s_folder->str());
        freshRegistry();
        startApp("Maker", "Tavion");
        // The remembered answers are static state of AColorMgr and outlive a test, hence the reset
        // both here and in TearDown.
        AColorMgr::resetSubstituteAll();
        m_scope.emplace(m_agent);
    }
    void TearDown() override
    {
        m_scope.reset();
        AColorMgr::resetSubstituteAll();
        AppHost::TearDown();
    }

    // The dialog's answer: choice, the list entry clicked (-1 none), "Apply To All", or Escape.
    void answer(int choice, int listIndex, bool applyToAll, bool escape = false)
    {
        // The lambda runs later, when the check opens its dialog. The arguments are therefore
        // captured by value, and m_shown is filled only after check() has returned.
        m_agent.answerDialog([=, this](HWND d) {
            m_shown.missing = GetDlgItemString(d, IDC_SUBST_MISSING);
            m_shown.list.clear();
            const int n = int(SendDlgItemMessage(d, IDC_SUBST_LIST, LB_GETCOUNT, 0, 0));
            for (int i = 0; i < n; ++i) {
                // LB_GETTEXT is told no buffer size, so the names listed here must stay shorter
                // than 256 characters.
                char text[256] = {};
                SendDlgItemMessage(d, IDC_SUBST_LIST, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
                m_shown.list.push_back(text);
            }
            char title[128] = {};
            GetWindowText(d, title, sizeof title);
            m_shown.title = title;
            // Escape returns before any control is touched: the choice, entry and "Apply To All"
            // of such a row do not reach the dialog.
            if (escape) {
                SendMessage(d, WM_COMMAND, IDCANCEL, 0);
                return;
            }
            CheckRadioButton(d, IDC_SUBST_DEFAULT, IDC_SUBST_SELECT,
                             choice ? IDC_SUBST_SELECT : IDC_SUBST_DEFAULT);
            // With -1 no entry is clicked, which gives the row "select without entry": the second
            // radio button is on, yet the result is the empty name.
            if (listIndex >= 0)
                SendDlgItemMessage(d, IDC_SUBST_LIST, LB_SETCURSEL, listIndex, 0);
            CheckDlgButton(d, IDC_SUBST_APPLYALL, applyToAll ? BST_CHECKED : BST_UNCHECKED);
            SendMessage(d, WM_COMMAND, IDOK, 0);
        });
    }

    // What the last dialog displayed. A check that opens none leaves the old values here, so read
    // them only after an expected dialog.
    struct Shown {
        std::string missing, title;
        std::vector<std::string> list;
    } m_shown;

    // Declared before m_scope, which is built on it: members are destroyed in reverse order, so
    // the scope ends first.
    AScriptedAgent m_agent;
    std::optional<AUserAgentScope> m_scope;
    static inline std::optional<vxtest::TempFolder> s_folder;
};

// The check changes the name in place and returns 1 for kept, replaced and emptied names alike;
// the name is the real result. EXPECT is used because gtest's ASSERT macros need a function
// returning void.
std::string check(const AColorItem& item, const char* name)
{
    AString profile(name);
    EXPECT_EQ(AColorMgr::doCheckNReplaceProfile(&item, profile), 1);
    return profile.c_str();
}

TEST_F(ProfileSubst, TableOfChecks)
{
    ARGBColorItem rgb;
    ACMYKColorItem cmyk;
    AGreyItemForTest grey;
    ANoCategoryItem lab;
    struct Case {
        const char* what;
        const AColorItem* item;
        const char* name;
        bool dialog;           // whether the dialog is expected
        int choice, listIndex; // its answer
        bool applyToAll, escape;
        const char* result;
    };
    // The list indexes rely on the dialog's order for RGB: entry 0 is the default profile, entry 1
    // is Second.icc. The two rows with separators name files that do exist when followed as paths,
    // and still have to ask.
    const Case cases[] = {
        {"category 0 empties the name", &lab, "x.icm", false, 0, -1, false, false, ""},
        {"installed RGB keeps its name", &rgb, kRGB, false, 0, -1, false, false, kRGB},
        {"installed CMYK keeps its name", &cmyk, kCMYK, false, 0, -1, false, false, kCMYK},
        {"installed grey keeps its name", &grey, kGray, false, 0, -1, false, false, kGray},
        {"missing RGB, use default", &rgb, "gone.icm", true, 0, -1, false, false, ""},
        {"missing RGB, selected", &rgb, "gone.icm", true, 1, 0, false, false, kRGB},
        {"missing RGB, select without entry", &rgb, "gone.icm", true, 1, -1, false, false, ""},
        {"missing RGB, Escape", &rgb, "gone.icm", true, 1, 0, true, true, ""},
        {"empty RGB name asks", &rgb, "", true, 1, 1, false, false, "Second.icc"},
        {"missing CMYK, selected", &cmyk, "gone.icm", true, 1, 0, false, false, kCMYK},
        {"missing grey, selected", &grey, "gone.icm", true, 1, 0, false, false, kGray},
        {"a folder is no profile", &rgb, "sub.icm", true, 0, -1, false, false, ""},
        {"a separator leaves the folder", &rgb,
         "../RGB/"
         "ITU-R_BT.709D65Gamma2.2sRGB.icm",
         true, 0, -1, false, false, ""},
        {"a backslash leaves the folder", &cmyk, "..\\CMYK\\High end Swop.icm", true, 0, -1, false, false,
         ""},
        {"dot dot", &rgb, "..", true, 0, -1, false, false, ""},
    };
    // The rows share one set of remembered answers without a reset. The Escape row alone passes
    // applyToAll, and if Escape kept it, the next row, the empty RGB name, would get no dialog and
    // fail.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_agent.clear();
        // An answer is scripted only where a dialog is expected, so the counts below catch both an
        // unexpected dialog and an answer left unused.
        if (c.dialog)
            answer(c.choice, c.listIndex, c.applyToAll, c.escape);
        EXPECT_EQ(check(*c.item, c.name), c.result);
        const auto prompts = m_agent.prompts();
        EXPECT_EQ(prompts.size(), c.dialog ? 1u : 0u);
        EXPECT_EQ(m_agent.pendingAnswers(), 0u);
        EXPECT_EQ(m_agent.unscripted(), 0);
        if (c.dialog) {
            EXPECT_EQ(m_shown.missing, c.name);
            EXPECT_EQ(m_shown.title, "ICC Profile Substitution");
        }
    }
}

TEST_F(ProfileSubst, ListHoldsTheProfilesOfTheItemsKind)
{
    ARGBColorItem rgb;
    ACMYKColorItem cmyk;
    answer(0, -1, false);
    check(rgb, "gone.icm");
    // Copied because the next dialog overwrites m_shown; sorted because this test is about the
    // contents, not the order. Neither readme.txt nor the directory sub.icm may appear.
    std::vector<std::string> list = m_shown.list;
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list, (std::vector<std::string>{kRGB, "Second.icc"}));
    answer(0, -1, false);
    check(cmyk, "gone.icm");
    EXPECT_EQ(m_shown.list, (std::vector<std::string>{kCMYK}));
}

TEST_F(ProfileSubst, ApplyToAllHoldsPerKindUntilReset)
{
    ARGBColorItem rgb;
    ACMYKColorItem cmyk;
    answer(1, 0, true);
    const std::string chosen = check(rgb, "gone.icm");
    EXPECT_FALSE(chosen.empty());
    // Further RGB items take the same substitute without a dialog.
    EXPECT_EQ(check(rgb, "other.icm"), chosen);
    // An empty name counts as missing too, so it takes the remembered substitute.
    EXPECT_EQ(check(rgb, ""), chosen);
    // An installed profile keeps its name.
    EXPECT_EQ(check(rgb, "Second.icc"), "Second.icc");
    EXPECT_EQ(m_agent.prompts().size(), 1u);
    // Another kind still asks; its answer without "Apply To All" is not remembered.
    answer(0, -1, false);
    EXPECT_EQ(check(cmyk, "gone.icm"), "");
    answer(1, 0, false);
    EXPECT_EQ(check(cmyk, "gone.icm"), kCMYK);
    EXPECT_EQ(m_agent.prompts().size(), 3u);
    // "Use default" for all: the substitute is the empty name.
    answer(0, -1, true);
    EXPECT_EQ(check(cmyk, "gone.icm"), "");
    // A remembered empty name differs from no remembered answer: gone2.icm is answered silently
    // and the prompts stay at four.
    EXPECT_EQ(check(cmyk, "gone2.icm"), "");
    EXPECT_EQ(m_agent.prompts().size(), 4u);
    // The reset covers RGB as well, whose answer had held since the first dialog, so the next RGB
    // check is prompt five.
    AColorMgr::resetSubstituteAll();
    answer(1, 1, false);
    EXPECT_EQ(check(rgb, "gone.icm"), "Second.icc");
    EXPECT_EQ(m_agent.prompts().size(), 5u);
    // Answered without "Apply To All": the next one asks again.
    answer(0, -1, false);
    EXPECT_EQ(check(rgb, "gone.icm"), "");
    EXPECT_EQ(m_agent.prompts().size(), 6u);
}

TEST_F(ProfileSubst, AFifoNeverBlocksTheCheck)
{
    const std::string fifo = s_folder->file("ICCProfile/RGB/pipe.icm");
    // Opening a FIFO for reading waits until a writer appears, and none does here; a check that
    // opened the file before looking at its type would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ARGBColorItem rgb;
    answer(0, -1, false);
    EXPECT_EQ(check(rgb, "pipe.icm"), "");
    std::filesystem::remove(fifo);
}

TEST_F(ProfileSubst, HeadlessDefaultIsUseDefaultAndTheWindowIsDrawn)
{
    ARGBColorItem rgb;
    // This callback only inspects the window and sends neither IDOK nor IDCANCEL; the default
    // answer scripted after it leads to the empty name.
    m_agent.answerDialog([](HWND d) {
        EXPECT_EQ(WriteWindowPNG(d, VX_BINARY_DIR "/profile-subst-dialog.png"), 1);
        EXPECT_EQ(IsDlgButtonChecked(d, IDC_SUBST_DEFAULT), UINT(BST_CHECKED));
        EXPECT_EQ(IsDlgButtonChecked(d, IDC_SUBST_APPLYALL), UINT(BST_UNCHECKED));
    });
    m_agent.answerDialogDefault();
    EXPECT_EQ(check(rgb, "gone.icm"), "");
    EXPECT_EQ(AColorMgr::m_bApplyRGBICCReplaceFlag, 0);
}

TEST_F(ProfileSubst, LoadingAColourItemChecksItsProfile)
{
    // Stores the item and loads it back. The inner block ends the storing archive before Detach
    // takes the buffer, and bytes stays alive while the loading archive reads from it.
    auto reload = [](const AColorItem& item) {
        AMemFile file;
        {
            AArchive out(&file, AArchive::store);
            out.vextoWriteObject(&item);
            out.Flush();
        }
        const std::vector<uint8_t> bytes = file.Detach();
        AMemFile in(bytes.data(), bytes.size());
        AArchive ar(&in, AArchive::load);
        return std::unique_ptr<ARGBColorItem>(ar.readObjectAs<ARGBColorItem>());
    };
    ARGBColorItem missing(AString("M"), AColor(1, 2, 3));
    missing.setInputProfile("gone.icm");
    answer(0, -1, false);
    auto back = reload(missing);
    ASSERT_TRUE(back);
    EXPECT_EQ(std::string(back->getInputProfile().c_str()), "");
    EXPECT_EQ(m_shown.missing, "gone.icm");
    ARGBColorItem installed(AString("I"), AColor(1, 2, 3));
    installed.setInputProfile(kRGB);
    back = reload(installed);
    EXPECT_EQ(std::string(back->getInputProfile().c_str()), kRGB);
    // One prompt for two round trips: the installed name came back without a question.
    EXPECT_EQ(m_agent.prompts().size(), 1u);
}

} // namespace
