#pragma once

// Between the thread and message services: which thread ids are alive, and the clean-up of a
// thread's message queue when it ends. Both are called with AClock::waitLock() held.

#include "win/WinTypes.h"

// Whether `id` names a thread that has not ended.
bool ThreadAliveLocked(DWORD id);
// Drops the message queue of a thread that ends (defined by the message service).
void DropThreadQueueLocked(DWORD id);
