/*
 * Converts figures into engine geometry and back. On the way in, input walks a list and inputOne
 * picks a conversion for each figure, recursing through children, shapes or final results until it
 * reaches paths, which it copies. On the way out, the collection is emptied entry by entry into a
 * local list, and only then is that list joined to the caller's. Output consumes the collection,
 * so a second output call on it finds nothing.
 */
#include "tavion/figures/TOF_Convert.h"

#include "tavion/figures/AEditPath.h"
#include "tavion/figures/APath.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/AEffect.h"
#include "tavion/model/APen.h"
#include "tavion/model/AResult.h"
#include "tavion/model/AShellServices.h"
#include "tevral/TOF_ROOT.h"
#include "vxutil/AObList.h"

#include <memory>
#include <vector>

namespace
{
void input(HTOCollectable& into, const AObList& figures, int depth);

// Figures nest (compounds, groups and results); a tree deeper than this is not followed further.
constexpr int kMaxDepth = 256;

// The result is only borrowed: its paths have to be copied into the collection before
// releaseFinalResult. The release also runs when there was no result.
void inputResult(HTOCollectable& into, AObject* object, int depth)
{
    if (AResult* result = object->getFinalResult(1))
        input(into, *result, depth + 1);
    object->releaseFinalResult();
}

// The tests run in order and the first match returns. An object that matches none of them is
// converted through its final result.
void inputOne(HTOCollectable& into, AObject* object, int depth)
{
    if (auto* path = dynamic_cast<APath*>(object)) {
        into.appendObj(HTO_PATH, new HTOPath(*path->getHTOPath()), 0);
        return;
    }
    if (auto* compound = dynamic_cast<AComposite*>(object)) {
        const AObList& children = compound->getChildrenList();
        // Only the first child decides. A path followed by a group becomes one engine compound;
        // with the group first, or with no children, the final result is used. The separate temp
        // is what turns three child paths into one entry instead of three.
        if (!children.IsEmpty() && dynamic_cast<APath*>(children.GetHead())) {
            HTOCollectable temp;
            input(temp, children, depth + 1);
            into.appendObj(HTO_COMPOUND, TOF_ROOT::makeHTOCompound(temp), 0);
        } else {
            inputResult(into, object, depth);
        }
        return;
    }
    if (auto* effect = dynamic_cast<ADrawEffect*>(object)) {
        AObList shapes;
        // The shapes belong to this call and are deleted once input has copied their paths.
        effect->getShapeList(&shapes);
        input(into, shapes, depth + 1);
        while (!shapes.IsEmpty())
            delete shapes.RemoveHead();
        return;
    }
    // The cast also accepts classes derived from AGroup, so the name is compared too; derived
    // groups go through their final result, not their children.
    if (auto* group = dynamic_cast<AGroup*>(object); group && group->getClassName() == "AGroup") {
        input(into, group->getChildrenList(), depth + 1);
        return;
    }
    inputResult(into, object, depth);
}

void input(HTOCollectable& into, const AObList& figures, int depth)
{
    // The caller's list has depth 0 and a final result counts as a level. Lists at depth 256 are
    // still read; at 257 the call returns and adds nothing.
    if (depth > kMaxDepth)
        return;
    for (POSITION pos = figures.GetHeadPosition(); pos;)
        if (auto* object = dynamic_cast<AObject*>(figures.GetNext(pos)))
            inputOne(into, object, depth);
}

AObject* figureOf(HTOPath* path, APen* pen, const ABrush* brush, int asPaths)
{
    auto* made = new APath(pen, brush, *path);
    if (asPaths)
        return made;
    // The editable path is built from the finished APath, which serves only as its source and is
    // deleted here.
    auto* edit = new AEditPath(*made);
    delete made;
    return edit;
}

AComposite* compoundFigure(HTOCompound* compound, APen* pen, const ABrush* brush, int asPaths)
{
    auto* made = new AComposite();
    // The qualified calls run AObject's own versions, not an override in AComposite. The children
    // get pen and brush separately, through figureOf.
    if (pen)
        made->AObject::changePen(pen);
    if (brush)
        made->AObject::changeBrush(brush);
    // A null from removeHTOPath ends the loop. The emptied compound is then deleted, so the caller
    // must not use it afterwards.
    while (HTOPath* path = compound->removeHTOPath())
        made->insertChild(figureOf(path, pen, brush, asPaths), nullptr, 0);
    delete compound;
    return made;
}

void drain(HTOCollectable& from, APen* pen, const ABrush* brush, int asPaths, AObList& made)
{
    while (from.getObjType() != HTO_NONE) {
        int kind = 0;
        void* entry = from.removeObj(&kind);
        switch (kind) {
        case HTO_PATH:
            made.AddTail(figureOf(static_cast<HTOPath*>(entry), pen, brush, asPaths));
            break;
        case HTO_COMPOUND:
            made.AddTail(compoundFigure(static_cast<HTOCompound*>(entry), pen, brush, asPaths));
            break;
        case HTO_GROUP: {
            // A group does not become a figure: its entries join the list.
            auto* group = static_cast<HTOGroup*>(entry);
            // The recursion flattens nested groups: two single paths and a group of two more give
            // four figures in made. The group is empty before it is deleted.
            drain(*group, pen, brush, asPaths, made);
            delete group;
            break;
        }
        default:
            break;
        }
    }
}
} // namespace

