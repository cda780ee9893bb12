// Imports arbitrary bytes as a plain-text colour library into a library that holds one colour. A
// refused import must leave the library as it was; the colour table holds only colour items.
#include "tavion/app/AApplication.h"
#include "tavion/app/AConfig.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/AReferTable.h"
#include "tavion/model/AReferTableSet.h"
#include "tavion/model/AReferenceManager.h"
#include "tavion/model/ASwatchTable.h"
#include "vxutil/AException.h"
#include "vxutil/AFilePath.h"
#include "vxutil/AStringArray.h"
#include "win/WinRegistry.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

namespace
{
// The application with the reference classes, made once for the whole run.
struct Environment {
    std::unique_ptr<AApplication> app;
    std::string file;
    Environment()
    {
        ARegistry::useMemoryHive();
        app = std::make_unique<AApplication>();
        // The reference tables of the four shared item classes, without a start of the whole
        // application (no main window or plug-ins are needed to import colours).
        AStringArray names;
        for (const char* name : {"ALayerItem", "APenItem", "AColorItem", "ASolidBrushItem"})
            names.Add(AString(name));
        AReferTableSet::setReferTypes(names);
        AReferenceManager::createStdLibrary();
        file = (std::filesystem::temp_directory_path() /
                ("vx_swatch_text_" + std::to_string(::getpid()) + ".txt"))
                   .string();
        checkKnownGoodImport();
    }
    // A valid colour library must add its colours once at start-up; otherwise every input would
    // be refused for want of a working import and the run would prove nothing.
    void checkKnownGoodImport() const;
    ~Environment()
    {
        std::remove(file.c_str());
        AReferenceManager::freeStdReference();
        AReferTableSet::setReferTypes(AStringArray());
        app.reset();
    }
};

Environment& environment()
{
    static Environment env;
    return env;
}

std::string colourNames(const ASwatchTable& library)
{
    std::string out;
    AReferTable* colours = library.getReferTable("AColorItem");
    for (POSITION pos = colours ? colours->GetHeadPosition() : nullptr; pos;) {
        auto* item = dynamic_cast<AColorItem*>(colours->GetNext(pos));
        if (!item)
            std::abort(); // only colour items reach the colour table
        out += std::string(item->getItemName()) + "\n";
    }
    return out;
}
void Environment::checkKnownGoodImport() const
{
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << "#ARGBColorItem\n255, 0, 0, Red\n0, 255, 0, Green\n";
    }
    ASwatchTable library;
    library.newTable();
    int ok = 0;
    try {
        ok = library.loadLibrary(AFilePath(file.c_str()));
    } catch (const AException&) {
        ok = 0;
    }
    const std::string names = colourNames(library);
    if (!ok || names.find("Red\n") == std::string::npos || names.find("Green\n") == std::string::npos) {
        std::fprintf(stderr,
                     "swatch_text: a valid colour library was not imported (result %d, colours:\n%s)\n", ok,
                     names.c_str());
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Environment& env = environment();
    {
        std::ofstream out(env.file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    ASwatchTable library;
    library.newTable();
    auto* old = new ARGBColorItem(AColor(1, 2, 3));
    old->setItemName("Old");
    library.addItem(old, nullptr);
    const std::string before = colourNames(library);
    int ok = 0;
    try {
        ok = library.loadLibrary(AFilePath(env.file.c_str()));
    } catch (const AException&) {
        std::abort(); // failures are answered with 0, never thrown
    }
    // An accepted import replaces the library's colours; a refused one leaves them.
    const std::string after = colourNames(library);
    if (!ok && after != before)
        std::abort();
    return 0;
}
