// The design host's run of compounds, the selection and swatch libraries on the sample page: a
// ring drawn as one compound with a hole; the ring selected by rectangle, moved, given another pen
// and duplicated through the selection (each step undone and redone); the document's colours
// written to a swatch library and read back.
#pragma once

#include <functional>
#include <string>

class ADocView;
class AOSDocument;

// The ring and the selection's steps in order; 1 when each behaved, else 0. The undo history is
// emptied afterwards.
int vxRunSampleEffects(AOSDocument& document, ADocView* view,
                       const std::function<void(const std::string&)>& log);
// The active document's colours written to a swatch library at swatchPath and read back; 1 when
// the library read back holds the same colours. Collecting the colours builds the figures'
// results, so this runs after the document has been stored and compared.
int vxRunSampleSwatches(const std::string& swatchPath, const std::function<void(const std::string&)>& log);
