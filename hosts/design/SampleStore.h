// Storing the sample document in a ".vx" compound file, laid out as the native document: the
// storage "Vextomark Contents" holding the stream "Header" (the file header block), the storage
// "Reference" (the reference tables), the storages "Master Page" and "Page 1", "Page 2", ... (each
// with the stream "Objects"), and last the storage "Index" with the stream "ClassTable". One
// archive runs through every stream, so objects refer to the shared items by identity.
//
// The document block, the embedded objects, the preview and the selection belong to the
// document's own store, which the design core does not offer yet; they are not written.
//
// The file is built in full and swapped in by the compound-file layer's commit (written beside the
// target, then renamed over it): an interrupted save leaves the old file whole.
#pragma once

#include <string>

class ADocument;

// Purges unused shared items (as every save does), then stores. 1 on success; 0 with the reason
// in `error`.
int vxStoreDocument(ADocument& document, const std::string& path, std::string& error);
// Reads a stored document into `document`, a new document whose tables hold no items yet and
// which has its master page and first page. 1 on success; 0 with the reason in `error`.
int vxLoadDocument(ADocument& document, const std::string& path, std::string& error);
// What the document holds, as text: the reference tables (names, and use counts except for the
// colours, which the outlines cached for wide pens count too), then the master
// page and every page with their layers and objects (class, name, geometry, pen and fill).
std::string vxDescribeDocument(ADocument& document);
