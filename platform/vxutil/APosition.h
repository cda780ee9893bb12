// The opaque position handle that lists and maps hand out while walking their elements.
#pragma once

struct APositionTag;
// A position inside a list or map; null means "none" (before the head or past the tail).
using POSITION = APositionTag*;
