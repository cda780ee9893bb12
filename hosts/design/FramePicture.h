// The design host's window: the application's main frame as the start built it (the command
// profile's menus on a menu bar, its accelerator tables and tool palettes, the core's status bar)
// holding one drawing window with its rulers and a view of the sample document, written to
// "window.png" in the output folder and, when a display is asked for, shown on it until the user
// closes the frame (File > Exit or the window's close). A logging tool stands in for the built-in
// tools until a palette button or shortcut starts another: presses on the drawing, the status
// bar's position text, each tool started and each new document (File > New, Ctrl+N) go to the log.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class AApplication;
class AOSDocument;

// `display`: null or empty to write the picture only, else the display to show the frame on
// ("sdl"). False with `error` set when the frame cannot be made, the picture cannot be written or
// the display cannot be opened; `picture` is the PNG's path. Shown, the log gets "ready <left>
// <top> <width> <height> view <x> <y> press (<x>, <y>)": the frame's place on the screen, a point
// of the view on the screen and the drawing point a press there reaches; and "palette button
// <tool> at <x> <y>": the middle of a palette button of another tool on the screen. The frame
// stays the application's (hidden) when this returns. An empty outDir writes no picture.
// `moreFiles` open in drawing windows of their own after the first; a file that cannot be read is
// said in a message box. `interactive` is a person's run rather than the sample's: the tool the
// start made current stays (no logging tool), and closing the frame asks about modified documents.
// Shown, the log also gets "tool button <tool> at <x> <y>" for each tool on a shown palette, and
// an interactive run shows the reference library's colours beside the drawing (ASwatchBar) and
// logs "swatch <name> at <x> <y>" for each.
bool showHostFrame(AApplication& app, AOSDocument& document, const std::filesystem::path& outDir,
                   const char* display, std::string& picture, std::string& error,
                   const std::function<void(const std::string&)>& log,
                   const std::vector<std::string>& moreFiles = {}, bool interactive = false);

// The started application's main frame as the command profile made it: its menu on a menu bar and
// its tool palettes, written to "palettes.png", and its File menu opened from the bar, written to
// "menu.png". The log gets the menu titles and the number of palettes. False with `error` set
// when the frame has no profile menu or a picture cannot be written.
bool writeProfilePictures(AApplication& app, const std::filesystem::path& outDir, std::string& error,
                          const std::function<void(const std::string&)>& log);
