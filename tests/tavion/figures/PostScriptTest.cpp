// Placed PostScript: the DOS EPS header and its preview sections, one object per page, linked and
// embedded storage (bytes shared by copies, the stored extension, damaged blocks), relinking a
// missing file, the conversions between the storage kinds, drawing by mode and hit tests.
#include "PathHost.h"
#include "gdi/APictureFiles.h"
#include "gdi/CRecordingDC.h"
#include "linux/AScriptedAgent.h"
#include "support/DialogAnswers.h"
#include "support/TempFolder.h"
#include "tavion/figures/ABitmap.h"
#include "tavion/figures/ADevice.h"
#include "tavion/figures/AMask.h"
#include "tavion/figures/AOffscreenDevice.h"
#include "tavion/figures/APostScript.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/ADrawInfo.h"
#include "tavion/model/AResult.h"
#include "ui/AMessageBox.h"
#include "vxutil/AObList.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Exercises placed PostScript from the bytes of a file to the pixels of its drawing. Helpers build
// DOS EPS files, page files, small metafiles and stored blocks; the fixture's create turns a file
// into one object per page, and the tests then store, load, convert, draw or hit-test those
// objects. FigureLog records the drawing calls an object makes, so a wireframe can be compared as
// text and points. Prompts raised while loading are answered from a script queued beforehand. The
// preview tests compare colours on an offscreen device and are skipped without Ghostscript.
class FigureLog : public ADevice
{
  public:
    FigureLog(CDC* dc, const AScreenInfo* info) : ADevice(dc, info) {}
    int DrawStart(APen* pen, ABrush* brush, const AColor* penColor, const AColor* brushColor,
                  int push) override
    {
        log += "start;";
        return ADevice::DrawStart(pen, brush, penColor, brushColor, push);
    }
    void DrawEnd(const ADrawInfo* info) override
    {
        log += "end;";
        ADevice::DrawEnd(info);
    }
    void MoveTo(const AFPoint& p) override
    {
        log += "move;";
        points.push_back(p);
        ADevice::MoveTo(p);
    }
    void LineTo(const AFPoint& p, int tol) override
    {
        log += "line;";
        points.push_back(p);
        ADevice::LineTo(p, tol);
    }
    // Each override adds its word before calling the base class, so the text keeps the order in
    // which the calls reached the device.
    std::string log;
    // Holds one entry for each move and each line in the log, in the same order; starts and ends
    // add none.
    std::vector<AFPoint> points;
};

// The device takes the addresses of dc and info, so both must stay declared before it. A new Stage
// for each drawing starts with an empty log.
struct Stage {
    CRecordingDC dc{200, 200};
    AScreenInfo info;
    FigureLog device{&dc, &info};
    Stage() { info.setZoomFactor(1.0); }
};

// A file that can't be opened reads as an empty string, so a missing file shows up as a failed
// comparison and not as an error.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is closed at the end of the statement, so the file is complete before the
// next line reads it.
void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Low byte first whatever the host's byte order: 32 becomes 20 00 00 00 in hex.
void le32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}

// A DOS EPS file: header, PostScript, then the WMF and TIFF sections when given.
std::string dosEps(const std::string& ps, const std::string& wmf, const std::string& tiff)
{
    std::string out = "\xC5\xD0\xD3\xC6";
    const uint32_t psOffset = 32;
    // An absent section gets offset 0. With 5 bytes of PostScript the WMF starts at 32 + 5 = 37,
    // and a 7-byte WMF puts the TIFF at 44.
    const uint32_t wmfOffset = wmf.empty() ? 0 : uint32_t(psOffset + ps.size());
    const uint32_t tiffOffset = tiff.empty() ? 0 : uint32_t(psOffset + ps.size() + wmf.size());
    le32(out, psOffset);
    le32(out, uint32_t(ps.size()));
    le32(out, wmfOffset);
    le32(out, uint32_t(wmf.size()));
    le32(out, tiffOffset);
    le32(out, uint32_t(tiff.size()));
    // Appended as a C string, the literal ends at its first zero, so only bytes 28 and 29 arrive
    // here; the resize supplies the zeros up to the 32 bytes that psOffset promises.
    out += "\xFF\xFF\0\0";
    out.resize(32, '\0');
    out[28] = '\xFF';
    out[29] = '\xFF';
    return out + ps + wmf + tiff;
}

// The box of 144 by 72 points, at 72 to the inch, is the 2.0 by 1.0 that the size checks expect.
// There is no Pages comment, so the file counts as one page.
const std::string kEps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 144 72\n%%EndComments\n"
                         "newpath 0 0 moveto 144 72 lineto stroke\n"
                         "% the scanner reads files of at least 128 bytes; this line pads the file\n%%EOF\n";
const std::string kPad = "% the scanner reads files of at least 128 bytes; this line pads the file out\n";

// Only the Pages line varies; three Page sections always follow. A test can therefore state a
// count that disagrees with the body. The box of 612 by 792 points is 8.5 by 11 inches.
std::string threePages(const char* pagesLine = "%%Pages: 3")
{
    std::string s = "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 612 792\n";
    s += pagesLine;
    s += "\n%%EndComments\n";
    for (int i = 1; i <= 3; ++i)
        s += "%%Page: " + std::to_string(i) + " " + std::to_string(i) + "\nshowpage\n";
    return s + "%%EOF\n";
}

