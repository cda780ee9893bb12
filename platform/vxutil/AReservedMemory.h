// The emergency memory reserve: a block held from start-up and given back when an allocation
// fails, so that the program can still tell the user and save documents.
#pragma once

#include <cstddef>

// Reserves the block (again, after it was released). Returns false when it cannot be had.
bool AllocateReservedMemory(size_t bytes = 256 * 1024);
// Gives the block back (nothing when it is not held).
void ReleaseReservedMemory();
// Whether the block is held.
bool HasReservedMemory();
// A new-handler (std::set_new_handler): the first failing allocation releases the reserve and is
// retried; when no reserve is left it throws std::bad_alloc.
void NewMemoryHandler();
