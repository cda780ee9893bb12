// Building a profile's toolbars as tool palettes: buttons for tools and application commands,
// separators that never lead, trail or double, nested toolbars as pop-out palettes (a pop-out of
// one button becomes that button), and each top palette floated or docked on its side.
#include "tavion/app/AApplication.h"
#include "tavion/ui/APaletteDocking.h"
#include "tavion/ui/AToolEngine.h"
#include "tavion/ui/AToolGUIManager.h"
#include "tavion/ui/AToolPalette.h"
#include "tavion/ui/AUPCFile.h"

#include "framework/CFrameWnd.h"
#include "framework/FrameworkDefs.h"

#include <cstring>
#include <memory>

namespace
{
constexpr int kFirstPaletteId = 59424;

// What a pop-out of one button hands back to its parent instead of a palette.
struct HandBack {
    ATool* tool = nullptr;
    AToolPalette* sub = nullptr;
    int command = 0;
    int bitmap = 0;
    bool valid = false;
};

void dropPalette(AToolGUIManager* manager, AToolPalette* palette)
{
    manager->removeToolPalette(palette);
    delete palette;
}
} // namespace

int AUPCFile::s_nextPaletteId = kFirstPaletteId;

AToolPalette* AUPCFile::realiseToolbar(AToolGUIManager* manager, CFrameWnd* frame, APaletteDocking& docking,
                                       const AUPCToolbar& toolbar, int popOut, void* handBackOut, int* failed)
{
    if (toolbar.getButtons().getCount() == 0)
        return nullptr;
    auto* palette = new AToolPalette; // the manager owns it from here
    manager->addToolPalette(palette);
    if (!palette->create(frame, s_nextPaletteId++)) {
        dropPalette(manager, palette);
        *failed = 1;
        return nullptr;
    }
    AToolEngine* engine = toolEngine();
    bool pendingSeparator = false;
    int sinceSeparator = 0;
    int buttons = 0;
    HandBack last;
    auto beforeButton = [&] {
        if (pendingSeparator)
            palette->addSeparator();
        pendingSeparator = false;
        ++sinceSeparator;
        ++buttons;
    };
    for (const auto& element : toolbar.getButtons()) {
        if (const auto* name = dynamic_cast<const AUPCString*>(element.get())) {
            if (ATool* tool = engine ? engine->getToolByName(name->getString()) : nullptr) {
                beforeButton();
                palette->addItem(tool);
                last = HandBack{tool, nullptr, 0, 0, true};
                continue;
            }
            for (const auto& item : m_commands) {
                const auto* command = static_cast<const AUPCCommand*>(item.get());
                if (command->isMainApp() && std::strcmp(command->getName(), name->getString()) == 0) {
                    beforeButton();
                    palette->addItem(static_cast<int>(command->getID()),
                                     static_cast<int>(command->getIconID()));
                    last = HandBack{nullptr, nullptr, static_cast<int>(command->getID()),
                                    static_cast<int>(command->getIconID()), true};
                    break;
                }
            }
        } else if (const auto* word = dynamic_cast<const AUPCReserved*>(element.get())) {
            if (word->is(AUPCWord::separator) && sinceSeparator > 0)
                pendingSeparator = true;
            sinceSeparator = 0;
        } else if (const auto* nested = dynamic_cast<const AUPCToolbar*>(element.get())) {
            HandBack single;
            AToolPalette* sub = realiseToolbar(manager, frame, docking, *nested, 1, &single, failed);
            if (*failed) {
                dropPalette(manager, palette);
                return nullptr;
            }
            if (sub) {
                beforeButton();
                palette->addItem(sub);
                last = HandBack{nullptr, sub, 0, 0, true};
            } else if (single.valid) {
                beforeButton();
                if (single.tool)
                    palette->addItem(single.tool);
                else if (single.sub)
                    palette->addItem(single.sub);
                else
                    palette->addItem(single.command, single.bitmap);
                last = single;
            }
        }
    }
    if (buttons == 0) {
        dropPalette(manager, palette);
        return nullptr;
    }
    if (popOut && buttons == 1) {
        *static_cast<HandBack*>(handBackOut) = last;
        dropPalette(manager, palette);
        return nullptr;
    }
    palette->setName(toolbar.getName());
    palette->SetWindowText(toolbar.getName());
    // Placed hidden; pop-outs stay hidden until they are opened.
    palette->show(0);
    if (popOut)
        return palette;
    // Floated or docked as the palette places itself (far-off floating places are kept on the
    // screen); shown unless the profile hides it.
    palette->place(docking, AString(toolbar.getPlacement().getWord()),
                   AString(toolbar.getPosition().getWord()), toolbar.getX(), toolbar.getY(),
                   toolbar.getVisibility().is(AUPCWord::hide) ? 0 : 1);
    return palette;
}

int AUPCFile::createToolbars(AToolGUIManager* manager)
{
    s_nextPaletteId = kFirstPaletteId;
    AApplication* app = AApplication::getApp();
    auto* frame = app ? dynamic_cast<CFrameWnd*>(app->m_pMainWnd) : nullptr;
    if (!manager || !frame)
        return 0;
    AToolEngine* engine = toolEngine();
    // The starting points of the sides: the frame's client area less the status bar.
    CRect client;
    frame->GetClientRect(&client);
    int statusHeight = 0;
    if (CControlBar* status = frame->GetControlBar(AFX_IDW_STATUS_BAR); status && status->IsVisible()) {
        CRect bar;
        status->GetWindowRect(&bar);
        statusHeight = bar.Height();
    }
    APaletteDocking docking(client, statusHeight);
    for (const auto& item : m_toolbars) {
        int failed = 0;
        HandBack unused;
        AToolPalette* palette = realiseToolbar(
            manager, frame, docking, *static_cast<const AUPCToolbar*>(item.get()), 0, &unused, &failed);
        if (failed)
            return 0;
        if (palette)
            palette->activeToolChanged(engine ? engine->getActiveTool() : nullptr);
    }
    frame->RecalcLayout();
    return 1;
}
