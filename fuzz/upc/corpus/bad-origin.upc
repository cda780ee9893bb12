(
(
(ACT_MAINAPP, "A", 1, ACT_OTHER)
(ACT_MAINAPP, "B", 2)
)
()()())