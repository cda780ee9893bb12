# head
(#a
(#b
(ACT_MAINAPP #c
,"A"#d
,#e
1#f
)#g
)()()())#h