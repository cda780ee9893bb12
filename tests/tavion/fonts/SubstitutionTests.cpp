// A missing font is asked for once through the substitution dialog; "apply to all" stops the
// questions until it is reset; Cancel gives none. The dialog's lists and preview, driven through
// its controls, and a picture of it.
#include "FontEnvironment.h"
#include "TestFonts.h"

#include "linux/AScriptedAgent.h"
#include "linux/AUserAgent.h"
#include "support/AppHost.h"
#include "support/TempFolder.h"
#include "tavion/app/AFontKerning.h"
#include "tavion/app/AFontMgr.h"
#include "tavion/app/AFontSubstituteDlg.h"
#include "tavion/app/AOSDocument.h"
#include "ui/controls/ControlDefs.h"
#include "ui/resources/AResources.h"
#include "ui/window/ADisplay.h"
#include "win/WinMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

using vxtest::TestFont;

namespace
{
class Substitution : public vxtest::AppHost
{
  protected:
    void SetUp() override
    {
        (void)vxtest::fontTestFolder();
        freshRegistry();
        startApp();
        mgr = app->getFontMgr();
        ASSERT_NE(mgr, nullptr);
        ASSERT_NE(mgr->GetFont(AString("Liberation Sans"), AString("Regular"), 1), nullptr)
            << "the font plug-in loads at start-up";
    }
    void TearDown() override { stopApp(); }

    static std::string listText(HWND dialog, int id, int index)
    {
        char text[256] = {};
        SendMessage(GetDlgItem(dialog, id), LB_GETTEXT, WPARAM(index), reinterpret_cast<LPARAM>(text));
        return text;
    }
    static std::vector<std::string> listAll(HWND dialog, int id)
    {
        std::vector<std::string> out;
        const int count = int(SendMessage(GetDlgItem(dialog, id), LB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i)
            out.push_back(listText(dialog, id, i));
        return out;
    }
    static std::string selected(HWND dialog, int id)
    {
        const int index = int(SendMessage(GetDlgItem(dialog, id), LB_GETCURSEL, 0, 0));
        return index < 0 ? std::string() : listText(dialog, id, index);
    }
    // Chooses a family in the list as a click would, then OK (with "apply to all" when asked).
    static void choose(HWND dialog, const char* family, const char* style, bool all)
    {
        HWND families = GetDlgItem(dialog, IDC_FONTSUB_FAMILIES);
        SendMessage(families, LB_SELECTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>(family));
        SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDC_FONTSUB_FAMILIES, LBN_SELCHANGE),
                    reinterpret_cast<LPARAM>(families));
        if (style) {
            HWND styles = GetDlgItem(dialog, IDC_FONTSUB_STYLES);
            SendMessage(styles, LB_SELECTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>(style));
            SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDC_FONTSUB_STYLES, LBN_SELCHANGE),
                        reinterpret_cast<LPARAM>(styles));
        }
        if (all)
            SendMessage(GetDlgItem(dialog, IDC_FONTSUB_APPLYALL), BM_SETCHECK, BST_CHECKED, 0);
        SendMessage(dialog, WM_COMMAND, IDOK, 0);
    }

    AFontMgr* mgr = nullptr;
    AScriptedAgent agent;
    AUserAgentScope scope{agent};
};

// With a document open, for files that name fonts.
class DocumentSubstitution : public Substitution
{
  protected:
    void SetUp() override
    {
        Substitution::SetUp();
        useReferenceTables();
        openDocument();
    }
    void TearDown() override
    {
        closeDocument();
        Substitution::TearDown();
    }
    // The missing-font text the dialog shows, then its choice by that text (Cancel for a name
    // not in the map).
    void answerByMissingFont(const std::map<std::string, std::pair<const char*, const char*>>& choices,
                             std::vector<std::string>& asked)
    {
        agent.answerDialog([&asked, choices](HWND d) {
            char text[128] = {};
            GetDlgItemText(d, IDC_FONTSUB_MISSING, text, sizeof text);
            asked.push_back(text);
            const auto found = choices.find(text);
            if (found == choices.end())
                SendMessage(d, WM_COMMAND, IDCANCEL, 0);
            else
                choose(d, found->second.first, found->second.second, false);
        });
    }
    // The document's table kept under the family's name, or null.
    static const AFontKerning* tableOf(const ADocument& document, const char* family)
    {
        for (const auto& table : document.getCustomKerningTables())
            if (table->getFamilyName() == family)
                return table.get();
        return nullptr;
    }
};
} // namespace

