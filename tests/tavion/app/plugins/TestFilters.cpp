// A filter plug-in with a small foreign format of its own, for the filter lists and lookups.
//
// A box file is one line "<tag> <left> <bottom> <right> <top>": one closed rectangle. Each import
// filter reads the files of its tag (by extension, or as clipboard data of its registered format)
// and counts its reads. The export filters write the page's box in the same form; one of them
// writes half and fails.
#include "tavion/app/ADocument.h"
#include "tavion/app/AExportFilter.h"
#include "tavion/app/AImportFilter.h"
#include "tavion/app/APlugInLib.h"
#include "tavion/figures/APath.h"
#include "tavion/model/ADatabase.h"
#include "vxutil/AFile.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <string>

namespace
{

struct FilterKind {
    const char* className;
    const char* description;
    int priority;
    const char* extension;  // with its dot
    const char* clipFormat; // registered clipboard format name
    const char* tag;
};

// Listed here in no order: the lists sort by description and by priority.
constexpr FilterKind kKinds[] = {
    {"BoxImport", "box drawing", 2, ".box", "VXBOX", "BOX"},
    {"CrateImport", "Crate", 2, ".crate", "VXCRATE", "CRATE"},
    {"LowBoxImport", "Another box", 1, ".box", "VXLOW", "BOX"},
    {"HiddenBoxImport", "Hidden box", -1, ".hidden", "VXHIDDEN", "HIDDEN"},
};

int g_reads[4] = {0, 0, 0, 0};

APath* rectangle(double l, double b, double r, double t)
{
    auto* p = new APath(AFPoint(l, b));
    p->appendLine({r, b});
    p->appendLine({r, t});
    p->appendLine({l, t});
    p->appendLine({l, b});
    return p;
}

template <int N> class BoxImport : public AImportFilter
{
  public:
    static const AString s_name;
    BoxImport()
    {
        m_description = AString(kKinds[N].description);
        m_priority = kKinds[N].priority;
        m_format = 100 + N;
    }
    const AString& getClassName() const override { return s_name; }
    int acceptsFile(const AFilePath& path, int) override
    {
        AString ext = path.GetExtension();
        ext.MakeLower();
        return ext == AString(kKinds[N].extension) ? 1 : 0;
    }
    int isClipSupport(int, const AString& name) const override
    {
        return name == AString(kKinds[N].clipFormat) ? 1 : 0;
    }
    AString getFileExtensions() const override { return AString(std::string("*") + kKinds[N].extension); }
    AObject* importObject(AFile* file, const AFPoint&, ADocument*) override
    {
        ++g_reads[N];
        // At most one short line: anything longer is no box file.
        char buffer[128] = {};
        const size_t got = file->Read(buffer, sizeof buffer - 1);
        if (got == 0 || got == sizeof buffer - 1)
            return nullptr;
        char tag[16] = {};
        double l = 0, b = 0, r = 0, t = 0;
        std::string text(buffer, got);
        if (std::sscanf(text.c_str(), "%15s %lf %lf %lf %lf", tag, &l, &b, &r, &t) != 5 ||
            std::string(tag) != kKinds[N].tag || !(l < r) || !(b < t))
            return nullptr;
        return rectangle(l, b, r, t);
    }
    static ARoot* create() { return new BoxImport(); }
};
template <int N> const AString BoxImport<N>::s_name(kKinds[N].className);

// Writes the box of the document's first page; Failing writes half a line and fails.
template <int Kind> class BoxExport : public AExportFilter
{
  public:
    static const AString s_name;
    BoxExport()
    {
        m_description = AString(Kind == 0 ? "Box drawing.box" : Kind == 1 ? "failing.box" : "unlisted.box");
        m_listed = Kind == 2 ? 0 : 1;
    }
    const AString& getClassName() const override { return s_name; }
    int exportDocument(AFile* file, ADocument* document) override
    {
        ADatabase* page = document ? document->getDatabase(0) : nullptr;
        AFRect box;
        if (!page || !page->getBoundingBox(&box))
            return 0;
        char line[128];
        const int n = std::snprintf(line, sizeof line, "BOX %g %g %g %g\n", box.left,
                                    std::min(box.top, box.bottom), box.right, std::max(box.top, box.bottom));
        if (Kind == 1) {
            file->Write(line, static_cast<size_t>(n / 2));
            return 0;
        }
        file->Write(line, static_cast<size_t>(n));
        return 1;
    }
    static ARoot* create() { return new BoxExport(); }
};
template <int K>
const AString BoxExport<K>::s_name(K == 0   ? "BoxExport"
                                   : K == 1 ? "FailingBoxExport"
                                            : "UnlistedBoxExport");

APlugInClassEntry s_table[] = {
    {4, "BoxImport", nullptr, 0, &BoxImport<0>::create, nullptr, nullptr},
    {4, "CrateImport", nullptr, 0, &BoxImport<1>::create, nullptr, nullptr},
    {4, "LowBoxImport", nullptr, 0, &BoxImport<2>::create, nullptr, nullptr},
    {4, "HiddenBoxImport", nullptr, 0, &BoxImport<3>::create, nullptr, nullptr},
    {5, "FailingBoxExport", nullptr, 0, &BoxExport<1>::create, nullptr, nullptr},
    {5, "BoxExport", nullptr, 0, &BoxExport<0>::create, nullptr, nullptr},
    {5, "UnlistedBoxExport", nullptr, 0, &BoxExport<2>::create, nullptr, nullptr},
    {0, nullptr, nullptr, 0, nullptr, nullptr, nullptr},
};

} // namespace

extern "C" __attribute__((visibility("default"))) APlugInClassEntry* APlugInExportGetList()
{
    return s_table;
}

// How often each import filter read a file (in the order of the kinds above).
extern "C" __attribute__((visibility("default"))) int boxFilterReads(int kind)
{
    return kind >= 0 && kind < 4 ? g_reads[kind] : -1;
}
extern "C" __attribute__((visibility("default"))) void boxFilterResetReads()
{
    for (int& r : g_reads)
        r = 0;
}
