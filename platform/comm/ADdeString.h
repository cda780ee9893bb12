// DDE instances and string handles. Item, service and topic names are registered in an instance
// and referred to by handle; names compare without regard to letter case, as DDE atoms do.
#pragma once

#include "comm/ACommTypes.h"

#include <cstdint>

// Creates a DDE instance; returns its identifier (never 0).
uint32_t DdeInitializeA();
// Frees every string handle of the instance.
void DdeUninitialize(uint32_t idInst);
// Returns the handle of the name in the instance (the same handle for the same name), or null
// when the instance is unknown or the name is null. Each call adds one reference.
HSZ DdeCreateStringHandleA(uint32_t idInst, const char* name, int codePage);
// Drops one reference; returns 1 when the handle was known.
int DdeFreeStringHandle(uint32_t idInst, HSZ hsz);
// Copies the name (NUL-terminated, truncated to max - 1 bytes) and returns its full length; with a
// null buffer only the length is returned. Returns 0 for an unknown handle.
uint32_t DdeQueryStringA(uint32_t idInst, HSZ hsz, char* buffer, uint32_t max, int codePage);
