#pragma once

// The steps of the engine's life cycle, reported as they run. A test or a host installs an
// observer to follow them; one that answers false at a "create ..." step makes that creation
// fail (the start then frees what it made).

#include <functional>

using AQuellixStepObserver = std::function<bool(const char* step)>;

// Installs the observer (an empty function removes it). Host thread only.
void vxSetQuellixStepObserver(AQuellixStepObserver observer);
