// The bridge between drawing objects and the geometry engine: figures go into an engine
// collection as paths, compounds and groups; the engine's results come back as new paths,
// editable paths and compounds.
#pragma once

class ABrush;
class ADocument;
class AObList;
class AObject;
class APen;
class TOF_ROOT;

// Appends the figures' outlines to root: a path as a copy of its engine path; a compound whose
// first child is a path as one engine compound of its children; any other compound, and any
// object that is not a plain group, through its final result; a draw effect through its shapes;
// a plain group through its children. Objects without geometry add nothing. Returns the number of
// entries root holds afterwards.
int TOF_Input(TOF_ROOT* root, const AObList* figures);
// The figures as one engine compound appended to root.
int TOF_CompoundInput(TOF_ROOT* root, const AObList* figures);
// The two lists as two engine groups appended to root, first before second (the operands of a
// two-operand operation).
int TOF_InputTwoGroup(TOF_ROOT* root, const AObList* first, const AObList* second);
// The first figure alone as the first operand, all the others as the second.
int TOF_InputTwoGroup(TOF_ROOT* root, const AObList* figures);
// Drains root into new figures with copies of pen and brush (none for null): paths become paths
// (asPaths) or editable paths, compounds compounds of them; a group's paths and compounds join
// the list directly. Every bit of flags is set on each new top-level figure. The new figures go
// after out's entries (atTail) or before them, in their order; out's user owns them.
void TOF_Output(TOF_ROOT* root, APen* pen, const ABrush* brush, AObList* out, int atTail, int asPaths,
                unsigned long flags);
// The same with model's pen and fill; the results inherit model's contour-cut flag.
void TOF_Output(TOF_ROOT* root, const AObject* model, AObList* out, int atTail, int asPaths);
// Drains root like TOF_Output, but every path gets a solid fill of the colour the engine attached
// to it (none without a colour), registered with document's tables; a compound takes its first
// path's colour. Group entries are dropped.
void TOF_ColorOutput(TOF_ROOT* root, APen* pen, AObList* out, int atTail, int asPaths, ADocument* document);
// The same for the active view's document.
void TOF_ColorOutput(TOF_ROOT* root, APen* pen, AObList* out, int atTail, int asPaths);
// TOF_Input, the action, and TOF_Output without pen or fill when the action gave a result (above
// 0). Returns the action's answer; below 1 nothing is added to out.
int TOF_Action(TOF_ROOT* action, const AObList* figures, AObList* out, int atTail, int asPaths);
