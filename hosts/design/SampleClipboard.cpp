/*
 * Carries the sample page through the clipboard and an embedded object through a saved file, split
 * over two runs. vxRegisterSampleServer has to come before vxSampleCopyAndEmbed, which creates an
 * item by the server's class. That function copies the page before adding the embedded object, so
 * the object is not among the copied ones. vxSamplePasteAndLoad relies on the clipboard and on
 * "embedded.vx" from the first run, using the same output folder.
 */
#include "SampleClipboard.h"

#include "ADesignHostApp.h"
#include "SampleRender.h"
#include "ole/OleServers.h"
#include "plugins/oleservers/OleTestShape.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/app/AOleObject.h"
#include "tavion/app/APCCntrItem.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/ASelection.h"
#include "win/WinPath.h"

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace
{

// A null page counts as empty and gives 0.
int countObjects(ADatabase* page)
{
    AObList objects;
    if (page)
        page->getAllObjects(objects, 0);
    return int(objects.GetCount());
}

} // namespace

void vxRegisterSampleServer(const ASampleSay& say)
{
    const std::string module = (fs::path(vxProgramFolder()) / "OleServers" / "OleTestShape.so").string();
    AfxOleRegisterServer(vxTestShapeServerInfo(module.c_str()));
    say("OLE: the test shape server registered from " + module);
}

bool vxSampleCopyAndEmbed(ADesignHostApp& app, AOSDocument& document, const std::string& outDir,
                          const ASampleSay& say)
{
    ADocView* view = app.getView();
    // The copy goes through the view's selection, so the view has to be showing this very
    // document.
    if (!view || view->getOSDocument() != &document)
        return false;
    ADocView::SetActiveView(view);
    view->getSelection()->resetSelection(0);
    if (!view->editSelectAll() || !view->editCopy()) {
        say("clipboard: the sample page could not be copied");
        return false;
    }
    say("clipboard: " + std::to_string(view->getSelection()->getCount()) +
        " objects copied (native document, picture and bitmap)");
    view->getSelection()->resetSelection(0);

    // A page with an embedded test shape beside the sample's objects.
    auto* item = new APCCntrItem(&document);
    if (!item->CreateNewItem(CLSID_VxTestShape)) {
        // Delete() is the item's own way out: it also removes the item from the document it was
        // constructed with.
        item->Delete();
        say("OLE: the test shape could not be made (is OleTestShape.so built?)");
        return false;
    }
    item->DoVerb(1, nullptr); // recoloured by its server: the picture follows
    auto* object = new AOleObject(item);
    if (document.getDatabase(0)->onInsertChild(object, nullptr, 0, static_cast<ALayer*>(nullptr)) != 1)
        return false;
    // The extent is brought up to date before the item is closed, and the document is saved after
    // that.
    item->updateExtent();
    item->Close();
    const std::string embedded = (fs::path(outDir) / "embedded.vx").string();
    if (!document.OnSaveDocument(embedded.c_str())) {
        say("OLE: storing " + embedded + ": " + document.getLastError().str());
        return false;
    }
    say("OLE: stored " + embedded + " with an embedded " + item->GetUserType(USERCLASSTYPE_FULL) + " (item " +
        std::to_string(object->getItemNumber()) + ")");
    return true;
}

bool vxSamplePasteAndLoad(ADesignHostApp& app, const std::string& outDir, const AFRect& sheet, double dpi,
                          const ASampleSay& say)
{
    AOSDocument* document = app.newDocument();
    // Fetched after newDocument(), since the paste is meant for the new document, whose objects
    // are counted below.
    ADocView* view = app.getView();
    if (!document || !view)
        return false;
    document->setPageSize(AFPoint(sheet.Width(), sheet.Height()));
    if (!view->editPaste(nullptr)) {
        say("clipboard: nothing to paste (run the first step before)");
        return false;
    }
    say("clipboard: pasted " + std::to_string(countObjects(document->getDatabase(0))) + " objects");

    // The document with the embedded object: its object finds its item by number.
    const std::string embedded = (fs::path(outDir) / "embedded.vx").string();
    // A separate document with no view of its own here: it serves to check the stored item and is
    // not what gets rendered.
    auto loaded = std::make_unique<AOSDocument>();
    if (!loaded->OnOpenDocument(embedded.c_str())) {
        say("OLE: " + embedded + " could not be read: " + loaded->getLastError().str());
        return false;
    }
    int bound = 0;
    AObList objects;
    loaded->getDatabase(0)->getAllObjects(objects, 0);
    // GetNext returns the current object and moves pos on, and pos becomes null after the last
    // one. An object counts as bound when it has an item and both carry the same number; one such
    // object is enough to pass.
    for (POSITION pos = objects.GetHeadPosition(); pos;)
        if (auto* ole = dynamic_cast<AOleObject*>(objects.GetNext(pos)))
            if (ole->getItem() && ole->getItem()->m_dwItemNumber == ole->getItemNumber())
                ++bound;
    say("OLE: read " + embedded + ": " + std::to_string(loaded->GetItemCount()) + " embedded item(s), " +
        std::to_string(bound) + " bound to its object by number");
    if (bound == 0)
        return false;
    loaded.reset();

    const std::string picture = (fs::path(outDir) / "paste.png").string();
    ASampleRenderResult drawn;
    std::string error;
    AFRect shown = sheet;
    // Leaves a margin around the sheet: a sheet of 8.5 by 11 is rendered as 9 by 11.5.
    shown.InflateRect(0.25, 0.25);
    if (!vxRenderPage(view, shown, dpi, picture, drawn, error)) {
        say("rendering " + picture + ": " + error);
        return false;
    }
    say("rendered the pasted page to paste.png (" + std::to_string(drawn.inkedPixels) + " pixels drawn)");
    // A picture that was written but has nothing drawn on it still counts as a failure.
    return drawn.inkedPixels > 0;
}