// The fuzz target's seeds (fuzz/postscript/corpus) are these files: its mode byte, then the bytes.
void writeSeed(const std::string& name, char mode, const std::string& bytes)
{
    std::filesystem::create_directories(VX_BINARY_DIR "/postscript-seeds");
    // Modes in use are 0 for files with a DOS header, 1 for stored objects and 2 for bare
    // pictures. Building a string of length one keeps a mode of 0, which a C string would lose.
    writeFile(VX_BINARY_DIR "/postscript-seeds/" + name, std::string(1, mode) + bytes);
}

// Built from the iterators, so zero bytes inside the block are kept.
std::string asText(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

class PostScript : public PathHost
{
  public:
    void SetUp() override
    {
        PathHost::SetUp();
        // From here until TearDown, message boxes and file dialogs get their answers from m_agent.
        // The base class is set up first and torn down last, so the scope lies entirely within its
        // lifetime.
        m_scope.emplace(m_agent);
    }
    void TearDown() override
    {
        m_scope.reset();
        PathHost::TearDown();
    }
    std::string file(const std::string& name) const { return m_folder.file(name); }

    // Imports without the rasterise switch (the 0), so an object has a preview only if its file
    // has a preview section. The list hands out plain pointers, and the returned vector takes
    // ownership of the objects in page order.
    std::vector<std::unique_ptr<APostScript>> create(const std::string& path, IMAGE_LOC storage)
    {
        AObList list;
        AFilePath p(path);
        APostScript::createAPSfromPS(p, list, 0, storage, "AImpImportFilter_PSIH");
        std::vector<std::unique_ptr<APostScript>> out;
        for (POSITION pos = list.GetHeadPosition(); pos;)
            out.emplace_back(dynamic_cast<APostScript*>(list.GetNext(pos)));
        return out;
    }

    vxtest::TempFolder m_folder{"vxps"};
    AScriptedAgent m_agent;
    // Optional, so that SetUp and TearDown decide when the scope begins and ends, not the
    // fixture's constructor and destructor.
    std::optional<AUserAgentScope> m_scope;
};

TEST(DosEpsHeader, TableOfHeaders)
{
    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
        int format;
        uint32_t offset, length;
    };
    const std::string both = dosEps("%!PS\n", "WMFDATA", "TIFFDATA");
    writeSeed("header-both", 0, both);
    writeSeed("header-tiff", 0, dosEps(kEps, "", "TIFFDATA"));
    // 150 bytes end inside the PostScript part, so the header's TIFF offset points past the end of
    // this seed.
    writeSeed("header-cut", 0, dosEps(kEps, "", "TIFFDATA").substr(0, 150));
    // In the first case a TIFF section exists too, at 37 + 7 = 44, but the WMF is the one
    // reported. 31 bytes is one short of a full header, and the wrong magic differs only in its
    // last byte.
    const Case cases[] = {
        {"both previews: the WMF section", both, true, 2, 37, 7},
        {"TIFF only", dosEps("%!PS\n", "", "TT"), true, 4, 37, 2},
        {"no preview", dosEps("%!PS\n", "", ""), true, 0, 0, 0},
        {"31 bytes", both.substr(0, 31), false, 0, 0, 0},
        {"wrong magic", "\xC5\xD0\xD3\xC7" + both.substr(4), false, 0, 0, 0},
        {"plain PostScript", kEps, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ADosEpsHeader h;
        ASSERT_EQ(readDosEpsHeader(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), h),
                  c.ok);
        // A refused header promises nothing about the fields, so they are checked only after
        // success.
        if (!c.ok)
            continue;
        EXPECT_EQ(h.psOffset, 32u);
        EXPECT_EQ(h.psLength, 5u);
        EXPECT_EQ(h.previewFormat(), c.format);
        EXPECT_EQ(h.previewOffset(), c.offset);
        EXPECT_EQ(h.previewLength(), c.length);
        EXPECT_EQ(h.checksum, 0xFFFF);
    }
}