int TOF_Input(TOF_ROOT* root, const AObList* figures)
{
    if (!root)
        return 0;
    if (figures)
        input(*root, *figures, 0);
    // The count includes earlier entries: a root with 2 that gains 3 paths returns 5.
    return root->getCount();
}

int TOF_CompoundInput(TOF_ROOT* root, const AObList* figures)
{
    if (!root)
        return 0;
    HTOCollectable temp;
    if (figures)
        input(temp, *figures, 0);
    root->appendObj(HTO_COMPOUND, TOF_ROOT::makeHTOCompound(temp), 0);
    return root->getCount();
}

int TOF_InputTwoGroup(TOF_ROOT* root, const AObList* first, const AObList* second)
{
    if (!root)
        return 0;
    // Both groups are appended even when a list is null or empty, so the second operand keeps its
    // place.
    HTOCollectable a, b;
    if (first)
        input(a, *first, 0);
    if (second)
        input(b, *second, 0);
    root->appendObj(HTO_GROUP, TOF_ROOT::makeHTOGroup(a), 0);
    root->appendObj(HTO_GROUP, TOF_ROOT::makeHTOGroup(b), 0);
    return root->getCount();
}

int TOF_InputTwoGroup(TOF_ROOT* root, const AObList* figures)
{
    // Figures A, B and C split into A and B, C. A single figure leaves rest empty, which still
    // yields a second group.
    AObList first, rest;
    if (figures) {
        for (POSITION pos = figures->GetHeadPosition(); pos;) {
            ARoot* object = figures->GetNext(pos);
            if (first.IsEmpty())
                first.AddTail(object);
            else
                rest.AddTail(object);
        }
    }
    const int r = TOF_InputTwoGroup(root, &first, &rest);
    // The lists only lend the figures.
    first.RemoveAll();
    rest.RemoveAll();
    return r;
}

void TOF_Output(TOF_ROOT* root, APen* pen, const ABrush* brush, AObList* out, int atTail, int asPaths,
                unsigned long flags)
{
    if (!root)
        return;
    AObList made;
    drain(*root, pen, brush, asPaths, made);
    // For flags 5 the loop sets bits 1 and 4, skips 2 and stops at 8. The test for zero ends it
    // when the top bit is shifted out. Children of compounds are not flagged.
    for (unsigned long bit = 1; bit && bit <= flags; bit <<= 1) {
        if (!(flags & bit))
            continue;
        for (POSITION pos = made.GetHeadPosition(); pos;)
            static_cast<AObject*>(made.GetNext(pos))->setObjectFlags(static_cast<uint32_t>(bit), 1);
    }
    // Without a list to fill, root has still been drained and the new figures are deleted.
    if (!out) {
        while (!made.IsEmpty())
            delete made.RemoveHead();
        return;
    }
    if (atTail)
        out->AddTail(&made);
    else
        out->AddHead(&made);
}

