// The shipped native filters, loaded from the program's "Plugins" folder: the export filter writes
// the selection as a native file that python3-olefile lists and that opens as a document; the
// import filter reads such files and the "tavion" clipboard data through a mini document, into
// the target document's tables.
#include "PreviewDevice.h"
#include "support/AppHost.h"
#include "support/TempFolder.h"
#include "tavion/app/AExportFilter.h"
#include "tavion/app/AImportFilter.h"
#include "tavion/figures/APath.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ASelection.h"
#include "ui/clipboard/COleData.h"
#include "vxutil/AException.h"
#include "vxutil/AFile.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace
{

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Runs a command; its exit status, with its standard output in *out.
int run(const std::string& command, std::string* out)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    std::array<char, 4096> buffer{};
    size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out->append(buffer.data(), n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class NativeFilters : public vxtest::AppHost
{
  public:
    void SetUp() override
    {
        keepNewDocumentContent = true;
        freshRegistry();
        startApp();
        useReferenceTables();
        openDocument();
    }
    void TearDown() override
    {
        closeDocument();
        stopApp();
    }
    // A closed rectangle on the page's current layer.
    AObject* addRectangle(double l, double b, double r, double t)
    {
        auto* p = new APath(AFPoint(l, b));
        p->appendLine({r, b});
        p->appendLine({r, t});
        p->appendLine({l, t});
        p->appendLine({l, b});
        EXPECT_TRUE(page->onInsertChild(p, nullptr, 0, nullptr));
        return p;
    }
    int objectCount(ADatabase* db) const
    {
        AObList all;
        db->getAllObjects(all, 0);
        return all.GetCount();
    }
    vxtest::TempFolder m_files;
};

} // namespace

TEST_F(NativeFilters, TheSelectionExportsAsANativeFileThatReadsBack)
{
    AExportFilter* out = AExportFilter::getFilterByName(AString("AVextoExportFilter"));
    ASSERT_TRUE(out) << "the plug-in is not in the Plugins folder";
    EXPECT_STREQ(out->getFileExt(), ".vx");
    AObject* kept = addRectangle(1, 1, 3, 2);
    addRectangle(5, 5, 6, 6); // not selected: not exported
    ASelection selection(page);
    selection.addSelection(kept, 0, 0);
    const std::string target = m_files.file("part.vx");
    {
        std::unique_ptr<AFile> file(out->openFile(AFilePath(target)));
        ASSERT_TRUE(file);
        ASSERT_EQ(out->exportFile(file.get(), &selection), 1);
    }
    EXPECT_EQ(m_files.entries(), std::vector<std::string>{"part.vx"});
    EXPECT_EQ(ADocument::isVextoDocument(AFilePath(target), nullptr), 1);

    // An independent reader lists the native file's storages and streams.
    std::string listing;
    if (run("/usr/bin/python3 -c 'import olefile' 2>/dev/null", &listing) == 0) {
        listing.clear();
        ASSERT_EQ(run("/usr/bin/python3 -c \"import olefile,sys; o=olefile.OleFileIO(sys.argv[1]); "
                      "print('\\n'.join('/'.join(e) for e in o.listdir(streams=True, storages=True)))\" '" +
                          target + "'",
                      &listing),
                  0);
        EXPECT_NE(listing.find("Vextomark Contents/Header"), std::string::npos) << listing;
    }

    // It opens as a document holding the one selected object.
    AOSDocument reopened;
    ASSERT_TRUE(reopened.OnOpenDocument(target.c_str()));
    ASSERT_TRUE(reopened.getDatabase(0));
    EXPECT_EQ(objectCount(reopened.getDatabase(0)), 1);
}

TEST_F(NativeFilters, NativeFilesAndClipboardDataImportThroughAMiniDocument)
{
    AExportFilter* out = AExportFilter::getFilterByName(AString("AVextoExportFilter"));
    ASSERT_TRUE(out);
    AObject* a = addRectangle(0, 0, 2, 1);
    AObject* b = addRectangle(4, 0, 6, 1);
    ASelection selection(page);
    selection.addSelection(a, 0, 0);
    selection.addSelection(b, 0, 0);
    const std::string target = m_files.file("two.vx");
    {
        std::unique_ptr<AFile> file(out->openFile(AFilePath(target)));
        ASSERT_EQ(out->exportFile(file.get(), &selection), 1);
    }
    // The file type finds the native filter.
    AImportFilter* in = AImportFilter::getFilterByType(AFilePath(target), 0);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->getClassName(), AString("AVextoImportFilter"));
    EXPECT_EQ(AImportFilter::getFilterByType(AFilePath(m_files.file("missing.vx")), 0), nullptr);
    const int before = objectCount(page);
    {
        std::unique_ptr<AFile> file(in->openFile(AFilePath(target)));
        AObject* group = in->importFile(file.get(), AFPoint(20, 20), doc.get(), view.get());
        ASSERT_TRUE(group);
        EXPECT_EQ(group->getClassName(), AString("AGroup")); // two objects come as one
        EXPECT_EQ(group->getDatabase(), page);
    }
    EXPECT_EQ(objectCount(page), before + 1);

    // The same bytes as the clipboard's native data.
    const std::string bytes = readAll(target);
    COleDataObject data;
    data.attachFormats(
        {{static_cast<CLIPFORMAT>(AApplication::m_cfNative), std::vector<BYTE>(bytes.begin(), bytes.end())}},
        true);
    EXPECT_EQ(AImportFilter::isClipFilterAvailable(data), 1);
    AFRect box;
    EXPECT_EQ(AImportFilter::getClipBoundingBox(data, box), 1);
    std::unique_ptr<AObject> pasted(AImportFilter::importClip(data, AFPoint(), doc.get(), nullptr));
    EXPECT_TRUE(pasted);
    // Damaged native data imports nothing.
    std::string damaged = bytes.substr(0, bytes.size() / 2);
    COleDataObject bad;
    bad.attachFormats({{static_cast<CLIPFORMAT>(AApplication::m_cfNative),
                        std::vector<BYTE>(damaged.begin(), damaged.end())}},
                      true);
    EXPECT_EQ(AImportFilter::importClip(bad, AFPoint(), doc.get(), nullptr), nullptr);
    EXPECT_THROW(AImportFilter::getClipBoundingBox(bad, box), AException);
}

