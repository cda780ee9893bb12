// The design host's own command handlers: the Edit and View commands of its menus, shortcuts and
// command bar that the design core leaves to its host. The core's view offers copy, paste, paste
// special and select-all as members and keeps the undo history in the document; these handlers
// call them on the active view and its document. The View commands zoom the active view, show or
// hide the active drawing window's rulers and the tool palettes. The command profile commands go
// to AProfileCommands. Other File, Window and Help commands
// take the framework's routing (application, document manager, document and frames) and are not
// handled here.
#pragma once

#include "framework/FrameworkDefs.h"
#include "win/WinMessage.h"

#include <vector>

class AApplication;
class CCmdUI;

namespace design_commands
{

// The framework's edit command ids.
inline constexpr UINT kEditClear = 0xE120; // Delete
inline constexpr UINT kEditCopy = 0xE122;
inline constexpr UINT kEditCut = 0xE123;
inline constexpr UINT kEditPaste = 0xE125;
inline constexpr UINT kEditPasteSpecial = 0xE127;
inline constexpr UINT kEditSelectAll = 0xE12A;
inline constexpr UINT kEditUndo = 0xE12B;
inline constexpr UINT kEditRedo = 0xE12C;
// The host's own: below the ids the tool engine hands out to tools.
inline constexpr UINT kEditDuplicate = 0x8101;
inline constexpr UINT kEditInsertObject = 0x8102; // an embedded object of a registered server
inline constexpr UINT kViewZoomIn = 0x8110;
inline constexpr UINT kViewZoomOut = 0x8111;
inline constexpr UINT kViewFitPage = 0x8112;
inline constexpr UINT kViewActualSize = 0x8113;
inline constexpr UINT kViewRulers = 0x8114;
inline constexpr UINT kViewPalettes = 0x8115;

} // namespace design_commands

class ADesignCommands
{
  public:
    explicit ADesignCommands(AApplication& app) : m_app(app) {}

    // Whether id is one of the commands above.
    static bool isHostCommand(UINT id);
    // Carries out the command on the active view; false when it did nothing (no view, nothing
    // selected, nothing to undo, ...).
    bool run(UINT id);
    // Enables (and checks, for the toggles) the command's menu item or button.
    void update(UINT id, CCmdUI& state);

  private:
    AApplication& m_app;
    // The palettes View > Palettes hid, shown again by the next one.
    std::vector<HWND> m_hiddenPalettes;
    bool m_palettesHidden = false;
};
