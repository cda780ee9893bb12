// Reads a native design file through the design host's own document store, as the design
// application opens it, and lists what its first page holds: one line "figure <class> fill
// <RRGGBB>" per object (or "fill none" without a solid fill), then "figures <count>". Exit status
// 0 when the file was read, 1 (with the reason on stderr) when not, 2 for a wrong command line.
// The desktop test checks a file the program saved with it.
#include "ADesignHostApp.h"

#include "tavion/app/AOSDocument.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/AObject.h"
#include "win/WinRegistry.h"

#include <cstdio>
#include <exception>
#include <string>

namespace
{

std::string fillOf(const AObject* object)
{
    const ABrush* brush = object->getBrush();
    if (!brush || !brush->IsSolid())
        return "none";
    const AColor colour = brush->Color();
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", colour.getRed(), colour.getGreen(), colour.getBlue());
    return text;
}

int readFile(const std::string& path)
{
    ARegistry::useMemoryHive();
    ADesignHostApp app([](const std::string& line) { std::fprintf(stderr, "design: %s\n", line.c_str()); });
    if (!app.initialize()) {
        std::fprintf(stderr, "the design core did not start\n");
        return 1;
    }
    std::string error;
    AOSDocument* document = app.openDocument(path, error);
    ADatabase* page = document ? document->getDatabase(0) : nullptr;
    int status = 0;
    if (!page) {
        std::fprintf(stderr, "%s could not be read: %s\n", path.c_str(),
                     error.empty() ? "no page" : error.c_str());
        status = 1;
    } else {
        AObList objects;
        page->getAllObjects(objects, 0);
        int count = 0;
        for (POSITION pos = objects.GetHeadPosition(); pos; ++count) {
            const auto* object = static_cast<const AObject*>(objects.GetNext(pos));
            std::printf("figure %s fill %s\n", object->getClassName().c_str(), fillOf(object).c_str());
        }
        std::printf("figures %d\n", count);
    }
    app.cleanup();
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vx_test_read_design FILE.vx\n");
        return 2;
    }
    try {
        return readFile(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
