# A profile with every kind of item.
(
  ( # commands
    (ACT_MAINAPP, "New", 57600, ACT_SYSTEM, 0x1F)
    (ACT_MAINAPP, "Open", 0X1f)
    ,, (ACT_FROMTOOL, "ASelectTool", 007, ACT_USER) ,
    (ACT_MAINAPP,"Hash#Name",1,ACT_USER,2)
  )
  (
    ("IDR_MAINFRAME",
      ( (POPUP, "&File", ACT_SYSTEM,
          ( (MENUITEM, "New", "&New", ACF_SMALLICON)
            SEPARATOR
            ( MENUITEM, "Open", "&Open...")
            (
              POPUP, "More", (
                 (MENUITEM, "ASelectTool", "")
              ))
          ))
        (MENUITEM, "Hash#Name", "Caption # not a comment")
      ))
    ("Empty", ())
  )
  ( (IDR_MAINFRAME, ( ("New", "N", ACF_FCONTROL) ("Open", "VK_F3", ACF_FVIRTKEY, ACF_FSHIFT) )) )
  (
    ("Tools", ACT_SYSTEM, SHOW, DOCKING, LEFT, 5, 0x10,
       ( "ASelectTool" SEPARATOR ( "Pop", ACT_USER, HIDE, ( "New" "Open" ) ) ))
    ("Bar", ACT_USER, HIDE, ())
  )
)
