// The logging tool's preference dialog on a real display (--pref-dialog): a length field with its
// spin and a check box in the tool layer's preference dialog, shown modally until the user ends
// it. The dialog as first shown goes to "preferences.png" in the output folder, and the log gets
// "prefs ready <width> <height> inset <left> <top> <right> <bottom> field <x> <y> spin <x> <y>
// check <x> <y> ok <x> <y>" (the client size and the points in client coordinates of the
// dialog), then, once it is ended, "preference length <inches> in check <0|1>" (the values OK
// applied; the defaults 1 inch and 0 when it was cancelled).
#pragma once

#include <filesystem>
#include <functional>
#include <string>

class AApplication;

// False with `error` set when the display cannot be opened or the dialog cannot be shown.
bool vxRunPrefDialog(AApplication& app, const std::filesystem::path& outDir, const char* display,
                     std::string& error, const std::function<void(const std::string&)>& log);
