// Strokes and fills given to the selected objects: what a swatch of the status bar, a picker's
// item dropped on the drawing or a swatch of the reference library does to the drawing besides
// setting the default for new figures.
#pragma once

class ADocView;
class AReferItem;

// The active document's default pen (stroke) or fill becomes that of every unlocked selected
// object of the view, as one undo step named "Stroke" or "Fill"; no default means none. 0 when
// there is no view, no selection or nothing changed.
int applyDefaultStyleToSelection(ADocView* view, bool stroke);

// A shared item given to the view's selected objects as one undo step: a colour becomes their
// fill (with stroke: their pen's colour, each pen keeping its shape), a pen item their pen ("Stroke"),
// a fill item their fill ("Fill"). The document keeps a copy of the item in its tables, so an item
// of another document may go away afterwards. 0 when there is nothing to change or the item is of
// another kind.
int applyItemToSelection(ADocView* view, AReferItem* item, bool stroke);
