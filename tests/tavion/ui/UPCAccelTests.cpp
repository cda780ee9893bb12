// Accelerator tables and shortcut texts built from a profile's key entries.
#include "framework/CFrameWnd.h"
#include "framework/CWinApp.h"
#include "linux/AScriptedAgent.h"
#include "tavion/ui/AUPCFile.h"
#include "ui/window/WinInput.h"
#include "ui/window/WinWindow.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Parses a profile from memory and expects it to read without a prompt. The scope sends prompts to
// the scripted agent while the parser runs, which is how the last check can see them.
std::unique_ptr<AUPCFile> profile(const std::string& text)
{
    AScriptedAgent agent;
    AUserAgentScope scope(agent);
    auto file = std::make_unique<AUPCFile>();
    // The stream reads straight from the string's buffer, so the text must outlive the parser. The
    // buffer is opened for reading only, which is why casting away const does no harm.
    FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    AUPCParser parser(in);
    EXPECT_EQ(file->readObject(parser), 1);
    std::fclose(in);
    EXPECT_TRUE(agent.prompts().empty());
    return file;
}

// The four lists are the commands, the menus, the accelerator tables and the toolbars. The order
// of the entries under IDR_MAINFRAME matters, because the test compares them by index with its
// expected rows.
const char* const kTable = R"((
  ( (ACT_MAINAPP, "Copy", 57634) (ACT_MAINAPP, "Clear", 57632) (ACT_MAINAPP, "Zoom", 100)
    (ACT_MAINAPP, "Lower", 101) (ACT_FROMTOOL, "ANoSuchTool", 0) (ACT_MAINAPP, "Bad", 102)
    (ACT_MAINAPP, "Help", 103) (ACT_MAINAPP, "Slash", 104) (ACT_MAINAPP, "Bang", 105)
    (ACT_MAINAPP, "Page", 106) (ACT_MAINAPP, "Five", 107) (ACT_MAINAPP, "Space", 108) )
  ()
  ( (IDR_MAINFRAME, (
      ("Copy", "C", ACF_FCONTROL)
      ("Clear", "VK_DELETE", ACF_FSHIFT, ACF_FVIRTKEY, ACF_FCONTROL)
      ("Zoom", "+", ACF_FCONTROL)
      ("Lower", "c", ACF_FALT)
      ("ANoSuchTool", "T")
      ("Missing", "M", ACF_FCONTROL)
      ("Bad", "C", ACF_FVIRTKEY)
      ("Help", "VK_F1", ACF_FVIRTKEY, ACF_FNOINVERT, ACF_FOPTION, ACF_FCOMMAND)
      ("Slash", "/")
      ("Bang", "!")
      ("Page", "VK_NEXT", ACF_FVIRTKEY)
      ("Five", "5", ACF_FSHIFT)
      ("Space", " ")
    ))
    (IDR_OLECNTR, ()) )
  ()
))";