namespace
{
// A solid fill of the colour the engine attached to path, registered with document's tables; null
// for a path without a colour.
std::unique_ptr<ABrush> colourBrush(const HTOPath* path, ADocument* document)
{
    uint8_t r = 0, g = 0, b = 0;
    if (!path || !path->getColor(r, g, b))
        return nullptr;
    auto brush = std::make_unique<ASolidBrush>(AColor(r, g, b), "");
    if (document)
        AShellServices::get().addBrush(document, brush.get(), 0);
    return brush;
}
} // namespace

void TOF_ColorOutput(TOF_ROOT* root, APen* pen, AObList* out, int atTail, int asPaths, ADocument* document)
{
    if (!root)
        return;
    AObList made;
    while (root->getObjType() != HTO_NONE) {
        int kind = 0;
        void* entry = root->removeObj(&kind);
        if (kind == HTO_PATH) {
            auto* path = static_cast<HTOPath*>(entry);
            // This brush is destroyed at the end of the pass, so the figure must carry its own
            // copy.
            std::unique_ptr<ABrush> brush = colourBrush(path, document);
            made.AddTail(figureOf(path, pen, brush.get(), asPaths));
        } else if (kind == HTO_COMPOUND) {
            auto* compound = static_cast<HTOCompound*>(entry);
            auto* figure = new AComposite();
            if (pen)
                figure->AObject::changePen(pen);
            // This has to come before the loop below, which takes the paths out. A red and a blue
            // path give a red compound with a red and a blue child; if the first path has no
            // colour, the compound gets no fill.
            if (std::unique_ptr<ABrush> first = colourBrush(compound->getHTOPath(0), document))
                figure->AObject::changeBrush(first.get());
            while (HTOPath* path = compound->removeHTOPath()) {
                std::unique_ptr<ABrush> brush = colourBrush(path, document);
                figure->insertChild(figureOf(path, pen, brush.get(), asPaths), nullptr, 0);
            }
            delete compound;
            made.AddTail(figure);
        } else if (kind == HTO_GROUP) {
            // Groups are not converted; the collection is still drained.
            delete static_cast<HTOGroup*>(entry);
        }
    }
    if (!out) {
        while (!made.IsEmpty())
            delete made.RemoveHead();
        return;
    }
    if (atTail)
        out->AddTail(&made);
    else
        out->AddHead(&made);
}

void TOF_ColorOutput(TOF_ROOT* root, APen* pen, AObList* out, int atTail, int asPaths)
{
    // With a null document the fills are still made, just not registered.
    TOF_ColorOutput(root, pen, out, atTail, asPaths, AShellServices::get().getActiveDocument());
}

void TOF_Output(TOF_ROOT* root, const AObject* model, AObList* out, int atTail, int asPaths)
{
    TOF_Output(root, model ? model->getPen() : nullptr, model ? model->getBrush() : nullptr, out, atTail,
               asPaths, model ? model->getObjectFlags(OF_CONTOUR_CUT) : 0);
}

// The figures join whatever action already holds, and null figures add nothing, so operands can be
// loaded beforehand. When the answer is below 1, action is not drained.
int TOF_Action(TOF_ROOT* action, const AObList* figures, AObList* out, int atTail, int asPaths)
{
    if (!action)
        return -1;
    TOF_Input(action, figures);
    const int r = action->doAction(nullptr);
    if (r < 1)
        return r;
    TOF_Output(action, nullptr, nullptr, out, atTail, asPaths, 0);
    return r;
}
