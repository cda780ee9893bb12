#pragma once

// The package-definition library of the distribution disc.
//
// A caller makes one definition file current with loadDllData, reads its values and lists, and
// closes it with releaseDllData. Texts are passed as byte strings; a value or item is copied into
// the caller's buffer without a terminating zero and the number of bytes written is returned, at
// most `size` (a text never ends in the middle of a UTF-8 sequence).
//
// The current definition is process-wide; the calls are serialised by a lock.
//
// Results: loadDllData and releaseDllData give 1 for success and 0 for failure. getValue and
// getListItem give the number of bytes written (0 for a key the definition does not give, or an
// empty text) and -1 when no definition is current, an argument is null or the item number is out
// of range. getListCount gives the number of items (0 for a list the definition does not name)
// and -1 when no definition is current.

#include <cstdint>
#include <string>

extern "C" {
int loadDllData(const char* path);
int getValue(const char* key, char* buffer, int32_t size);
int32_t getListCount(const char* key);
int getListItem(const char* key, int32_t item, char* buffer, int32_t size);
int releaseDllData();
}

// Why the last loadDllData failed (empty after a success).
std::string qrmLastError();