// A file whose kern pairs name fonts that are not installed: each missing font is asked for once
// and the font chosen takes the pairs in lookups, while the file keeps the missing names through
// a save. A run where no one can be asked, and Cancel, leave the tables without a font.
TEST_F(DocumentSubstitution, AFileNamingMissingFontsAsksOncePerFontAndKeepsTheNames)
{
    ASSERT_EQ(mgr->AppendFont(new TestFont("Gone Sans", "Bold")), 1);
    ASSERT_EQ(mgr->AppendFont(new TestFont("Gone Serif", "Regular")), 1);
    AFont* sans = mgr->GetFont(AString("Liberation Sans"), AString("Regular"), 1);
    // The font that will stand in for "Gone Sans" has an AV pair of its own in the document.
    doc->SetCustomKerning(mgr->GetFont(AString("Liberation Serif"), AString("Bold"), 1), 'A', 'V', -0.2);
    AFont* missing = mgr->GetFont(AString("Gone Sans"), AString("Bold"), 1);
    doc->SetCustomKerning(missing, 'A', 'V', -0.07);
    doc->SetCustomKerning(missing, 'W', 'a', -0.03);
    doc->SetCustomKerning(mgr->GetFont(AString("Gone Serif"), AString("Regular"), 1), 'T', 'o', 0.05);
    doc->SetCustomKerning(sans, 'L', 'T', -0.1);
    vxtest::TempFolder temp("fontsub");
    const std::string path = temp.file("missing.vx");
    ASSERT_TRUE(doc->OnSaveDocument(path.c_str())) << doc->getLastError().str();
    // Installed again without the two "Gone" fonts.
    mgr->UnloadFonts();
    ASSERT_EQ(mgr->LoadFonts(*app->getConfig()), 1);
    ASSERT_EQ(mgr->GetFont(AString("Gone Sans"), AString("Bold"), 1), nullptr);
    sans = mgr->GetFont(AString("Liberation Sans"), AString("Regular"), 1);
    AFont* serifBold = mgr->GetFont(AString("Liberation Serif"), AString("Bold"), 1);
    AFont* mono = mgr->GetFont(AString("Liberation Mono"), AString("Regular"), 1);
    ASSERT_NE(serifBold, nullptr);
    ASSERT_NE(mono, nullptr);
    double amount = 0;

    // No agent of the run's own and no display: nothing is asked, the defaults choose nothing.
    AUserAgent::setCurrent(nullptr);
    {
        AOSDocument quiet;
        const BOOL opened = quiet.OnOpenDocument(path.c_str());
        AUserAgent::setCurrent(&agent);
        ASSERT_TRUE(opened) << quiet.getLastError().str();
        ASSERT_NE(tableOf(quiet, "Gone Sans"), nullptr);
        EXPECT_EQ(tableOf(quiet, "Gone Sans")->getFont(), nullptr);
        EXPECT_EQ(tableOf(quiet, "Gone Serif")->getFont(), nullptr);
    }
    EXPECT_TRUE(agent.prompts().empty());

    // Cancel: no substitute, the tables stay without a font.
    std::vector<std::string> asked;
    answerByMissingFont({}, asked);
    answerByMissingFont({}, asked);
    {
        AOSDocument cancelled;
        ASSERT_TRUE(cancelled.OnOpenDocument(path.c_str())) << cancelled.getLastError().str();
        EXPECT_EQ(tableOf(cancelled, "Gone Sans")->getFont(), nullptr);
        EXPECT_EQ(tableOf(cancelled, "Gone Serif")->getFont(), nullptr);
        EXPECT_EQ(cancelled.GetCustomKerning(serifBold, 'W', 'a', &amount), 0);
    }
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"Gone Sans-Bold", "Gone Serif-Regular"}));

    // Chosen: each missing font asked for once, its pairs found under the font chosen.
    asked.clear();
    const std::map<std::string, std::pair<const char*, const char*>> choices = {
        {"Gone Sans-Bold", {"Liberation Serif", "Bold"}},
        {"Gone Serif-Regular", {"Liberation Mono", nullptr}}};
    answerByMissingFont(choices, asked);
    answerByMissingFont(choices, asked);
    const std::string again = temp.file("again.vx");
    {
        AOSDocument back;
        ASSERT_TRUE(back.OnOpenDocument(path.c_str())) << back.getLastError().str();
        EXPECT_EQ(asked.size(), 2u);
        // The stand-in's own pair first, then the missing font's.
        ASSERT_EQ(back.GetCustomKerning(serifBold, 'A', 'V', &amount), 1);
        EXPECT_DOUBLE_EQ(amount, -0.2);
        ASSERT_EQ(back.GetCustomKerning(serifBold, 'W', 'a', &amount), 1);
        EXPECT_DOUBLE_EQ(amount, -0.03);
        // A pair set for the stand-in goes into its own table, not under the missing font's names.
        back.SetCustomKerning(serifBold, 'W', 'a', -0.01);
        ASSERT_EQ(back.GetCustomKerning(serifBold, 'W', 'a', &amount), 1);
        EXPECT_DOUBLE_EQ(amount, -0.01);
        back.DeleteCustomKerning(serifBold, 'W', 'a');
        ASSERT_EQ(back.GetCustomKerning(mono, 'T', 'o', &amount), 1);
        EXPECT_DOUBLE_EQ(amount, 0.05);
        ASSERT_EQ(back.GetCustomKerning(sans, 'L', 'T', &amount), 1);
        EXPECT_DOUBLE_EQ(amount, -0.1);
        EXPECT_FALSE(back.IsModified());
        ASSERT_TRUE(back.OnSaveDocument(again.c_str())) << back.getLastError().str();
    }
    // The saved file still names the missing fonts; the choices hold for the run without asking.
    AOSDocument last;
    ASSERT_TRUE(last.OnOpenDocument(again.c_str())) << last.getLastError().str();
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(agent.unscripted(), 0);
    const AFontKerning* goneSans = tableOf(last, "Gone Sans");
    ASSERT_NE(goneSans, nullptr);
    EXPECT_EQ(goneSans->getStyleName(), "Bold");
    EXPECT_EQ(goneSans->getFont(), serifBold);
    EXPECT_EQ(tableOf(last, "Gone Serif")->getFont(), mono);
    EXPECT_EQ(tableOf(last, "Liberation Sans")->getFont(), sans);
    ASSERT_EQ(last.GetCustomKerning(serifBold, 'W', 'a', &amount), 1);
    EXPECT_DOUBLE_EQ(amount, -0.03);
    EXPECT_EQ(goneSans->GetCount(), 2) << "the missing font's table took a pair set for its stand-in";
}

