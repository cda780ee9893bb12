/*
 * Imports a file by running the merge tool's own command with scripted answers in place of a user,
 * then judges the result from the page. The object count, the automatic-placement setting and the
 * active view are read before the command runs. The setting and the view are put back before the
 * checks, so a failed check leaves them restored.
 */
#include "SamplePlace.h"

#include "framework/CCommonDialogs.h"
#include "linux/AScriptedAgent.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/AConfig.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/ADocument.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ASelection.h"
#include "tavion/ui/ATool.h"
#include "tavion/ui/AToolEngine.h"
#include "ui/dialog/WinDialog.h"
#include "ui/window/WinWindow.h"
#include "vxutil/AObList.h"

#include <cmath>
#include <cstdio>

namespace
{

// The merge tool's command ("Import...").
constexpr unsigned kImportCommand = 51743;

int objectCount(ADatabase* page)
{
    // A null page counts as empty, so the count cannot grow by one and the caller reports failure.
    AObList all;
    if (page)
        page->getAllObjects(all, 0);
    return all.GetCount();
}

} // namespace

int vxPlaceSampleFile(const std::string& path, ADocView* view, AToolEngine* engine,
                      const std::function<void(const std::string&)>& log)
{
    AApplication* app = AApplication::getApp();
    AConfig* config = app ? app->getConfig() : nullptr;
    ADocument* document = view ? view->getDocument() : nullptr;
    if (!config || !document || !engine || !engine->getToolByName("AMergeTool"))
        return 0;
    ADatabase* page = view->getCurDatabase();
    const int before = objectCount(page);
    const int autoPlace = config->getAutoPlace();
    config->setAutoPlace(1);
    {
        // The file dialog takes the file's name and OK.
        AScriptedAgent agent;
        agent.answerDialog([&path](HWND dialog) {
            SetDlgItemText(dialog, kFileNameEdit, path.c_str());
            SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                        reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
        });
        AUserAgentScope scope(agent);
        ADocView* previous = ADocView::GetActiveView();
        ADocView::SetActiveView(view);
        engine->onToolCommand(kImportCommand);
        ADocView::SetActiveView(previous);
    }
    config->setAutoPlace(autoPlace);
    ASelection* selection = view->getSelection();
    AFRect box;
    // Exactly one more object than before must exist: an import that brings in none, or two, fails
    // here.
    if (objectCount(page) != before + 1 || !selection || selection->getCount() != 1 ||
        !selection->getBoundingBox(&box))
        return 0;
    const AFPoint size = document->getPageSize();
    const AFPoint centre((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    // A box from 2 to 4 has its centre at 3, which fits a page 6 wide; the tolerance only absorbs
    // rounding.
    if (std::fabs(centre.x - size.x / 2) > 1e-6 || std::fabs(centre.y - size.y / 2) > 1e-6)
        return 0;
    char text[160];
    std::snprintf(text, sizeof text, "placed %s at the page centre (%.2f, %.2f) through \"Import...\"",
                  path.c_str(), centre.x, centre.y);
    log(text);
    return 1;
}
