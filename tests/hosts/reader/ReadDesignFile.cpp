// Reads a native design file through the design host's own document store, as the design
// application opens it, and lists what its first page holds: one line "figure <class> fill
// <RRGGBB>" per object (or "fill none" without a solid fill), then "figures <count>", then one
// line "kerning <family>|<style>" per kern-pair table of the document. Exit status 0 when the
// file was read, 1 (with the reason on stderr) when not, 2 for a wrong command line. The desktop
// test checks a file the program saved with it.
//
// With --kern-missing FILE.vx FAMILY STYLE it writes a new document instead, whose kern pair "AV"
// belongs to a font of those names that is installed only while the file is written: a file
// that names a font the program does not have.
#include "ADesignHostApp.h"

#include "tavion/app/AFont.h"
#include "tavion/app/AFontKerning.h"
#include "tavion/app/AFontMgr.h"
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
        for (const auto& table : document->getCustomKerningTables())
            std::printf("kerning %s|%s\n", table->getFamilyName().c_str(), table->getStyleName().c_str());
    }
    app.cleanup();
    return status;
}

// A font with names only: its letters have no outlines of their own.
class NamedFont : public AFont
{
  public:
    NamedFont(const char* family, const char* style) : AFont(AString(family), AString(style)) {}
    int GetFontType() const override { return kOutlineFont; }
    int CoversSystemCodePage() const override { return 1; }
};

int writeKernedFile(const std::string& path, const char* family, const char* style)
{
    ARegistry::useMemoryHive();
    ADesignHostApp app([](const std::string& line) { std::fprintf(stderr, "design: %s\n", line.c_str()); });
    if (!app.initialize()) {
        std::fprintf(stderr, "the design core did not start\n");
        return 1;
    }
    AFontMgr* fonts = app.getFontMgr();
    AOSDocument* document = app.newDocument();
    int status = 1;
    if (!fonts || !document) {
        std::fprintf(stderr, "no font manager or no new document\n");
    } else if (fonts->GetFont(AString(family), AString(style), 1)) {
        std::fprintf(stderr, "the font %s %s is installed\n", family, style);
    } else {
        auto* font = new NamedFont(family, style);
        if (fonts->AppendFont(font) != 1) {
            delete font;
            std::fprintf(stderr, "the font %s %s could not be added\n", family, style);
        } else {
            document->SetCustomKerning(font, 'A', 'V', -0.1);
            if (document->OnSaveDocument(path.c_str()))
                status = 0;
            else
                std::fprintf(stderr, "%s could not be written: %s\n", path.c_str(),
                             document->getLastError().c_str());
        }
    }
    app.cleanup();
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    const bool write = argc == 5 && std::string(argv[1]) == "--kern-missing";
    if (argc != 2 && !write) {
        std::fprintf(stderr, "usage: vx_test_read_design FILE.vx\n"
                             "       vx_test_read_design --kern-missing FILE.vx FAMILY STYLE\n");
        return 2;
    }
    try {
        if (write)
            return writeKernedFile(argv[2], argv[3], argv[4]);
        return readFile(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