TEST(UPCAccel, TablesGiveFlagsKeysAndTexts)
{
    std::unique_ptr<AUPCFile> file = profile(kTable);
    EXPECT_EQ(file->createAccelTable("IDR_APPTYPE"), nullptr);
    HACCEL table = file->createAccelTable("IDR_MAINFRAME");
    ASSERT_NE(table, nullptr);
    std::vector<ui::AAccelerator> entries;
    ASSERT_TRUE(GetAcceleratorEntries(table, &entries));
    // Entries whose command is not found still take a place: the table lists 13 shortcuts, two of
    // them unresolved, and 13 come back.
    ASSERT_EQ(entries.size(), 13u);
    struct Expected {
        unsigned flags, key, command;
        const char* text; // null: not set
    };
    // The flags add up from 0x01 virtual key, 0x02 no invert, 0x04 Shift, 0x08 Ctrl and 0x10 Alt.
    // "Clear" gives 0x01 + 0x04 + 0x08 = 0x0D. Plain characters become virtual keys too, so "Copy"
    // has 0x09 although its entry names only Ctrl. The option and command flags of "Help" add
    // nothing to its 0x03.
    const Expected expected[] = {
        {0x09, 67, 57634, "Ctrl+C"},
        {0x0D, 46, 57632, "Ctrl+Shift+Delete"},
        {0x09, 187, 100, "Ctrl++"},
        // A lower-case letter is the letter's key, shown as the capital.
        {0x11, 67, 101, "Alt+C"},
        // Unknown tool and unknown command: all-zero entries.
        {0, 0, 0, nullptr},
        {0, 0, 0, nullptr},
        // A virtual key text that is no VK name gives key 0.
        {0x01, 0, 102, nullptr},
        {0x03, 0x70, 103, "F1"},
        {0x01, 191, 104, "/"},
        {0x01, 0, 105, "!"},
        {0x01, 34, 106, "PgDn"},
        {0x05, '5', 107, "Shift+5"},
        {0x01, 32, 108, " "},
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].flags, expected[i].flags) << i;
        EXPECT_EQ(entries[i].key, expected[i].key) << i;
        EXPECT_EQ(entries[i].command, expected[i].command) << i;
    }
    // The shortcut texts come from the parsed entries, not from the created table, but follow the
    // same order, so the same rows serve for both. A null text stands for an empty string here.
    const AUPCAccelTable* source = file->getAccelTableFromName("IDR_MAINFRAME");
    for (int i = 0; i < source->getAccels().getCount(); ++i) {
        const auto* accel = static_cast<const AUPCAccel*>(source->getAccels().getAt(i));
        const std::string shown = accel->getHotKeyString().c_str();
        EXPECT_EQ(shown, expected[i].text ? expected[i].text : "") << i;
    }
    DestroyAcceleratorTable(table);

    // The lookup works by name and by command number. The preset text shows that a failed lookup
    // returns 0 and leaves the caller's string as it was.
    AString text = "unchanged";
    EXPECT_EQ(file->getToolHotKeyString("Clear", text), 1);
    EXPECT_EQ(std::string(text.c_str()), "Ctrl+Shift+Delete");
    EXPECT_EQ(file->getToolHotKeyString(57634u, text), 1);
    EXPECT_EQ(std::string(text.c_str()), "Ctrl+C");
    text = "unchanged";
    EXPECT_EQ(file->getToolHotKeyString("Nothing", text), 0);
    EXPECT_EQ(file->getToolHotKeyString(999u, text), 0);
    EXPECT_EQ(std::string(text.c_str()), "unchanged");
}

TEST(UPCAccel, CharacterKeysAreTheKeysOfAUSKeyboard)
{
    struct Case {
        const char* text;
        unsigned key;
    };
    // A character gives the key that carries it, without saying whether Shift is needed: "+" and
    // "=" both give 187. "!" gives 0 although it is on the keyboard, as do the empty text and the
    // two-byte UTF-8 character.
    const Case cases[] = {{"A", 'A'}, {"z", 'Z'},  {"7", '7'}, {"-", 189}, {"+", 187}, {"'", 222},
                          {";", 186}, {",", 188},  {".", 190}, {"=", 187}, {"/", 191}, {"`", 192},
                          {"[", 219}, {"\\", 220}, {"]", 221}, {" ", 32},  {"!", 0},   {"\xC3\xA9", 0},
                          {"", 0},    {"p", 'P'},  {"w", 'W'}};
    for (const Case& c : cases)
        EXPECT_EQ(AUPCFile::keyCodeFromText(c.text, false), c.key) << c.text;
    // With true the text is read as a key name, and case matters. Function keys count up from
    // VK_F1 = 0x70, so F24 is 0x70 + 23 = 0x87.
    EXPECT_EQ(AUPCFile::keyCodeFromText("VK_F24", true), 0x87);
    EXPECT_EQ(AUPCFile::keyCodeFromText("VK_PRIOR", true), 33);
    EXPECT_EQ(AUPCFile::keyCodeFromText("vk_prior", true), 0);
    EXPECT_EQ(std::string(AUPCFile::keyDisplayName(36).c_str()), "Home");
    EXPECT_EQ(std::string(AUPCFile::keyDisplayName(0x74).c_str()), "F5");
    EXPECT_EQ(std::string(AUPCFile::keyDisplayName(13).c_str()), "Enter");
}

