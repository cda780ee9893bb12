// Reads arbitrary bytes as a command profile. Nothing may crash, hang or throw: errors are shown
// (to a silent user agent) and reading ends. A profile that reads is built into every menu and
// accelerator table it names, and the nesting of what was read stays within its bound.
#include "linux/ADefaultAgent.h"
#include "tavion/ui/AUPCFile.h"
#include "ui/menu/WinAccel.h"
#include "ui/menu/WinMenu.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
int popupDepth(const AUPCMenuItemList& items)
{
    int deepest = 0;
    for (const auto& item : items)
        if (const auto* popup = dynamic_cast<const AUPCMenuPopupItem*>(item.get())) {
            const int depth = 1 + popupDepth(popup->getItems());
            deepest = depth > deepest ? depth : deepest;
        }
    return deepest;
}

int toolbarDepth(const AUPCButtonList& buttons)
{
    int deepest = 0;
    for (const auto& item : buttons)
        if (const auto* bar = dynamic_cast<const AUPCToolbar*>(item.get())) {
            const int depth = 1 + toolbarDepth(bar->getButtons());
            deepest = depth > deepest ? depth : deepest;
        }
    return deepest;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static ADefaultAgent silent(nullptr);
    AUserAgentScope scope(silent);
    std::vector<uint8_t> bytes(data, data + size);
    FILE* in = fmemopen(bytes.data(), bytes.size(), "r");
    if (!in)
        return 0;
    AUPCFile file;
    int ok = 0;
    {
        AUPCParser parser(in);
        ok = file.readObject(parser);
    }
    std::fclose(in);
    if (!ok) {
        if (file.getCommandList().getCount() || file.getMenuList().getCount())
            std::abort(); // a profile that fails keeps the (empty) one before
        return 0;
    }
    for (const auto& item : file.getMenuList()) {
        const auto* menu = static_cast<const AUPCMenu*>(item.get());
        if (popupDepth(menu->getItems()) > AUPCParser::maxNesting)
            std::abort();
        if (!file.createMenu(nullptr, menu->getName(), nullptr, 1))
            std::abort();
    }
    for (const auto& item : file.getToolbarList())
        if (toolbarDepth(static_cast<const AUPCToolbar*>(item.get())->getButtons()) >= AUPCParser::maxNesting)
            std::abort();
    for (const auto& item : file.getAccelTableList()) {
        HACCEL table = file.createAccelTable(static_cast<const AUPCAccelTable*>(item.get())->getName());
        if (!table)
            std::abort();
        DestroyAcceleratorTable(table);
    }
    for (const auto& item : file.getCommandList()) {
        AString text;
        file.getToolHotKeyString(static_cast<const AUPCCommand*>(item.get())->getName(), text);
    }
    return 0;
}
