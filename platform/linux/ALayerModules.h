#pragma once

// The modules of the Linux layer: parts that need large libraries (the SDL display back end, PNG
// files through cairo) are shared libraries of their own next to the layer's library, loaded when
// first used, so that programs that never use them (the RIP program) start without those
// libraries. A module, once loaded, stays for the process's life.

#include <string>

// The full path of the module `file` ("liblinuxsdl.so"): in the folder of the layer's library.
std::string vxLayerModulePath(const char* file);

// The address of `entry` in the module `file`, loading it on the first call (once per process; a
// failure is kept and reported again). Null with `error` naming the module and the reason when
// the module cannot be loaded or lacks the entry.
void* vxLayerModuleEntry(const char* file, const char* entry, std::string& error);