TEST_F(Substitution, AMissingFontIsAskedForOnce)
{
    agent.answerDialog([](HWND d) { choose(d, "Liberation Serif", "Bold", false); });
    AFont* chosen = mgr->GetSubstituteFont(AString("Times Gone"), AString("Bold"));
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->GetFamily(), "Liberation Serif");
    EXPECT_EQ(chosen->GetStyle(), "Bold");
    EXPECT_EQ(mgr->GetSubstituteFont(AString("Times Gone"), AString("Bold")), chosen);
    EXPECT_EQ(agent.prompts().size(), 1u);
    EXPECT_EQ(agent.unscripted(), 0);
    // A font found by its PostScript names is no question at all.
    EXPECT_EQ(mgr->GetSubstituteFont(AString("LiberationMono-Italic"), AString()),
              mgr->GetFont(AString("Liberation Mono"), AString("Italic"), 1));
    EXPECT_EQ(agent.prompts().size(), 1u);
}

TEST_F(Substitution, ApplyToAllStopsTheQuestionsUntilReset)
{
    agent.answerDialog([](HWND d) { choose(d, "Liberation Mono", nullptr, true); });
    AFont* all = mgr->GetSubstituteFont(AString("Gone One"), AString("Regular"));
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->GetFamily(), "Liberation Mono");
    EXPECT_EQ(all->GetStyle(), "Regular"); // "Regular" preselected
    EXPECT_EQ(mgr->GetSubstituteFont(AString("Gone Two"), AString("Italic")), all);
    EXPECT_EQ(agent.prompts().size(), 1u);
    mgr->ResetSubstituteAll();
    agent.answerDialogCancel();
    EXPECT_EQ(mgr->GetSubstituteFont(AString("Gone Two"), AString("Italic")), nullptr); // Cancel: none
    EXPECT_EQ(agent.prompts().size(), 2u);
}