TEST(UPCAccel, KeyScanAndAsciiFollowTheUSKeyboard)
{
    // The low byte is the key and 0x100 says that Shift is needed: '+' is Shift with key 187, '='
    // the same key alone. A character without a key gives -1.
    EXPECT_EQ(VkKeyScan('a'), 'A');
    EXPECT_EQ(VkKeyScan('A'), 0x100 | 'A');
    EXPECT_EQ(VkKeyScan('+'), 0x100 | 187);
    EXPECT_EQ(VkKeyScan('='), 187);
    EXPECT_EQ(VkKeyScan('?'), 0x100 | 191);
    EXPECT_EQ(VkKeyScan(static_cast<char>(0xE9)), -1);
    // One byte for each virtual key: 0x80 means held down, and the low bit means switched on, as
    // used for Caps Lock below.
    uint8_t state[256] = {};
    uint16_t out[2] = {};
    ASSERT_EQ(ToAscii('A', 0, state, out, 0), 1);
    EXPECT_EQ(out[0], 'a');
    state[VK_SHIFT] = 0x80;
    ASSERT_EQ(ToAscii('A', 0, state, out, 0), 1);
    EXPECT_EQ(out[0], 'A');
    ASSERT_EQ(ToAscii(187, 0, state, out, 0), 1);
    EXPECT_EQ(out[0], '+');
    state[VK_SHIFT] = 0;
    state[VK_CAPITAL] = 1;
    ASSERT_EQ(ToAscii('Q', 0, state, out, 0), 1);
    EXPECT_EQ(out[0], 'Q');
    // Ctrl wins over the Caps Lock still set from the step before: Ctrl+C gives the control
    // character 3, C being the third letter.
    state[VK_CONTROL] = 0x80;
    ASSERT_EQ(ToAscii('C', 0, state, out, 0), 1);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(ToAscii(VK_F1, 0, state, out, 0), 0);
}

// A frame that records the commands routed to it.
class CommandFrame : public CFrameWnd
{
  public:
    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override
    {
        // Only a command that is to be carried out is recorded. Calls with another code, or with
        // extra or handlerInfo set, go to the base, so state requests do not end up in the list.
        if (code == CN_COMMAND && !extra && !handlerInfo) {
            commands.push_back(id);
            return TRUE;
        }
        return CFrameWnd::OnCmdMsg(id, code, extra, handlerInfo);
    }
    std::vector<UINT> commands;
};

TEST(UPCAccel, AKeyPressedReachesTheCommandOfTheFramesTable)
{
    std::unique_ptr<AUPCFile> file = profile(kTable);
    // The key state is shared by the whole program, so it is reset before the test and again at
    // its end.
    AInput::reset();
    CWinApp app;
    auto* frame = new CommandFrame; // deletes itself with its window
    ASSERT_TRUE(frame->Create(nullptr, "keys", WS_POPUP | WS_VISIBLE, CRect(0, 0, 200, 100)));
    app.m_pMainWnd = frame;
    frame->m_hAccelTable = file->createAccelTable("IDR_MAINFRAME");
    ASSERT_NE(frame->m_hAccelTable, nullptr);
    ::SetActiveWindow(frame->m_hWnd);
    ::SetFocus(frame->m_hWnd);
    auto pump = [&] {
        MSG message;
        // PeekMessage only looks and PumpMessage takes the message out. The limit of 1000 keeps a
        // window that goes on posting messages from hanging the test.
        for (int i = 0; i < 1000 && ::PeekMessage(&message, nullptr, 0, 0, PM_NOREMOVE); ++i)
            app.PumpMessage();
    };
    // The keys go down and are handled while held, then come up.
    auto press = [&](std::vector<UINT> keys) {
        for (UINT key : keys)
            AInput::keyDown(key);
        pump();
        // Released in reverse order, so the modifiers named first are held until the end.
        for (auto key = keys.rbegin(); key != keys.rend(); ++key)
            AInput::keyUp(*key);
        pump();
        // Takes the commands and empties the list, so a press reports its own commands only.
        std::vector<UINT> seen = frame->commands;
        frame->commands.clear();
        return seen;
    };
    using Ids = std::vector<UINT>;
    // An accelerator with Ctrl, Alt or Shift is judged by the keys held when the message is
    // handled, which is why press pumps before it releases.
    EXPECT_EQ(press({VK_CONTROL, 'C'}), Ids{57634});
    EXPECT_EQ(press({VK_CONTROL, VK_SHIFT, VK_DELETE}), Ids{57632});
    EXPECT_EQ(press({VK_MENU, 'C'}), Ids{101});
    EXPECT_EQ(press({VK_NEXT}), Ids{106});
    // The held keys must be exactly the entry's: no command for C alone, Ctrl+Shift+C or Delete.
    EXPECT_EQ(press({'C'}), Ids{});
    EXPECT_EQ(press({VK_CONTROL, VK_SHIFT, 'C'}), Ids{});
    EXPECT_EQ(press({VK_DELETE}), Ids{});
    // A frame without a table translates nothing.
    HACCEL table = frame->m_hAccelTable;
    // The handle is taken off the frame before it is destroyed, so the frame is not left with a
    // dead table.
    frame->m_hAccelTable = nullptr;
    EXPECT_EQ(press({VK_CONTROL, 'C'}), Ids{});
    DestroyAcceleratorTable(table);
    frame->DestroyWindow();
    AInput::reset();
}

} // namespace
