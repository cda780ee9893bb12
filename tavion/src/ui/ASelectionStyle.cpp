/*
 * Applies a stroke or fill to the selected objects of a view, either the document's current pen or
 * brush or one taken from a given item. Both entry points first gather the selection, document and
 * database through targetOf and give up with 0 before any transaction opens if that fails. The
 * style is made ready in the document first; only then does a transaction open, the selection
 * change and finish close it.
 */
#include "tavion/ui/ASelectionStyle.h"

#include "tavion/app/ADocView.h"
#include "tavion/app/ADocument.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ABrushItem.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/APen.h"
#include "tavion/model/APenItem.h"
#include "tavion/model/ASelection.h"
#include "tavion/model/ATransaction.h"

#include <memory>

namespace
{

struct Target {
    ASelection* selection = nullptr;
    ADocument* document = nullptr;
    ADatabase* database = nullptr;
};

// Use the target only after a true result: on false its pointers may be null or only partly
// filled.
bool targetOf(ADocView* view, Target& out)
{
    if (!view)
        return false;
    out.selection = view->getSelection();
    out.document = view->getDocument();
    out.database = view->getCurDatabase();
    return out.selection && out.document && out.database && out.selection->getCount() > 0 &&
           out.selection->isAnyUnlockedObj(0);
}

// Expects an open transaction. When endTransaction returns null, nothing is notified or redrawn
// and the result is 0.
int finish(ADatabase* database, const char* name)
{
    const ATransactionBase* step = database->endTransaction(name);
    if (!step)
        return 0;
    const_cast<ATransactionBase*>(step)->notifyChanges(nullptr);
    // No tool redraws the active view after this change: every view redraws what it touched.
    ADocView::redrawChange(step, database->getDocument());
    return 1;
}

} // namespace

int applyDefaultStyleToSelection(ADocView* view, bool stroke)
{
    Target t;
    if (!targetOf(view, t))
        return 0;
    t.database->beginTransaction();
    if (stroke)
        t.selection->onChangePen(t.document->getCurrentPen(), nullptr);
    else
        t.selection->onChangeBrush(t.document->getCurrentBrush(), nullptr);
    return finish(t.database, stroke ? "Stroke" : "Fill");
}

// The item's class picks the path. Only a colour obeys the stroke flag: a pen item with stroke
// false still changes the pen and ends as "Stroke". Other kinds return 0.
int applyItemToSelection(ADocView* view, AReferItem* item, bool stroke)
{
    Target t;
    if (!item || !targetOf(view, t))
        return 0;
    if (auto* color = dynamic_cast<AColorItem*>(item)) {
        // A copy in the document's colour table (an item that cannot copy itself gives its RGB value).
        auto* copy = static_cast<AColorItem*>(color->duplicate());
        AColorItem* held = copy ? t.document->addColor(copy, 0) : t.document->addColor(color->getColor(), 0);
        // Leaving here is harmless to the database because the transaction has not begun yet.
        if (!held)
            return 0;
        t.database->beginTransaction();
        if (stroke) {
            t.selection->onChangePenColor(held, nullptr);
        } else {
            // This brush is local and is gone before finish runs.
            ASolidBrush brush(held, 0);
            t.document->addBrush(&brush, 0);
            t.selection->onChangeBrush(&brush, nullptr);
        }
        return finish(t.database, stroke ? "Stroke" : "Fill");
    }
    if (auto* penItem = dynamic_cast<APenItem*>(item)) {
        auto* copy = static_cast<APenItem*>(penItem->duplicate());
        if (!copy)
            return 0;
        APen pen(copy);
        pen.setOwnerPen(1);
        t.document->addPen(&pen, 0);
        t.database->beginTransaction();
        t.selection->onChangePen(&pen, nullptr);
        return finish(t.database, "Stroke");
    }
    if (auto* fill = dynamic_cast<ABrushItem*>(item)) {
        auto* copy = static_cast<ABrushItem*>(fill->duplicate());
        std::unique_ptr<ABrush> brush(copy ? copy->NewBrush(AFRect(0, 0, 1, 1)) : nullptr);
        if (!brush) {
            // Without a brush nothing else holds the copy, so it is deleted here; after a failed
            // duplicate this deletes null, which does nothing.
            delete copy;
            return 0;
        }
        // The fill owns the copied item until the document's table takes it over.
        brush->setOwnerBrush(1);
        t.document->addBrush(brush.get(), 0);
        t.database->beginTransaction();
        t.selection->onChangeBrush(brush.get(), nullptr);
        return finish(t.database, "Fill");
    }
    return 0;
}