// The Import dialog's preview of a native file without a stored thumbnail: its page as a store's
// thumbnail draws it, the drawing's two blue rectangles side by side in the middle of the square.
TEST_F(NativeFilters, ThePreviewOfANativeFileIsItsPage)
{
    AExportFilter* out = AExportFilter::getFilterByName(AString("AVextoExportFilter"));
    ASSERT_TRUE(out);
    AObject* a = addRectangle(0, 0, 2, 1);
    AObject* b = addRectangle(3, 0, 5, 1);
    ASolidBrush fill(AColor(0, 0, 255), nullptr);
    doc->addBrush(&fill, 0);
    for (AObject* figure : {a, b})
        static_cast<APath*>(figure)->setBrush(static_cast<ABrush*>(fill.duplicate()));
    ASelection selection(page);
    selection.addSelection(a, 0, 0);
    selection.addSelection(b, 0, 0);
    const std::string target = m_files.file("pair.vx");
    {
        std::unique_ptr<AFile> file(out->openFile(AFilePath(target)));
        ASSERT_TRUE(file);
        ASSERT_EQ(out->exportFile(file.get(), &selection), 1);
    }
    AImportFilter* in = AImportFilter::getFilterByType(AFilePath(target), 0);
    ASSERT_TRUE(in);
    std::unique_ptr<AFile> file(in->openFile(AFilePath(target)));
    ASSERT_TRUE(file);
    APreviewDevice preview(100);
    ASSERT_EQ(in->getPreviewImage(preview.get(), file.get()), 1);
    preview.get()->WritePNG(VX_BINARY_DIR "/import-preview-native.png");
    int drawn = 0, drawnTop = 0, drawnBottom = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            if (preview.at(x, y) == RGB(0, 0, 255)) {
                ++drawn;
                drawnTop += y < 30 ? 1 : 0;
                drawnBottom += y >= 70 ? 1 : 0;
            }
    EXPECT_GT(drawn, 200) << "nothing of the page in the preview";
    EXPECT_EQ(drawnTop + drawnBottom, 0) << "the page's wide drawing is not centred";
    // The gap between the two rectangles stays white.
    EXPECT_EQ(preview.at(50, 50), RGB(255, 255, 255));
}
