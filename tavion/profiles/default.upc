# The default command profile of the design application: its commands, menus, accelerator
# tables and toolbars. Names are those of the running program: framework commands with their
# command ids and icons, tools by the names the tool engine keeps them under.
#
# Commands: (kind, name, id [, origin [, icon]])
(
(
  (ACT_MAINAPP, "FileNew", 0xE100, ACT_SYSTEM, 0xE100)
  (ACT_MAINAPP, "FileOpen", 0xE101, ACT_SYSTEM, 0xE101)
  (ACT_MAINAPP, "FileClose", 0xE102, ACT_SYSTEM, 0)
  (ACT_MAINAPP, "FileSave", 0xE103, ACT_SYSTEM, 0xE103)
  (ACT_MAINAPP, "FileSaveAs", 0xE104, ACT_SYSTEM, 0)
  (ACT_MAINAPP, "FilePrint", 0xE107, ACT_SYSTEM, 0xE107)
  (ACT_MAINAPP, "FilePrintPreview", 0xE109, ACT_SYSTEM, 0)
  (ACT_MAINAPP, "FilePrintSetup", 0xE106, ACT_SYSTEM, 0)
  (ACT_MAINAPP, "FileRecent", 0xE110, ACT_SYSTEM, 0)
  (ACT_MAINAPP, "AppExit", 0xE141, ACT_SYSTEM, 0)
  (ACT_MAINAPP, "EditUndo", 0xE12B, ACT_SYSTEM, 0xE12B)
  (ACT_MAINAPP, "EditRedo", 0xE12C, ACT_SYSTEM, 0xE12C)
  (ACT_MAINAPP, "EditCut", 0xE123, ACT_SYSTEM, 0xE123)
  (ACT_MAINAPP, "EditCopy", 0xE122, ACT_SYSTEM, 0xE122)
  (ACT_MAINAPP, "EditPaste", 0xE125, ACT_SYSTEM, 0xE125)
  (ACT_MAINAPP, "ViewStatusBar", 0xE801, ACT_SYSTEM, 0)
  (ACT_MAINAPP, "WindowNew", 0xE130, ACT_SYSTEM, 0)
  (ACT_MAINAPP, "WindowCascade", 0xE132, ACT_SYSTEM, 0)
  (ACT_MAINAPP, "WindowTileHorz", 0xE133, ACT_SYSTEM, 0)
  (ACT_MAINAPP, "WindowTileVert", 0xE134, ACT_SYSTEM, 0)
  (ACT_MAINAPP, "WindowArrange", 0xE131, ACT_SYSTEM, 0)
  (ACT_MAINAPP, "Help", 0xE146, ACT_SYSTEM, 0xE146)
  (ACT_MAINAPP, "AppAbout", 0xE140, ACT_SYSTEM, 0)
  # The host's edit and view commands.
  (ACT_MAINAPP, "EditPasteSpecial", 0xE127, ACT_SYSTEM, 0)
  (ACT_MAINAPP, "EditClear", 0xE120, ACT_SYSTEM, 0)
  (ACT_MAINAPP, "EditSelectAll", 0xE12A, ACT_SYSTEM, 0)
  (ACT_MAINAPP, "EditDuplicate", 0x8101, ACT_SYSTEM, 0)
  (ACT_MAINAPP, "EditInsertObject", 0x8102, ACT_SYSTEM, 0)
  (ACT_MAINAPP, "EditKernPair", 0x8126, ACT_SYSTEM, 0)
  (ACT_MAINAPP, "ViewZoomIn", 0x8110, ACT_SYSTEM, 0)
  (ACT_MAINAPP, "ViewZoomOut", 0x8111, ACT_SYSTEM, 0)
  (ACT_MAINAPP, "ViewFitPage", 0x8112, ACT_SYSTEM, 0)
  (ACT_MAINAPP, "ViewActualSize", 0x8113, ACT_SYSTEM, 0)
  (ACT_MAINAPP, "ViewRulers", 0x8114, ACT_SYSTEM, 0)
  (ACT_MAINAPP, "ViewPalettes", 0x8115, ACT_SYSTEM, 0)
  # The host's sending of the document to a production host.
  (ACT_MAINAPP, "FileSendToProduction", 0x8120, ACT_SYSTEM, 0)
  # The host's switching of command profiles: choose one, or one of the four loaded last.
  (ACT_MAINAPP, "FileCommandProfile", 0x8121, ACT_SYSTEM, 0)
  (ACT_MAINAPP, "FileRecentProfile1", 0x8122, ACT_SYSTEM, 0)
  (ACT_MAINAPP, "FileRecentProfile2", 0x8123, ACT_SYSTEM, 0)
  (ACT_MAINAPP, "FileRecentProfile3", 0x8124, ACT_SYSTEM, 0)
  (ACT_MAINAPP, "FileRecentProfile4", 0x8125, ACT_SYSTEM, 0)
  # The host's readouts: the current tool's pages, and the fill and stroke.
  (ACT_MAINAPP, "WindowToolReadout", 0x8116, ACT_SYSTEM, 0)
  (ACT_MAINAPP, "WindowFillStrokeReadout", 0x8117, ACT_SYSTEM, 0)
  # The built-in tools.
  (ACT_FROMTOOL, "ASelectTool", 0, ACT_SYSTEM)
  (ACT_FROMTOOL, "AMergeTool", 0, ACT_SYSTEM)
  (ACT_FROMTOOL, "ARectangleTool", 0, ACT_SYSTEM)
  (ACT_FROMTOOL, "AEllipseTool", 0, ACT_SYSTEM)
  (ACT_FROMTOOL, "ABezierTool", 0, ACT_SYSTEM)
  (ACT_FROMTOOL, "ANodeTool", 0, ACT_SYSTEM)
  (ACT_FROMTOOL, "ATextTool", 0, ACT_SYSTEM)
  (ACT_FROMTOOL, "AZoomTool", 0, ACT_SYSTEM)
)
# Menus: ("name", items)
(
  ("IDR_MAINFRAME", (
    (POPUP, "&File", ACT_SYSTEM, (
      (MENUITEM, "FileNew", "&New")
      (MENUITEM, "FileOpen", "&Open...")
      SEPARATOR
      (MENUITEM, "FilePrintSetup", "P&rint Setup...")
      SEPARATOR
      (MENUITEM, "FileRecent", "Recent File")
      SEPARATOR
      (MENUITEM, "FileCommandProfile", "Command Pro&file...")
      (MENUITEM, "FileRecentProfile1", "Recent Profile &1")
      (MENUITEM, "FileRecentProfile2", "Recent Profile &2")
      (MENUITEM, "FileRecentProfile3", "Recent Profile &3")
      (MENUITEM, "FileRecentProfile4", "Recent Profile &4")
      SEPARATOR
      (MENUITEM, "AppExit", "E&xit")
    ))
    (POPUP, "&View", ACT_SYSTEM, (
      (MENUITEM, "ViewStatusBar", "&Status Bar")
    ))
    (POPUP, "&Help", ACT_SYSTEM, (
      (MENUITEM, "Help", "&Help Topics")
      SEPARATOR
      (MENUITEM, "AppAbout", "&About Vexto Design...")
    ))
  ))
  ("IDR_APPTYPE", (
    (POPUP, "&File", ACT_SYSTEM, (
      (MENUITEM, "FileNew", "&New", ACF_SMALLICON)
      (MENUITEM, "FileOpen", "&Open...", ACF_SMALLICON)
      (MENUITEM, "FileClose", "&Close")
      (MENUITEM, "FileSave", "&Save", ACF_SMALLICON)
      (MENUITEM, "FileSaveAs", "Save &As...")
      SEPARATOR
      (MENUITEM, "FilePrint", "&Print...", ACF_SMALLICON)
      (MENUITEM, "FilePrintPreview", "Print Pre&view")
      (MENUITEM, "FilePrintSetup", "P&rint Setup...")
      (MENUITEM, "FileSendToProduction", "Sen&d to Production...")
      SEPARATOR
      (MENUITEM, "FileRecent", "Recent File")
      SEPARATOR
      (MENUITEM, "FileCommandProfile", "Command Pro&file...")
      (MENUITEM, "FileRecentProfile1", "Recent Profile &1")
      (MENUITEM, "FileRecentProfile2", "Recent Profile &2")
      (MENUITEM, "FileRecentProfile3", "Recent Profile &3")
      (MENUITEM, "FileRecentProfile4", "Recent Profile &4")
      SEPARATOR
      (MENUITEM, "AppExit", "E&xit")
    ))
    (POPUP, "&Edit", ACT_SYSTEM, (
      (MENUITEM, "EditUndo", "&Undo", ACF_SMALLICON)
      (MENUITEM, "EditRedo", "&Redo", ACF_SMALLICON)
      SEPARATOR
      (MENUITEM, "EditCut", "Cu&t", ACF_SMALLICON)
      (MENUITEM, "EditCopy", "&Copy", ACF_SMALLICON)
      (MENUITEM, "EditPaste", "&Paste", ACF_SMALLICON)
      (MENUITEM, "EditPasteSpecial", "Paste &Special...")
      (MENUITEM, "EditClear", "&Delete")
      SEPARATOR
      (MENUITEM, "EditSelectAll", "Select &All")
      (MENUITEM, "EditDuplicate", "D&uplicate")
      SEPARATOR
      (MENUITEM, "EditInsertObject", "Insert &Object...")
      (MENUITEM, "EditKernPair", "&Kern Pair...")
    ))
    (POPUP, "&View", ACT_SYSTEM, (
      (MENUITEM, "ViewZoomIn", "Zoom &In")
      (MENUITEM, "ViewZoomOut", "Zoom &Out")
      (MENUITEM, "ViewFitPage", "&Fit Page")
      (MENUITEM, "ViewActualSize", "&Actual Size")
      SEPARATOR
      (MENUITEM, "ViewRulers", "&Rulers")
      (MENUITEM, "ViewStatusBar", "&Status Bar")
      (MENUITEM, "ViewPalettes", "&Palettes")
    ))
    (POPUP, "&Tools", ACT_SYSTEM, (
      (MENUITEM, "ASelectTool", "")
      (MENUITEM, "AMergeTool", "")
      (MENUITEM, "ARectangleTool", "")
      (MENUITEM, "AEllipseTool", "")
      (MENUITEM, "ABezierTool", "")
      (MENUITEM, "ANodeTool", "")
      (MENUITEM, "ATextTool", "")
      (MENUITEM, "AZoomTool", "")
    ))
    (POPUP, "&Window", ACT_SYSTEM, (
      (MENUITEM, "WindowNew", "&New Window")
      (MENUITEM, "WindowCascade", "&Cascade")
      (MENUITEM, "WindowTileHorz", "&Tile")
      (MENUITEM, "WindowArrange", "&Arrange Icons")
      SEPARATOR
      (MENUITEM, "WindowToolReadout", "Tool &Readout")
      (MENUITEM, "WindowFillStrokeReadout", "&Fill/Stroke Readout")
    ))
    (POPUP, "&Help", ACT_SYSTEM, (
      (MENUITEM, "Help", "&Help Topics")
      SEPARATOR
      (MENUITEM, "AppAbout", "&About Vexto Design...")
    ))
  ))
  # The container's menu while an item is active in place: its file and window groups.
  ("IDR_OLECNTR", (
    (POPUP, "&File", ACT_SYSTEM, (
      (MENUITEM, "FileNew", "&New")
      (MENUITEM, "FileOpen", "&Open...")
      (MENUITEM, "FileClose", "&Close")
      (MENUITEM, "FileSave", "&Save")
      SEPARATOR
      (MENUITEM, "AppExit", "E&xit")
    ))
    (POPUP, "&Window", ACT_SYSTEM, (
      (MENUITEM, "WindowNew", "&New Window")
      (MENUITEM, "WindowCascade", "&Cascade")
      (MENUITEM, "WindowTileHorz", "&Tile")
    ))
  ))
  # The view's right-button tool (none: the right button opens the contextual menu) and the
  # groups of the contextual menu.
  ("Right Mouse", ())
  ("Universal Tools", (
    (MENUITEM, "ASelectTool", "")
  ))
  ("Generic Object Tools", ())
  ("Multiple Object Tools", ())
  ("No Selection Tools", (
    (MENUITEM, "AMergeTool", "")
  ))
)
# Accelerator tables: (name, (("command", "key", flags...)...))
(
  (IDR_MAINFRAME, (
    ("FileNew", "N", ACF_FCONTROL)
    ("FileOpen", "O", ACF_FCONTROL)
    ("FileSave", "S", ACF_FCONTROL)
    ("FilePrint", "P", ACF_FCONTROL)
    ("EditUndo", "Z", ACF_FCONTROL)
    ("EditRedo", "Y", ACF_FCONTROL)
    ("EditCut", "X", ACF_FCONTROL)
    ("EditCopy", "C", ACF_FCONTROL)
    ("EditPaste", "V", ACF_FCONTROL)
    ("EditUndo", "VK_BACK", ACF_FVIRTKEY, ACF_FALT)
    ("EditCut", "VK_DELETE", ACF_FVIRTKEY, ACF_FSHIFT)
    ("EditCopy", "VK_INSERT", ACF_FVIRTKEY, ACF_FCONTROL)
    ("EditPaste", "VK_INSERT", ACF_FVIRTKEY, ACF_FSHIFT)
    ("Help", "VK_F1", ACF_FVIRTKEY)
    ("ASelectTool", "VK_SPACE", ACF_FVIRTKEY)
    # The host's edit and view commands.
    ("EditClear", "VK_DELETE", ACF_FVIRTKEY)
    ("EditSelectAll", "A", ACF_FCONTROL)
    ("EditDuplicate", "D", ACF_FCONTROL)
    ("ViewZoomIn", "VK_ADD", ACF_FVIRTKEY, ACF_FCONTROL)
    ("ViewZoomOut", "VK_SUBTRACT", ACF_FVIRTKEY, ACF_FCONTROL)
    ("ViewFitPage", "VK_F4", ACF_FVIRTKEY, ACF_FSHIFT)
    ("ViewActualSize", "VK_F4", ACF_FVIRTKEY, ACF_FCONTROL)
    ("ViewRulers", "R", ACF_FCONTROL)
  ))
  (IDR_OLECNTR, (
    ("FileNew", "N", ACF_FCONTROL)
    ("FileOpen", "O", ACF_FCONTROL)
    ("FileSave", "S", ACF_FCONTROL)
  ))
)
# Toolbars: ("name", origin, SHOW|HIDE, [placement, position, x, y,] buttons)
(
  ("Tools", ACT_SYSTEM, SHOW, DOCKING, LEFT, 0, 0, (
    "ASelectTool"
    ("Place", ACT_SYSTEM, HIDE, ( "AMergeTool" "ASelectTool" ))
    "ANodeTool" "ARectangleTool" "AEllipseTool" "ABezierTool" "ATextTool" "AZoomTool"
  ))
  ("Commands", ACT_SYSTEM, SHOW, DOCKING, TOP, 0, 0, (
    "FileNew" "FileOpen" "FileSave" SEPARATOR "EditCut" "EditCopy" "EditPaste" SEPARATOR
    "EditUndo" "EditRedo" SEPARATOR "FilePrint"
  ))
)
)
