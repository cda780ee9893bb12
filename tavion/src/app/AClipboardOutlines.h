// The stroke outlines of the figures the last copy put on the clipboard. A copy draws its clone
// (the picture and the bitmap), so the clone's paths keep their outlines; once the native data is
// made they go to this keeper instead of going with the clone. A paste of those same native bytes
// loads them into figures of exactly the same geometry and pens, and each takes its outline back
// instead of making it again to measure its box. Any other paste (other bytes, a figure that
// differs) makes its own.
#pragma once

#include <cstddef>
#include <cstdint>

class ADatabase;

namespace AClipboardOutlines
{
// A digest of native clipboard data, to know the same bytes again.
uint64_t digestOf(const void* bytes, size_t size);
// Takes the outlines the paths of the page keep (in groups too) for the native data of that
// digest, in place of whatever was kept before.
void keep(uint64_t digest, ADatabase* page);
// Hands the kept outlines, in order, to the paths of a page loaded from native data of that
// digest, each to the path it was made for (same geometry and pen, else that path makes its own).
// Nothing is kept afterwards. The number of paths that took one.
size_t handOn(uint64_t digest, ADatabase* page);
// Whether outlines are kept for native data of that digest.
bool holds(uint64_t digest);
// Lets go of what is kept.
void forget();
} // namespace AClipboardOutlines
