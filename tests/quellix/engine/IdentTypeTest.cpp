/*
 * Checks that IdentType finds the right filter for a file by asking its identifiers in list order
 * until one answers. The list is filled in three ways here: by hand with Recorder objects, from a
 * folder of test libraries, and from the library beside the program. Recorder writes each question
 * into a log shared by the test, so that the order and the number of questions can be compared as
 * well as the answer. Identify hands out a new filter or null, and the tests own the filter
 * through a unique_ptr.
 */
#include "quellix/engine/IdentType.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{

std::string writeFile(const vxtest::TempFolder& dir, const std::string& name, const std::string& bytes)
{
    const std::string path = dir.file(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Unpacks a type code from its highest byte down, so the text reads in the order it was written:
// shifts of 24, 16, 8 and 0 give 'T', 'E', 'S', 'T' for "TEST". Shorter codes keep their padding,
// as in "PS  ".
std::string codeText(std::uint32_t code)
{
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
    return s;
}

// An identifier that records each question and claims files that begin with its name.
struct Recorder final : RipIdentifier {
    // Borrowed, not owned. Recorders that share one log show the order of questions across all of
    // them, so the vector must outlive every recorder that points to it.
    std::vector<std::string>* log;
    Recorder(const char* name, std::vector<std::string>* l) : RipIdentifier(name), log(l) {}
    RipBase* identify(const char* data, int length, const char*, int a, int b) override
    {
        log->push_back(std::string(GetName()) + ":" + std::to_string(a) + "," + std::to_string(b));
        const std::string name = GetName();
        // The length is compared first, because building the string reads as many bytes as the
        // name has, and a shorter file would be read past its end.
        if (length >= static_cast<int>(name.size()) && std::string(data, name.size()) == name)
            return new Filter;
        return nullptr;
    }
    struct Filter final : RipBase {
        std::uint32_t GetTypeCode() const override { return RipTypeCode("TEST"); }
    };
};

TEST(IdentType, InsertOrdersByNameAndKeepsArrivalOrderOfEqualNames)
{
    std::vector<std::string> log;
    Recorder t("TIFF", &log), b("BMP", &log), p("PDF", &log), b2("BMP", &log), z("AAA", &log);
    // TIFF, BMP, PDF and BMP are chained before the one Insert below, so that single call has to
    // sort a whole chain. AAA is inserted later on its own and still has to come first.
    t.next = &b;
    b.next = &p;
    p.next = &b2;
    // A folder that does not exist contributes no library, so the list starts empty and holds only
    // what the test inserts.
    IdentType ident(3, 4, "/nonexistent-folder");
    EXPECT_EQ(ident.Count(), 0);
    ident.Insert(&t);
    ident.Insert(&z);
    EXPECT_EQ(ident.Names(), "AAA,BMP,BMP,PDF,TIFF");

    vxtest::TempFolder dir("ident");
    const std::string path = writeFile(dir, "a.bin", "PDF-ish");
    std::unique_ptr<RipBase> filter(ident.Identify(path.c_str()));
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->GetTypeCode(), RipTypeCode("TEST"));
    // Asked in list order until the first answer, with the two extra arguments.
    EXPECT_EQ(log, (std::vector<std::string>{"AAA:3,4", "BMP:3,4", "BMP:3,4", "PDF:3,4"}));
}

TEST(IdentType, EmptyMissingAndUnknownFilesAreIdentifiedByNobody)
{
    std::vector<std::string> log;
    Recorder x("X", &log);
    IdentType ident(0, 0, "/nonexistent-folder");
    ident.Insert(&x);
    vxtest::TempFolder dir("ident");
    EXPECT_EQ(ident.Identify(writeFile(dir, "empty", "").c_str()), nullptr);
    EXPECT_TRUE(log.empty()); // nothing read: nobody asked
    EXPECT_EQ(ident.Identify(dir.file("missing").c_str()), nullptr);
    EXPECT_EQ(ident.Identify(nullptr), nullptr);
    // "Y" has a byte to read, so the recorder is asked and declines. The log then holds one entry,
    // which also shows that the missing path and the null pointer asked nobody.
    EXPECT_EQ(ident.Identify(writeFile(dir, "y", "Y").c_str()), nullptr);
    EXPECT_EQ(log.size(), 1u);

    // Only a file that is not there is told missing: not an empty, unknown or unreadable one.
    std::filesystem::create_directory(dir.file("folder"));
    struct Case {
        std::string path;
        bool missing;
    };
    // The files are written while this list is built. The third path needs "y" to be a regular
    // file: looking below it fails for another reason than a missing name, yet still counts as
    // missing.
    const std::vector<Case> cases = {
        {dir.file("missing"), true},
        {dir.file("missing") + "/below", true},
        {writeFile(dir, "y", "Y") + "/below", true}, // a file where a folder is looked for
        {writeFile(dir, "empty", ""), false},
        {writeFile(dir, "y", "Y"), false},
        {dir.file("folder"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Starts as the opposite of the expected value, so a call that leaves the flag untouched
        // fails in both directions.
        bool missing = !c.missing;
        EXPECT_EQ(ident.Identify(c.path.c_str(), &missing), nullptr);
        EXPECT_EQ(missing, c.missing);
    }
}

TEST(IdentType, LibrariesAreAskedByIdentifierNameNotByFileName)
{
    // "ripa" holds "TIFF", "ripb" holds "BMP": the directory lists ripa first.
    IdentType ident(0, 0, VX_TEST_RIP_DIR);
    // Two names from a folder of three libraries, in name order and not in the order in which the
    // folder lists them.
    EXPECT_EQ(ident.Names(), "BMP,TIFF");
    vxtest::TempFolder dir("ident");
    std::unique_ptr<RipBase> f(ident.Identify(writeFile(dir, "t", "TIFF...").c_str()));
    ASSERT_TRUE(f);
    EXPECT_EQ(codeText(f->GetTypeCode()), "TEST");
    // The library without "Construct" was loaded, contributes nothing and stays loaded.
    void* still = dlopen(VX_TEST_RIP_DIR "/ripc.so", RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD loads nothing: it gives a handle only if the library is already in the process.
    // That handle counts as one more reference, which is why it is closed again.
    EXPECT_NE(still, nullptr);
    if (still)
        dlclose(still);
}

// The shipped library beside the program: content first, the extension where content cannot tell.
TEST(IdentType, ShippedLibraryClassifiesByContentAndExtension)
{
    IdentType ident(0, 0);
    ASSERT_GT(ident.Count(), 0) << "ripstd.so beside the test program";
    vxtest::TempFolder dir("ident");
    // The length is given because the last byte is zero; built from the literal alone, the string
    // would stop before it.
    const std::string cut("\x01\x08\x05\x04\x06\x00", 6);
    const std::string crpt("\x04\x08\x05\x05\x06\x00", 6);
    // 2 + 12 bytes put the value 0x28 at offset 14, where a BMP file states the size of its info
    // header, and 20 more bytes make 38 in all. "bad.bmp" begins with the same two letters but has
    // 0x7f there and is refused.
    const std::string bmp =
        std::string("BM") + std::string(12, '\0') + std::string("\x28\0\0\0", 4) + std::string(20, '\0');
    const struct {
        const char* name;
        std::string bytes;
        const char* code; // "" for none
    } cases[] = {
        {"a.ps", "%!PS-Adobe-3.0\n%%Title: x\n", "PS  "},
        {"a.bin", "\x04%!PS\n", "PS  "},
        {"noheader.ps", "/Helvetica findfont\n", "PS  "},
        {"noheader.txt", "/Helvetica findfont\n", ""},
        {"a.eps", "%!PS-Adobe-3.0 EPSF-3.0\n", "EPSF"},
        {"named.ps", "%!PS-Adobe-3.0 EPSF-3.0\n", "EPSF"},
        {"dos.eps", std::string("\xC5\xD0\xD3\xC6", 4) + std::string(40, '\0'), "EPSF"},
        {"a.pdf", "%PDF-1.4\n", "PDF "},
        {"late.pdf", std::string(100, '\n') + "%PDF-1.7\n", "PDF "},
        {"a.tif", std::string("II*\0\x08\0\0\0", 8), "TIFF"},
        {"b.tif", std::string("MM\0*\0\0\0\x08", 8), "TIFF"},
        {"fake.tif", "not a tiff", ""},
        {"a.bmp", bmp, "BMP "},
        {"bad.bmp", "BM" + std::string(30, '\x7f'), ""},
        {"a.jpg", std::string("\xFF\xD8\xFF\xE0", 4) + "JFIF", "JPEG"},
        {"job.plt", cut, "PLOT"},
        {"job.ctc", cut, "CTCT"},
        {"job.ENG", cut, "ENGV"},
        {"job.bin", crpt, "CRPT"},
        {"out.prt", "\x1b%-12345X@PJL\n", "NATV"},
        {"out.PRN", "%!PS-Adobe-3.0\n", "NATV"},
        {"short.plt", std::string("\x01\x08\x05", 3), ""},
        {"random.dat", "hello", ""},
        {"plot.hpgl", "IN;SP1;PU0,0;PD1016,0;", "PLOT"},
        {"spaced.dat", "\r\nIN\nPA0,0;", "PLOT"},
        {"escape.bin", "\x1b.(;IN;", "PLOT"},
        {"bare.plt", "PU100,200;PD300,200;", "PLOT"},
        {"bare.txt", "PU100,200;PD300,200;", ""},
        {"words.plt", "Inside the plot", ""},
        {"INDEX.txt", "INDEX of files", ""},
    };
    // Each case is written under its own name, since the name can decide: the same six bytes are
    // PLOT as .plt, CTCT as .ctc and ENGV as .ENG. For "fake.tif" the extension alone is not
    // enough.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<RipBase> f(ident.Identify(writeFile(dir, c.name, c.bytes).c_str()));
        if (*c.code == 0) {
            EXPECT_EQ(f, nullptr) << codeText(f ? f->GetTypeCode() : 0);
        } else {
            ASSERT_TRUE(f);
            EXPECT_EQ(codeText(f->GetTypeCode()), c.code);
        }
    }
}

} // namespace
