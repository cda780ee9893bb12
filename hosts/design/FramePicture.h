// The design host's frame: a frame window with a menu bar and a status bar built from the host's
// resources and a white pane, written to "frame.png" in the output folder and, when a display is
// asked for, shown on it until the user closes the frame (File > Exit or the window's close).
#pragma once

#include <filesystem>
#include <string>

// `display`: null or empty to write the picture only, else the display to show the frame on
// ("sdl"). False with `error` set when the frame cannot be made, the picture cannot be written or
// the display cannot be opened; `picture` is the PNG's path.
bool showHostFrame(const std::filesystem::path& outDir, const char* display, std::string& picture,
                   std::string& error);