TEST_F(Substitution, TheListsThePreselectionAndAPicture)
{
    ASSERT_EQ(mgr->AppendFont(new TestFont("Arial", "Regular")), 1);
    ASSERT_EQ(mgr->AppendFont(new TestFont("Arial", "Bold")), 1);
    ASSERT_EQ(mgr->AppendFont(new TestFont("@Vertical", "Regular")), 1);
    ASSERT_EQ(mgr->AppendFont(new TestFont("NoRegular", "Condensed")), 1);
    ASSERT_EQ(mgr->AppendFont(new TestFont("NoRegular", "Bold")), 1);
    // Kept in the build folder to be looked at.
    std::filesystem::create_directories(VX_BINARY_DIR "/test-output");
    const std::string png = VX_BINARY_DIR "/test-output/font-substitution.png";
    std::vector<std::string> families;
    std::string family, style, missing, noRegularStyle;
    RECT dialogRect{}, previewRect{};
    agent.answerDialog([&](HWND d) {
        families = listAll(d, IDC_FONTSUB_FAMILIES);
        family = selected(d, IDC_FONTSUB_FAMILIES);
        style = selected(d, IDC_FONTSUB_STYLES);
        char text[128] = {};
        GetDlgItemText(d, IDC_FONTSUB_MISSING, text, sizeof text);
        missing = text;
        // Liberation Sans for the picture.
        HWND list = GetDlgItem(d, IDC_FONTSUB_FAMILIES);
        SendMessage(list, LB_SELECTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>("Liberation Sans"));
        SendMessage(d, WM_COMMAND, MAKEWPARAM(IDC_FONTSUB_FAMILIES, LBN_SELCHANGE),
                    reinterpret_cast<LPARAM>(list));
        GetWindowRect(d, &dialogRect);
        GetWindowRect(GetDlgItem(d, IDC_FONTSUB_PREVIEW), &previewRect);
        EXPECT_EQ(WriteWindowPNG(d, png.c_str()), 1);
        SendMessage(list, LB_SELECTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>("NoRegular"));
        SendMessage(d, WM_COMMAND, MAKEWPARAM(IDC_FONTSUB_FAMILIES, LBN_SELCHANGE),
                    reinterpret_cast<LPARAM>(list));
        noRegularStyle = selected(d, IDC_FONTSUB_STYLES);
        SendMessage(d, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(mgr->GetSubstituteFont(AString("Arial"), AString("Black")), nullptr);
    EXPECT_EQ(missing, "Arial-Black");
    EXPECT_EQ(family, "Arial"); // the missing text names a style, so "Arial" is found by itself
    EXPECT_EQ(style, "Regular");
    EXPECT_EQ(noRegularStyle, "Bold"); // no Regular: the first style
    for (const std::string& name : families)
        EXPECT_NE(name[0], '@');
    EXPECT_EQ(families.size(), size_t(mgr->NumberOfFontFamilies() - 1));

    // The sample is drawn centred in the preview, less its margin.
    std::ifstream in(png, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    std::string error;
    ASSERT_TRUE(ui::decodeImageFile(bytes.data(), bytes.size(), &width, &height, &pixels, &error)) << error;
    const int left = previewRect.left - dialogRect.left, top = previewRect.top - dialogRect.top;
    const int right = previewRect.right - dialogRect.left, bottom = previewRect.bottom - dialogRect.top;
    ASSERT_LE(right, width);
    ASSERT_LE(bottom, height);
    int minX = right, maxX = left - 1, minY = bottom, maxY = top - 1;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            const uint32_t p = pixels[size_t(y) * width + x];
            if (((p >> 16) & 0xFF) < 100 && ((p >> 8) & 0xFF) < 100 && (p & 0xFF) < 100) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    ASSERT_LE(minX, maxX) << "the sample is drawn";
    EXPECT_NEAR((minX + maxX) / 2.0, (left + right) / 2.0, 3.0);
    EXPECT_GT(maxX - minX, (right - left) / 2);
    EXPECT_GE(minY, top);
}

TEST_F(Substitution, TheDialogOpensWhereItWasClosed)
{
    RECT first{}, second{};
    agent.answerDialog([&](HWND d) {
        SetWindowPos(d, nullptr, 37, 41, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        GetWindowRect(d, &first);
        SendMessage(d, WM_COMMAND, IDCANCEL, 0);
    });
    agent.answerDialog([&](HWND d) {
        GetWindowRect(d, &second);
        SendMessage(d, WM_COMMAND, IDCANCEL, 0);
    });
    mgr->GetSubstituteFont(AString("Gone A"), AString("Regular"));
    mgr->GetSubstituteFont(AString("Gone B"), AString("Regular"));
    EXPECT_EQ(second.left, first.left);
    EXPECT_EQ(second.top, first.top);
}

TEST_F(Substitution, TheManagerLoadsOnceAndKeepsItsPreferences)
{
    const uint16_t families = mgr->NumberOfFontFamilies();
    mgr->LoadFonts(*app->getConfig()); // a second load does nothing
    EXPECT_EQ(mgr->NumberOfFontFamilies(), families);
    // The cap-height character of the application's manager: fonts forget their ratio when it
    // changes.
    auto* font = new TestFont("Cap Test", "Regular");
    ASSERT_EQ(mgr->AppendFont(font), 1);
    EXPECT_NEAR(font->GetCapHeightRatio(), 1 / 0.7, 1e-9);
    mgr->SetCapHeightChar(0xFFFF);
    EXPECT_DOUBLE_EQ(font->GetCapHeightRatio(), 1.0);
    mgr->SetCapHeightChar('H');
    mgr->SetAnitAliasText(1);
    // Stored with the preferences when the application ends, read when it starts again.
    stopApp();
    startApp();
    mgr = app->getFontMgr();
    EXPECT_EQ(mgr->GetCapHeightChar(), 'H');
    EXPECT_EQ(mgr->GetAntiAliasText(), 1);
}
