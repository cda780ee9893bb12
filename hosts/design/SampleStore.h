// Storing the sample page in a compound file. The shared items the page's objects use are stored
// first, one stream per table ("Colors", "Pens", "Fills"), then the page's object store in the
// stream "Objects"; one archive runs through the streams, so objects refer to the items by their
// identities. The file is built in full and swapped in by the compound-file layer's commit
// (written beside the target, then renamed over it): an interrupted save leaves the old file whole.
#pragma once

#include "AObList.h"

#include <memory>
#include <string>

class ADatabase;
class ADocument;

// A page read back with the shared items its objects use. The page goes first, then the fills,
// the pens and the colours (items outlive every object that counts them).
class ALoadedPage {
public:
    ALoadedPage() = default;
    ALoadedPage(const ALoadedPage&) = delete;
    ALoadedPage& operator=(const ALoadedPage&) = delete;
    ~ALoadedPage();

    std::unique_ptr<ADatabase> page;
    AObList colours; // owned items
    AObList pens;    // owned items
    AObList fills;   // owned items
};

// 1 on success; 0 with the reason in `error`.
int vxStorePage(const ADocument& document, const ADatabase& page, const std::string& path, std::string& error);
// The page read back, or null with the reason in `error`.
std::unique_ptr<ALoadedPage> vxLoadPage(const std::string& path, std::string& error);
// What the page holds, as text: every object with its class, name, geometry, pen and fill.
std::string vxDescribePage(const ADatabase& page);
