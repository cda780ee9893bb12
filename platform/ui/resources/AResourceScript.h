// The resource script: this system's text format for dialog templates, menus, accelerator tables,
// string tables and the image files of bitmaps, icons and cursors (docs/resources.md). The parser
// is strict: any error stops it with "<file>:<line>: <what>". It uses the standard library only,
// so that the build tool that checks and embeds resources (vxrc) compiles it as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ui
{

// Where a resource was defined, for messages.
struct AResourceOrigin {
    std::string file;
    int line = 0;
    std::string text() const { return file + ":" + std::to_string(line); }
};

// One control of a dialog template; coordinates in dialog units.
struct ADialogItem {
    std::string className; // "Button", "Edit", "Static", "ListBox", "ComboBox", ... as written
    std::string text;
    int id = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    uint32_t style = 0;
    uint32_t exStyle = 0;
};

struct ADialogTemplate {
    int id = 0;
    std::string caption;
    int x = 0, y = 0, cx = 0, cy = 0; // dialog units
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int pointSize = 8;
    std::string faceName = "MS Shell Dlg";
    std::vector<ADialogItem> items;
    AResourceOrigin origin;
};

// Menu item flags as the platform's menus keep them.
enum : uint32_t {
    kMenuGrayed = 0x0001,
    kMenuDisabled = 0x0002,
    kMenuChecked = 0x0008,
    kMenuPopup = 0x0010,
    kMenuBreak = 0x0040,
    kMenuSeparator = 0x0800,
    kMenuHelp = 0x4000,
};

struct AMenuItem {
    std::string text;             // empty for a separator
    int id = 0;                   // 0 for popups and separators
    uint32_t flags = 0;           // kMenu* bits; kMenuPopup for a popup, kMenuSeparator for a separator
    std::vector<AMenuItem> items; // a popup's items
};

struct AMenuTemplate {
    int id = 0;
    std::vector<AMenuItem> items;
    AResourceOrigin origin;
};

// Accelerator flags as the platform's accelerator entries keep them.
enum : uint8_t { kAccelVirtKey = 0x01, kAccelShift = 0x04, kAccelControl = 0x08, kAccelAlt = 0x10 };

struct AAccelerator {
    uint8_t flags = 0; // kAccel* bits; without kAccelVirtKey the key is a character code
    uint16_t key = 0;  // virtual-key code or character
    uint16_t command = 0;
};

struct AAcceleratorTable {
    int id = 0;
    std::vector<AAccelerator> entries;
    AResourceOrigin origin;
};

struct AImageResource {
    enum Kind { kBitmap, kIcon, kCursor };
    Kind kind = kBitmap;
    int id = 0;
    std::string path; // as written: relative to the script's folder
    int hotX = 0, hotY = 0;
    AResourceOrigin origin;
};

struct AResourceString {
    std::string text; // Windows-1252
    AResourceOrigin origin;
};

// Everything of one module (every script of a library, merged).
struct AResourceScript {
    std::vector<ADialogTemplate> dialogs;
    std::vector<AMenuTemplate> menus;
    std::vector<AAcceleratorTable> accelerators;
    std::map<unsigned, AResourceString> strings;
    std::vector<AImageResource> images;
};

// Parses one script (UTF-8 text; strings are kept in Windows-1252) and adds its resources to
// out. An id defined twice for one kind, in this script or one merged before, is an error.
// Returns false with "<fileName>:<line>: <what>" in error.
bool parseResourceScript(const std::string& text, const std::string& fileName, AResourceScript* out,
                         std::string* error);

// Checks an image file (PNG, or an uncompressed BMP of 1, 4, 8, 24 or 32 bits per pixel) and
// gives its size. Returns false with the reason in error.
bool checkResourceImage(const uint8_t* data, size_t size, int* width, int* height, std::string* error);

// The names of the kinds, for messages ("dialog", "menu", ...).
const char* resourceKindName(int kind);

} // namespace ui
