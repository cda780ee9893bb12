// Describing a document as text, to compare a stored document with the one read back.
#pragma once

#include <string>

class ADocument;

// What the document holds, as text: the reference tables (names, and use counts except for the
// colours, which the outlines cached for wide pens count too), then the master
// page and every page with their layers and objects (class, name, geometry, pen and fill).
std::string vxDescribeDocument(ADocument& document);
