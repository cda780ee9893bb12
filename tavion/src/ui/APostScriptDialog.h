// The PostScript options dialog: how a PostScript file brought into a drawing is handled, placed
// as it is (optionally parsed for its display on screen) or parsed into editable objects. Import
// code creates it, presets its fields, runs it modally and reads the fields back; a cancel leaves
// the fields as they were preset.
#pragma once

#include "framework/CDialog.h"

inline constexpr UINT IDD_POSTSCRIPT_OPTIONS = 10384;
inline constexpr int IDC_PS_PLACE = 1041;
inline constexpr int IDC_PS_PARSE = 1042;
inline constexpr int IDC_PS_PARSE_FOR_DISPLAY = 1043;

class APostScriptDialog : public CDialog
{
  public:
    explicit APostScriptDialog(CWnd* parent = nullptr);

    // 1 "Place file", 0 "Parse file".
    int place = 1;
    // The "Parse for display" check box.
    int parseForDisplay = 0;
    // While set the check box stays disabled whatever the choice; its value is still exchanged.
    int displayOptionLocked = 0;

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override;

  private:
    void enableDisplayOption(bool on);
};