TEST(DosEpsHeader, StoredExtensions)
{
    // Accepted is a dot followed by one to eight ASCII letters or digits, with the case kept:
    // eight letters pass, nine do not. Anything else becomes .PS. The extension ends up in the
    // name of a temporary file, where a slash or dots could lead to another folder.
    const std::pair<const char*, const char*> cases[] = {
        {".eps", ".eps"},
        {".PS", ".PS"},
        {".ai12345", ".ai12345"},
        {".abcdefgh", ".abcdefgh"},
        {".abcdefghi", ".PS"},
        {"", ".PS"},
        {".", ".PS"},
        {"eps", ".PS"},
        {"/../x", ".PS"},
        {".e/p", ".PS"},
        {"..", ".PS"},
        {".ep s", ".PS"},
        {".\xC3\xA9", ".PS"},
        {"./../../etc/x", ".PS"},
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(std::string(sanitizePostScriptExtension(AString(in)).c_str()), want) << in;
}

TEST_F(PostScript, PreviewSectionsAreExtractedWhole)
{
    writeFile(file("both.eps"), dosEps(kEps, "WMF-PICTURE", "TIFF-PICTURE"));
    writeFile(file("tiff.eps"), dosEps(kEps, "", "TIFF-PICTURE"));
    std::string cut = dosEps(kEps, "", "TIFF-PICTURE");
    // The header still announces 12 bytes of TIFF, but only 9 are left.
    cut.resize(cut.size() - 3);
    writeFile(file("cut.eps"), cut);
    struct Case {
        const char* name;
        bool ok;
        int format;
        const char* bytes;
    };
    const Case cases[] = {{"both.eps", true, 2, "WMF-PICTURE"},
                          {"tiff.eps", true, 4, "TIFF-PICTURE"},
                          {"cut.eps", false, 0, ""},
                          {"missing.eps", false, 0, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AFilePath target;
        int format = 0;
        ASSERT_EQ(extractEpsPreview(AFilePath(file(c.name)), target, format), c.ok);
        // The conditional applies to the whole "or", so cut.eps expects 1 as well: hasPreview goes
        // by what the header announces, while extractEpsPreview also needs the section to be
        // complete.
        EXPECT_EQ(APostScript::hasPreview(AFilePath(file(c.name))),
                  c.name == std::string("cut.eps") || c.ok ? 1 : 0);
        if (!c.ok)
            continue;
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(readFile(target.hostPath()), c.bytes);
        // The extracted section is a file of its own, and the caller has to remove it.
        std::filesystem::remove(target.hostPath());
    }
    writeFile(file("plain.eps"), kEps);
    EXPECT_EQ(APostScript::isEPS(AFilePath(file("plain.eps"))), 1);
    EXPECT_EQ(APostScript::hasPreview(AFilePath(file("plain.eps"))), 0);
}

TEST_F(PostScript, OneObjectPerPageSharingTheFileOrItsBytes)
{
    writeFile(file("three.ps"), threePages());
    EXPECT_EQ(APostScript::isSinglePagePS(AFilePath(file("three.ps"))), 0);
    auto linked = create(file("three.ps"), IMAGE_LINKED);
    ASSERT_EQ(linked.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // Page numbers count from 0, although the Page comments in the file count from 1.
        EXPECT_EQ(linked[i]->getPageNum(), i);
        EXPECT_EQ(std::string(linked[i]->getFilePath().c_str()), file("three.ps"));
        EXPECT_DOUBLE_EQ(linked[i]->getPSWidth(), 8.5);
        EXPECT_DOUBLE_EQ(linked[i]->getPSHeight(), 11.0);
        // A linked object holds only the path; the bytes stay in the file.
        EXPECT_EQ(linked[i]->getEmbeddedBytes(), nullptr);
    }
    auto embedded = create(file("three.ps"), IMAGE_EMBEDDED);
    ASSERT_EQ(embedded.size(), 3u);
    const auto bytes = embedded[0]->getEmbeddedBytes();
    ASSERT_NE(bytes, nullptr);
    const std::string temp = bytes->file().hostPath();
    EXPECT_EQ(readFile(temp), threePages());
    EXPECT_EQ(std::string(bytes->extension().c_str()), ".ps");
    for (auto& object : embedded) {
        // Equal pointers, not just equal contents: the three pages share one block and one
        // temporary file.
        EXPECT_EQ(object->getEmbeddedBytes(), bytes);
        EXPECT_EQ(std::string(object->getFilePath().hostPath()), temp);
    }
    // The temporary file goes with its last user.
    embedded.clear();
    // The pointer held by the test is still a user, so the file outlives all three objects.
    EXPECT_TRUE(std::filesystem::exists(temp));
    const_cast<std::shared_ptr<APostScriptBytes>&>(bytes).reset();
    EXPECT_FALSE(std::filesystem::exists(temp));
}

TEST_F(PostScript, PageCountsAndBoxesAreBounded)
{
    struct Case {
        const char* what;
        std::string text;
        size_t objects;
        double width, height;
    };
    // A count of zero or less still gives one object. A box with its corners swapped is put in
    // order, 144 to 0 giving 2.0. A missing box falls back to 8.5 by 11, and so does one without
    // area: 5 to 5 is no width, even though the height is 75.
    const Case cases[] = {
        {"no pages comment", kEps, 1, 2.0, 1.0},
        {"negative page count", threePages("%%Pages: -4"), 1, 8.5, 11.0},
        {"zero pages", threePages("%%Pages: 0"), 1, 8.5, 11.0},
        {"box upside down", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 144 72 0 0\n%%EndComments\n" + kPad, 1,
         2.0, 1.0},
        {"no box", "%!PS-Adobe-3.0\n%%EndComments\nshowpage\n" + kPad, 1, 8.5, 11.0},
        {"empty box", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 5 5 5 80\n" + kPad, 1, 8.5, 11.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(file("case.ps"), c.text);
        auto objects = create(file("case.ps"), IMAGE_LINKED);
        ASSERT_EQ(objects.size(), c.objects);
        EXPECT_DOUBLE_EQ(objects[0]->getPSWidth(), c.width);
        EXPECT_DOUBLE_EQ(objects[0]->getPSHeight(), c.height);
        AFRect box;
        objects[0]->getBoundingBox(&box);
        // Compares only the extent, so the check doesn't depend on where the object is placed.
        EXPECT_NEAR(box.right - box.left, c.width, 1e-12);
        EXPECT_NEAR(box.bottom - box.top, c.height, 1e-12);
    }
}

TEST_F(PostScript, EmbeddedComesBackWithItsBytesAndExtension)
{
    writeFile(file("art.eps"), dosEps(kEps, "", "TIFF"));
    auto objects = create(file("art.eps"), IMAGE_EMBEDDED);
    ASSERT_EQ(objects.size(), 1u);
    std::filesystem::remove(file("art.eps")); // the bytes live with the object
    const std::vector<uint8_t> stored = storeBytes(objects[0].get());
    writeSeed("embedded", 1, asText(stored));
    std::unique_ptr<APostScript> back(dynamic_cast<APostScript*>(loadBytes(stored)));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getStorage(), IMAGE_EMBEDDED);
    EXPECT_EQ(std::string(back->getFilePath().GetExtension().c_str()), ".eps");
    EXPECT_EQ(readFile(back->getFilePath().hostPath()), dosEps(kEps, "", "TIFF"));
    // Loading gives the object a temporary file of its own, even for identical bytes. Only pages
    // created together and copies share one.
    EXPECT_NE(back->getFilePath(), objects[0]->getFilePath());
    EXPECT_DOUBLE_EQ(back->getPSWidth(), 2.0);
    EXPECT_EQ(back->getPSBBox(), objects[0]->getPSBBox());
    EXPECT_EQ(std::string(back->getFilterName().c_str()), "AImpImportFilter_PSIH");
    // Stored again: the same bytes.
    EXPECT_EQ(storeBytes(back.get()), stored);
    // A copy shares the bytes and the temporary file.
    APostScript copy;
    copy.deepCopy(*back);
    EXPECT_EQ(copy.getEmbeddedBytes(), back->getEmbeddedBytes());
    const std::string temp = back->getFilePath().hostPath();
    // With the loaded object gone, the copy is the last user and must keep the temporary file
    // alive.
    back.reset();
    EXPECT_TRUE(std::filesystem::exists(temp));
    EXPECT_EQ(std::string(copy.getInfoString().c_str()).find("(Embedded)") != std::string::npos, true);
}

// The stored block of an embedded object with its extension and byte count replaced.
std::vector<uint8_t> embeddedBlock(const std::string& extension, uint32_t count, const std::string& bytes)
{
    AMemFile file;
    {
        // The archive lives in an inner scope and is flushed at its end, so all the bytes are in
        // the memory file before Detach takes them.
        AArchive out(&file, AArchive::store);
        out.TagStart();
        APostScript empty;
        AFigure& figure = empty;
        // The qualified call bypasses the override in APostScript, so only the AFigure part goes
        // under tag 0. The tags after it can then be written by hand with values of the test's
        // choosing.
        figure.AFigure::vextoSerialize(out.Tag(0));
        out.Tag(1) << uint8_t(0);
        out.Tag(2) << 1.0;
        out.Tag(3) << 1.0;
        out.Tag(6) << AString(extension.c_str());
        AArchive& field = out.Tag(7);
        // Written as given and not taken from bytes.size(), which lets a block claim more bytes
        // than it has.
        field << count;
        field.Write(bytes.data(), bytes.size());
        out.TagEnd();
        out.Flush();
    }
    return file.Detach();
}

TEST_F(PostScript, DamagedEmbeddedBlocksAreRejectedAndExtensionsStayInTheTemporaryFolder)
{
    {
        // Joined to a temporary name as it stands, this extension would lead two folders up. The
        // load succeeds all the same, with .PS in its place.
        const auto block = embeddedBlock("/../../evil", 4, "%!PS");
        AMemFile in(block.data(), block.size());
        AArchive ar(&in, AArchive::load);
        APostScript object;
        ASSERT_EQ(object.vextoSerialize(ar), 1);
        const std::filesystem::path temp = object.getFilePath().hostPath();
        EXPECT_EQ(temp.extension(), ".PS");
        // The parent of a newly made temporary path is the folder to expect, so the test needs no
        // fixed directory name.
        EXPECT_EQ(temp.parent_path(),
                  std::filesystem::path(AFilePath::makeTempPath("vxchk").hostPath()).parent_path());
        EXPECT_EQ(readFile(temp), "%!PS");
    }
    {
        // Announces 1000 bytes where 4 follow, and the load must throw instead of accepting the
        // short data.
        const auto block = embeddedBlock(".eps", 1000, "%!PS");
        AMemFile in(block.data(), block.size());
        AArchive ar(&in, AArchive::load);
        APostScript object;
        EXPECT_THROW(object.vextoSerialize(ar), AArchiveException);
    }
}

TEST_F(PostScript, AnEmbeddedObjectWithoutItsBytesFailsTheSave)
{
    APostScript object(AFilePath(file("nothing.eps")), AQuickMatrix(), 1, 1, AFRect(), 0, 0, IMAGE_EMBEDDED,
                       "AImpImportFilter_PSIH");
    // The file doesn't exist, so there is nothing to embed. The constructor accepts that; the save
    // is what throws, instead of writing an object without its content.
    EXPECT_EQ(object.getEmbeddedBytes(), nullptr);
    EXPECT_THROW(storeBytes(&object), AArchiveException);
}

TEST_F(PostScript, AMissingLinkedFileAsksAndADeclineKeepsTheObject)
{
    writeFile(file("page.eps"), kEps);
    auto objects = create(file("page.eps"), IMAGE_LINKED);
    const std::vector<uint8_t> stored = storeBytes(objects[0].get());
    writeSeed("linked", 1, asText(stored));
    // The stored path now leads nowhere, while the same page remains available under another name
    // for the last part of the test.
    std::filesystem::rename(file("page.eps"), file("moved.eps"));

    // Answers are queued before loadBytes, because the question is asked during the load itself.
    m_agent.answerMessageBox(IDNO);
    std::unique_ptr<APostScript> declined(dynamic_cast<APostScript*>(loadBytes(stored)));
    ASSERT_TRUE(declined);
    EXPECT_EQ(std::string(declined->getFilePath().c_str()), file("page.eps"));
    // A decline leaves a usable object that keeps its old path and has no preview.
    EXPECT_EQ(declined->getPreviewState(), APostScript::kPreviewNone);
    ASSERT_EQ(m_agent.prompts().size(), 1u);
    EXPECT_EQ(m_agent.prompts()[0].text,
              "PostScript \"" + file("page.eps") + "\" is missing. Do you want to locate it?");
    // It draws its wireframe without asking again.
    Stage s;
    ADrawInfo info(ADrawInfo::kModeNormal, nullptr, 0);
    declined->draw(&s.device, &info);
    EXPECT_EQ(s.device.log, "start;move;line;line;line;line;line;end;start;move;line;end;");
    // Still the one prompt from loading; drawing must not bring the question back.
    EXPECT_EQ(m_agent.prompts().size(), 1u);

    // Yes, then the file dialog cancelled: declined as well.
    m_agent.clear();
    m_agent.answerMessageBox(IDYES);
    vxtest::answerFileDialog(m_agent, std::nullopt);
    std::unique_ptr<APostScript> cancelled(dynamic_cast<APostScript*>(loadBytes(stored)));
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(std::string(cancelled->getFilePath().c_str()), file("page.eps"));
    EXPECT_EQ(cancelled->getPreviewState(), APostScript::kPreviewNone);
    // At least two, the question and the dialog; a further prompt after the cancel would be
    // allowed here, whereas the round with a chosen file demands exactly two.
    ASSERT_GE(m_agent.prompts().size(), 2u);
    EXPECT_EQ(m_agent.prompts()[1].kind, AUserPrompt::Kind::Dialog);
    EXPECT_EQ(m_agent.unscripted(), 0);

    // Yes, then the moved file chosen in the file dialog titled "Select PostScript".
    m_agent.clear();
    m_agent.answerMessageBox(IDYES);
    vxtest::answerFileDialog(m_agent, file("moved.eps"));
    std::unique_ptr<APostScript> found(dynamic_cast<APostScript*>(loadBytes(stored)));
    ASSERT_TRUE(found);
    EXPECT_EQ(std::string(found->getFilePath().hostPath()), file("moved.eps"));
    ASSERT_EQ(m_agent.prompts().size(), 2u);
    EXPECT_EQ(m_agent.prompts()[1].kind, AUserPrompt::Kind::Dialog);
    EXPECT_EQ(m_agent.prompts()[1].text, "Select PostScript");
    EXPECT_EQ(m_agent.unscripted(), 0);
    // Each queued answer was used, so both the question and the dialog really took place.
    EXPECT_EQ(m_agent.pendingAnswers(), 0u);
}

TEST_F(PostScript, StorageConversionsActOnTheirOwnSourceState)
{
    writeFile(file("conv.eps"), kEps);
    auto objects = create(file("conv.eps"), IMAGE_LINKED);
    APostScript& o = *objects[0];
    AFilePath target(file("out.eps"));
    // The refusal has to come before anything is written, which is why out.eps must not exist
    // afterwards.
    EXPECT_EQ(o.embeddedToLinked(target), 0); // already linked
    EXPECT_FALSE(std::filesystem::exists(file("out.eps")));
    ASSERT_EQ(o.linkedToEmbedded(), 1);
    EXPECT_EQ(o.getStorage(), IMAGE_EMBEDDED);
    EXPECT_EQ(o.linkedToEmbedded(), 0); // already embedded
    // After embedding, the path leads to a file that holds the object's own copy of the bytes.
    EXPECT_EQ(readFile(o.getFilePath().hostPath()), kEps);
    // Writes the embedded bytes to the target and makes that file the new link; the original
    // conv.eps plays no part.
    ASSERT_EQ(o.embeddedToLinked(target), 1);
    EXPECT_EQ(o.getStorage(), IMAGE_LINKED);
    EXPECT_EQ(std::string(o.getFilePath().c_str()), file("out.eps"));
    EXPECT_EQ(readFile(file("out.eps")), kEps);
    EXPECT_EQ(std::string(o.getInfoString().c_str()).find("(out.eps)") != std::string::npos, true);
}

TEST_F(PostScript, DrawingFollowsTheModeTable)
{
    writeFile(file("draw.eps"), kEps); // 2 x 1 units, no preview section
    auto objects = create(file("draw.eps"), IMAGE_LINKED);
    APostScript& o = *objects[0];
    o.move(10, 20);
    struct Case {
        unsigned mode;
        const char* calls;
    };
    // Normal mode gives the same calls as outline mode because the object has no preview. Modes 4
    // and 16 omit the diagonals: 16 draws four lines and returns to the first corner, 4 stops
    // after three.
    const Case cases[] = {
        {ADrawInfo::kModeNormal, "start;move;line;line;line;line;line;end;start;move;line;end;"},
        {ADrawInfo::kModeOutline, "start;move;line;line;line;line;line;end;start;move;line;end;"},
        {4, "start;move;line;line;line;end;"},
        {16, "start;move;line;line;line;line;end;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Stage s;
        ADrawInfo info(c.mode, nullptr, 0);
        EXPECT_EQ(o.draw(&s.device, &info), 1);
        EXPECT_EQ(s.device.log, c.calls);
    }
    // The wireframe's points: the frame, then c0..c2 diagonal, then c1..c3.
    Stage s;
    ADrawInfo info(ADrawInfo::kModeOutline, nullptr, 0);
    o.draw(&s.device, &info);
    // The object is centred on (10, 20) and measures 2 by 1, hence 9 to 11 and 19.5 to 20.5. The
    // eight points match the log: a move with five lines, then a move with one.
    const std::vector<AFPoint> want = {{9, 19.5}, {9, 20.5},  {11, 20.5}, {11, 19.5},
                                       {9, 19.5}, {11, 20.5}, {9, 20.5},  {11, 19.5}};
    ASSERT_EQ(s.device.points.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(s.device.points[i].x, want[i].x, 1e-9) << i;
        EXPECT_NEAR(s.device.points[i].y, want[i].y, 1e-9) << i;
    }
    // Outside the invalid area nothing is drawn; a hidden object draws nothing.
    AFRect elsewhere(100, 100, 110, 110);
    Stage s2;
    ADrawInfo clipped(ADrawInfo::kModeOutline, nullptr, 0);
    clipped.setInvalidRect(&elsewhere);
    o.draw(&s2.device, &clipped);
    EXPECT_EQ(s2.device.log, "");
    // The object stays hidden from here on, so this check has to remain the last. It draws without
    // an invalid area, so only the flag can explain the empty log.
    o.setObjectFlags(OF_HIDDEN, 1);
    Stage s3;
    o.draw(&s3.device, &info);
    EXPECT_EQ(s3.device.log, "");
}

TEST_F(PostScript, HitTests)
{
    writeFile(file("hit.eps"), kEps); // frame from (-1,-0.5) to (1,0.5)
    auto objects = create(file("hit.eps"), IMAGE_LINKED);
    APostScript& o = *objects[0];
    struct Case {
        AFPoint p;
        unsigned flags;
        int hit;
    };
    // 0x1 hits the area of the frame and 0x2 only its edge. With a tolerance of 0.01, x = 0.995 is
    // 0.005 from the edge at 1 and hits, while 0.9 is 0.1 away and misses.
    const Case cases[] = {
        {{0, 0}, 0x1, 1},     {{0, 0}, 0x2, 0},      {{0.9, 0}, 0x2, 0}, {{1.0, 0}, 0x2, 1},
        {{0.995, 0}, 0x2, 1}, {{-1.0, 0.0}, 0x2, 1}, {{3, 0}, 0x3, 0},   {{-1.0, -0.5}, 0x1, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(o.hitTest(c.p, c.flags, 0.01), c.hit) << c.p.x << "," << c.p.y << " flags " << c.flags;
    EXPECT_EQ(o.hitTest(AFRect(-0.2, -0.2, 0.2, 0.2), 0, 0.0), 1); // inside the frame
    // This rectangle holds the corner (1, 0.5) and sticks out beyond it, so touching the frame is
    // enough; it need not lie inside.
    EXPECT_EQ(o.hitTest(AFRect(0.9, 0.4, 3, 3), 0, 0.0), 1);       // across an edge
    EXPECT_EQ(o.hitTest(AFRect(2, 2, 3, 3), 0, 0.0), 0);           // apart
}

TEST_F(PostScript, TheResultIsAMaskOfTheFrame)
{
    writeFile(file("result.eps"), kEps); // 2 x 1
    auto objects = create(file("result.eps"), IMAGE_LINKED);
    APostScript& o = *objects[0];
    o.move(5, 5);
    // The caller owns the result, hence the unique_ptr.
    std::unique_ptr<AResult> result(o.getNewResult());
    ASSERT_TRUE(result);
    ASSERT_EQ(result->GetCount(), 1);
    auto* mask = dynamic_cast<AMask*>(result->GetHead());
    ASSERT_TRUE(mask);
    auto* frame = dynamic_cast<APath*>(mask->getShape());
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->isClosed());
    // 46 is the length of the expected text, so anything that describe adds after it is ignored.
    // Moved by (5, 5), the frame runs from 4 to 6 and from 4.5 to 5.5.
    EXPECT_EQ(describe(*frame).substr(0, 46), "S(4,4.5) L(4,5.5) L(6,5.5) L(6,4.5) L(4,4.5) c");
    ASSERT_EQ(mask->getChildCount(), 2);
    EXPECT_TRUE(dynamic_cast<APostScript*>(mask->getObjectAt(0)));
    AObList paths;
    o.getAllPathsInResult(paths, 0);
    EXPECT_EQ(paths.GetCount(), 0);
    // The copy in the mask has no result of its own: walks through results end.
    auto* inner = dynamic_cast<APostScript*>(mask->getObjectAt(0));
    // If the copy made a result too, that one would hold another copy, and a walk through results
    // would have no end.
    EXPECT_EQ(std::unique_ptr<AResult>(inner->getNewResult()), nullptr);
    AObList items;
    // Nothing is compared here; the point is that the call returns.
    o.getAllReferItems(items, 0xFFFF);
}

// An EPS of 2 x 1 inches: red on the left half, blue on the right.
const std::string kColourEps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 144 72\n%%EndComments\n"
                               "1 0 0 setrgbcolor 0 0 72 72 rectfill 0 0 1 setrgbcolor 72 0 72 72 rectfill\n"
                               "showpage\n%%EOF\n";

class PostScriptPreview : public PostScript
{
  public:
    void SetUp() override
    {
        PostScript::SetUp();
        // The base class is already set up at this point, because TearDown still runs for a
        // skipped test.
        if (!vxGhostscriptAvailable())
            GTEST_SKIP() << "Ghostscript is not installed (scripts/setup installs it)";
    }
    // The object drawn normally on an offscreen device 2.2 x 1.2 inches large, centred.
    std::unique_ptr<AOffscreenDevice> drawn(APostScript& o, const char* png)
    {
        refInfo.setZoomFactor(8.0);
        // Pixels per inch for at, taken as an absolute value because the scale may be negative. It
        // is set here, so drawn must run before at is used.
        scale = std::fabs(refInfo.getScaleX());
        auto off = std::make_unique<AOffscreenDevice>(ref, AFRect(0, 0, 2.2, 1.2), 0);
        // White marks every pixel that the drawing leaves alone.
        off->Fill(AColor(255, 255, 255));
        // Puts the 2 by 1 frame at 0.1 to 2.1 and 0.1 to 1.1, a margin of 0.1 on each side. The
        // move adds to the object's position, so drawing the same object twice would shift it.
        o.move(1.1, 0.6);
        ADrawInfo info(ADrawInfo::kModeNormal, nullptr, 0);
        o.draw(off.get(), &info);
        off->WritePNG((std::string(VX_BINARY_DIR "/") + png).c_str());
        return off;
    }
    // The colour at a point given in inches.
    COLORREF at(const AOffscreenDevice& off, double x, double y) const
    {
        return off.getBitmap()->GetPixel(int(x * scale), int(y * scale));
    }
    // ref takes the addresses of refInfo and refDC, so it has to come after them.
    AScreenInfo refInfo;
    CRecordingDC refDC{1, 1};
    ADevice ref{&refDC, &refInfo};
    double scale = 1;
};

TEST_F(PostScriptPreview, ATiffSectionIsThePreview)
{
    // The preview section holds a green picture, so the drawing tells it from the page.
    writeFile(file("green.eps"), "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 144 72\n%%EndComments\n"
                                 "0 1 0 setrgbcolor 0 0 144 72 rectfill showpage\n");
    // At 36 dots per inch the page of 2 by 1 inches becomes a TIFF of 72 by 36 pixels. A failure
    // must stop the test, since the next step reads the file.
    ASSERT_EQ(std::system(("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=tiff24nc -r36 -dEPSCrop -sOutputFile=" +
                           file("preview.tif") + " " + file("green.eps") + " >/dev/null 2>&1")
                              .c_str()),
              0);
    // The page itself is red and blue, so green in the drawing can only come from the section.
    writeFile(file("tiffed.eps"), dosEps(kColourEps, "", readFile(file("preview.tif"))));
    auto objects = create(file("tiffed.eps"), IMAGE_EMBEDDED);
    ASSERT_EQ(objects.size(), 1u);
    APostScript& o = *objects[0];
    o.loadPreview(nullptr);
    EXPECT_EQ(o.getPreviewState(), APostScript::kPreviewFromSection);
    ASSERT_TRUE(dynamic_cast<ABitmap*>(o.getPreview()));
    // Stretched over the frame: the preview's box is the page's.
    AFRect box;
    o.getPreview()->getBoundingBox(&box);
    EXPECT_NEAR(box.right - box.left, 2.0, 1e-9);
    EXPECT_NEAR(box.bottom - box.top, 1.0, 1e-9);
    auto off = drawn(o, "postscript-tiff-preview.png");
    // x = 0.6 lies in the left half of the frame and 1.6 in the right, where the page would show
    // red and blue.
    EXPECT_EQ(at(*off, 0.6, 0.6), 0x00FF00u);
    EXPECT_EQ(at(*off, 1.6, 0.6), 0x00FF00u);
    EXPECT_EQ(at(*off, 0.05, 0.05), 0xFFFFFFu) << "outside the frame";
    // The preview is drawn under a copy of the draw info: the preview itself never moves.
    o.getPreview()->getBoundingBox(&box);
    // drawn has moved the object to (1.1, 0.6), yet the preview stays centred on 0.
    EXPECT_NEAR((box.left + box.right) / 2, 0.0, 1e-9);
}

// Low byte first, keeping only the lower 16 bits: 0x9AC6 is written as C6 9A.
void put16(std::string& out, int v)
{
    out.push_back(char(v & 0xFF));
    out.push_back(char((v >> 8) & 0xFF));
}

// A placeable metafile of width x height units at unitsPerInch (1 x 0.5 inch by default), filled
// with one colour (0x00BBGGRR).
std::string smallWmf(uint32_t colour, int width = 100, int height = 50, int unitsPerInch = 100)
{
    // Collected before the header, which states the total size.
    std::string records;
    auto record = [&](int function, std::initializer_list<int> words) {
        // A record's size counts 16-bit words and includes itself: two words for the size, one for
        // the function, then the parameters. A record with one parameter therefore has size 4.
        const uint32_t size = uint32_t(3 + words.size());
        put16(records, int(size & 0xFFFF));
        put16(records, int(size >> 16));
        put16(records, function);
        for (int w : words)
            put16(records, w);
    };
    record(0x020B, {0, 0});
    // Height comes before width because metafile records store their parameters in reverse order.
    record(0x020C, {height, width});
    // The colour is split into its low and high words: 0x0000FF00 becomes 0xFF00 and 0.
    record(0x02FC, {0, int(colour & 0xFFFF), int(colour >> 16), 0});
    record(0x012D, {0});
    record(0x02FA, {5, 0, 0, 0, 0});
    record(0x012D, {1});
    record(0x041B, {height, width, 0, 0});
    // A record without parameters, three words long, ends the list.
    record(0x0000, {});
    std::string header;
    // Sizes are again in words, with 18 bytes for the header itself: the records take 86 bytes, so
    // the total is (18 + 86) / 2 = 52, split into low and high words. The 2 is the number of
    // objects created, and the 8 the size of the largest record.
    for (int w : {1, 9, 0x0300, int(((18 + records.size()) / 2) & 0xFFFF),
                  int((18 + records.size()) / 2 >> 16), 2, 8, 0, 0})
        put16(header, w);
    std::string placeable;
    for (int w : {0xCDD7, 0x9AC6, 0, 0, 0, width, height, unitsPerInch, 0, 0})
        put16(placeable, w);
    int checksum = 0;
    // XORs the ten words written so far, which is why the checksum is appended only after the
    // loop. The casts stop bytes above 0x7F from being extended as negative numbers. The default
    // arguments give 0x5723.
    for (size_t i = 0; i < placeable.size(); i += 2)
        checksum ^= uint8_t(placeable[i]) | uint8_t(placeable[i + 1]) << 8;
    put16(placeable, checksum);
    return placeable + header + records;
}

TEST_F(PostScriptPreview, TheWmfSectionComesBeforeTheTiffSection)
{
    writeFile(file("grey.eps"), "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 144 72\n%%EndComments\n"
                                "0.5 setgray 0 0 144 72 rectfill showpage\n");
    ASSERT_EQ(std::system(("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=tiff24nc -r36 -dEPSCrop -sOutputFile=" +
                           file("grey.tif") + " " + file("grey.eps") + " >/dev/null 2>&1")
                              .c_str()),
              0);
    // A green WMF and a grey TIFF: the WMF shows.
    writeFile(file("both.eps"), dosEps(kColourEps, smallWmf(0x0000FF00u), readFile(file("grey.tif"))));
    writeSeed("picture-wmf", 2, smallWmf(0x0000FF00u));
    writeSeed("picture-tiff", 2, readFile(file("grey.tif")));
    writeSeed("header-wmf", 0, readFile(file("both.eps")));
    auto objects = create(file("both.eps"), IMAGE_LINKED);
    APostScript& o = *objects[0];
    // loadPreview isn't called first; after drawing, the preview has to be there already.
    auto off = drawn(o, "postscript-wmf-preview.png");
    EXPECT_EQ(o.getPreviewState(), APostScript::kPreviewFromSection);
    EXPECT_EQ(at(*off, 0.6, 0.6), 0x00FF00u);
    EXPECT_EQ(at(*off, 1.6, 0.6), 0x00FF00u);
}

TEST_F(PostScriptPreview, AWmfSectionIsPlayedNoLargerThanItsFrame)
{
    // The section claims 8191 x 8191 pixels at 72 dpi; the frame is 2 x 1 inches.
    writeFile(file("huge.eps"), dosEps(kColourEps, smallWmf(0x0000FF00u, 32767, 32767, 288), ""));
    auto objects = create(file("huge.eps"), IMAGE_LINKED);
    ASSERT_EQ(objects.size(), 1u);
    APostScript& o = *objects[0];
    const auto started = std::chrono::steady_clock::now();
    o.loadPreview(nullptr);
    // The generous limit of one second is there to catch a picture played at its full claimed
    // size.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 1.0);
    EXPECT_EQ(o.getPreviewState(), APostScript::kPreviewFromSection);
    auto* preview = dynamic_cast<ABitmap*>(o.getPreview());
    ASSERT_TRUE(preview);
    // The square picture has to fit a frame of 2 by 1 inches, so the height of 1 inch decides: 72
    // by 72 pixels at 72 dpi.
    EXPECT_EQ(preview->getWidthInPixels(), 72);
    EXPECT_EQ(preview->getHeightInPixels(), 72);
}

TEST_F(PostScriptPreview, WithoutASectionGhostscriptRendersThePage)
{
    writeFile(file("plain.eps"), kColourEps);
    AObList list;
    AFilePath path(file("plain.eps"));
    // The 1 is the rasterise switch; the fixture's create passes 0, so this test makes the call
    // itself.
    ASSERT_EQ(APostScript::createAPSfromPS(path, list, 1, IMAGE_LINKED, "AImpImportFilter_PSIH"), 1);
    std::unique_ptr<APostScript> o(dynamic_cast<APostScript*>(list.GetHead()));
    auto off = drawn(*o, "postscript-ghostscript-preview.png");
    EXPECT_EQ(o->getPreviewState(), APostScript::kPreviewRasterised);
    // The two halves differ in colour, so a mirrored picture or swapped colour bytes would fail
    // here.
    EXPECT_EQ(at(*off, 0.6, 0.6), 0x0000FFu) << "red (0x00BBGGRR) on the left";
    EXPECT_EQ(at(*off, 1.6, 0.6), 0xFF0000u) << "blue on the right";
    // Without the rasterise switch there is no preview: the wireframe shows.
    ASSERT_EQ(APostScript::createAPSfromPS(path, list, 0, IMAGE_LINKED, "AImpImportFilter_PSIH"), 1);
    // The second call adds to the same list, so the new object is at the tail, while the first is
    // still at the head and owned by o.
    std::unique_ptr<APostScript> plain(dynamic_cast<APostScript*>(list.GetTail()));
    plain->loadPreview(nullptr);
    EXPECT_EQ(plain->getPreviewState(), APostScript::kPreviewNone);
    EXPECT_EQ(plain->getPreview(), nullptr);
}

} // namespace
