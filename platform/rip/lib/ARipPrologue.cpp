/*
 * Supplies the PostScript that vxRunRip copies to the front of driver.ps, so it runs before the
 * appended page setup and screens and before the setup, label and job files. CatColorantTransfer
 * stores a curve in QrmTransfers and applies it at once, while Run only records a label, which
 * QrmDrawLabel draws later from the EndPage hook that pageSetup installs. The replaced fill,
 * eofill and stroke print cut paths as P, m, l, c and z lines, which Ghostscript sends to the
 * capture file for vxRunRip to parse into contours.
 */
#include "rip/ARipPrologue.h"

// The order inside the text matters. bind ties fill, eofill and stroke to the built-in operators
// just before each name is redefined; without it the new fill would call itself without end. The
// label marks are bound earlier still, so they skip the cut test. The redefinitions hold whether
// or not the job names a cut file, and QrmCutName must stay equal to kCutSeparation.
const std::string& vxRipPrologue()
{
    // The raw literal leaves the backslash escapes in the cut lines for PostScript to turn into
    // line feeds. Curves work on ink amounts: with [0 0.4 1], an additive 0.25 becomes ink 0.75,
    // place 1.5 and value 0.4 + 0.5 * 0.6 = 0.7, and gives back 0.3. The index stops one short of
    // the last sample, so an input of 1 still has a right-hand neighbour. A colorant without a
    // curve passes unchanged; a Gray curve, set last, replaces all four. A label dictionary must
    // hold All and its four edges in inches; its texts are optional.
    static const std::string text = R"PS(%!PS
% RIP prologue: procedure sets, image brackets, cut capture.
/QrmTransfers 8 dict def
% value array -> the array's value at that place (linear between samples)
/QrmLookup {
  dup length 1 sub dup 0 le { pop 0 get exch pop } {
    3 -1 roll 0 max 1 min 1 index mul
    dup floor cvi 2 index 1 sub min
    dup 3 1 roll sub
    3 -1 roll pop
    3 1 roll 2 copy get 3 1 roll 1 add get
    1 index sub 3 -1 roll mul add
  } ifelse
} bind def
/QrmTransferProc { % array -> procedure on additive values
  [ 1 /exch cvx /sub cvx 5 -1 roll /QrmLookup cvx 1 /exch cvx /sub cvx ] cvx
} bind def
/QrmApplyTransfers {
  [ /Cyan /Magenta /Yellow /Black ] {
    QrmTransfers exch 2 copy known { get QrmTransferProc } { pop pop {} } ifelse
  } forall
  setcolortransfer
  QrmTransfers /Gray known { QrmTransfers /Gray get QrmTransferProc settransfer } if
} bind def
/QrmSetup 4 dict begin
  /CatColorantTransfer { % /Name [values]
    QrmTransfers 3 1 roll put QrmApplyTransfers
  } bind def
currentdict end /ProcSet defineresource pop

% External commands of the image brackets: nothing to do in this RIP.
/ImageBegin { } def
/ImageEnd { } def

% Label marks. Run takes the label dictionary and the kind's procedure name and draws the
% marks and the text at the end of the first page of the output (every page with /All true).
/QrmLabel null def
/QrmLabelPages 0 def
/QrmLabelFirst 0 def % the page that is the first one of the output
/QrmMark { % x y: a registration mark (circle and cross) of 0.1 inch
  gsave translate 0.5 setlinewidth 0 0 0 1 setcmykcolor
  newpath 0 0 3.6 0 360 arc stroke
  newpath -5.4 0 moveto 5.4 0 lineto 0 -5.4 moveto 0 5.4 lineto stroke grestore
} bind def
/QrmSquare { % x y: a filled square of 0.1 inch
  gsave translate 0 0 0 1 setcmykcolor newpath -3.6 -3.6 7.2 7.2 rectfill grestore
} bind def
/QrmCorner { % x y dx dy: an L-shaped corner mark
  gsave 4 2 roll translate 0.5 setlinewidth 0 0 0 1 setcmykcolor
  newpath 0 0 moveto 1 index 18 mul 0 lineto 0 0 moveto 0 exch 18 mul lineto pop stroke grestore
} bind def
/QrmBox { % -> llx lly urx ury in the page's default space
  QrmLabel /xMin get 72 mul QrmLabel /yMin get 72 mul
  QrmLabel /xMax get 72 mul QrmLabel /yMax get 72 mul
} bind def
/RegMarks 16 dict begin
  /right_reg { QrmBox /t exch def /r exch def /b exch def pop
    r 9 sub b 9 add QrmMark r 9 sub b t add 2 div QrmMark r 9 sub t 9 sub QrmMark } bind def
  /bottom_reg { QrmBox pop /r exch def /b exch def /l exch def
    l 9 add b 9 add QrmMark l r add 2 div b 9 add QrmMark r 9 sub b 9 add QrmMark } bind def
  /opos { QrmBox /t exch def /r exch def /b exch def /l exch def
    l 6 add b 6 add QrmSquare l 6 add t 6 sub QrmSquare r 6 sub t 6 sub QrmSquare } bind def
  /mimaki { QrmBox /t exch def /r exch def /b exch def /l exch def
    l 6 add b 6 add QrmMark r 6 sub b 6 add QrmMark l 6 add t 6 sub QrmMark r 6 sub t 6 sub QrmMark } bind def
  /gerber_edge { QrmBox /t exch def /r exch def /b exch def /l exch def
    gsave 0.5 setlinewidth 0 0 0 1 setcmykcolor newpath l b 3 add moveto r b 3 add lineto stroke grestore
    l 6 add b 6 add QrmSquare r 6 sub b 6 add QrmSquare } bind def
  /right_corners { QrmBox /t exch def /r exch def /b exch def pop
    r 2 sub b 2 add -1 1 QrmCorner r 2 sub t 2 sub -1 -1 QrmCorner } bind def
  /bottom_corners { QrmBox pop /r exch def /b exch def /l exch def
    l 2 add b 2 add 1 1 QrmCorner r 2 sub b 2 add -1 1 QrmCorner } bind def
  /cropmark { QrmBox /t exch def /r exch def /b exch def /l exch def
    l 2 add b 2 add 1 1 QrmCorner r 2 sub b 2 add -1 1 QrmCorner l 2 add t 2 sub 1 -1 QrmCorner r 2 sub t 2 sub -1 -1 QrmCorner } bind def
  /QrmText {
    QrmBox /t exch def /r exch def /b exch def /l exch def
    /Helvetica findfont 8 scalefont setfont 0 0 0 1 setcmykcolor
    QrmLabel /LeftText known { gsave l 10 add b 20 add moveto 90 rotate QrmLabel /LeftText get show grestore } if
    QrmLabel /RightText known { gsave r 4 sub b 20 add moveto 90 rotate QrmLabel /RightText get show grestore } if
    QrmLabel /TopText known { l 20 add t 10 sub moveto QrmLabel /TopText get show } if
    QrmLabel /BottomText known { l 20 add b 4 add moveto QrmLabel /BottomText get show } if
  } bind def
  /Run { % dict /name
    userdict /QrmLabelProc 3 -1 roll cvx put
    userdict /QrmLabel 3 -1 roll put
    userdict /QrmLabelPages 0 put
  } bind def
currentdict end /ProcSet defineresource pop
/QrmDrawLabel {
  QrmLabel null ne {
    QrmLabelPages QrmLabelFirst eq QrmLabel /All get or {
      gsave initgraphics QrmPageSetup
      /RegMarks /ProcSet findresource begin 8 dict begin QrmLabelProc QrmText end end
      grestore
    } if
    /QrmLabelPages QrmLabelPages 1 add store
  } if
} bind def

% Cut capture: paths painted in the cut separation are written to the standard output in
% device space and not painted.
/QrmCutName /CutContour def
/QrmIsCut {
  currentcolorspace dup 0 get /Separation eq { 1 get QrmCutName eq } { pop false } ifelse
} bind def
/QrmWritePoint { transform exch =only ( ) print =only ( ) print } bind def
% Curves are written in their order: the two control points, then the end point.
/QrmWritePath {
  (P\n) print
  { QrmWritePoint (m\n) print }
  { QrmWritePoint (l\n) print }
  { 6 -2 roll QrmWritePoint 4 -2 roll QrmWritePoint QrmWritePoint (c\n) print }
  { (z\n) print } pathforall
  newpath
} bind def
/fill { QrmIsCut { QrmWritePath } { fill } ifelse } bind def
/eofill { QrmIsCut { QrmWritePath } { eofill } ifelse } bind def
/stroke { QrmIsCut { QrmWritePath } { stroke } ifelse } bind def
)PS";
    // The string is built on the first call and lives until the program ends, so the reference
    // stays valid between runs. vxRunRip appends to its own copy, which keeps one job's page setup
    // out of the next.
    return text;
}
