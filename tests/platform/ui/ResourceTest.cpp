// Resource scripts: the parser on good and bad scripts, image checks, lookups by module and id in
// the framework's and a test module's resources, image files decoded to pixels, and the build step
// that fails on a bad script.
#include "gdi/GdiTypes.h"
#include "support/TempFolder.h"
#include "ui/resources/AResources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>

namespace
{

using ui::AResourceScript;

// Parses a script that is expected to be good. A failure is recorded with EXPECT, not ASSERT,
// because a fatal assertion needs a void function, so the caller still gets a script back, though
// an empty one. The name t.vxr appears in the origins and error messages that the tests compare.
AResourceScript parse(const std::string& text)
{
    AResourceScript script;
    std::string error;
    EXPECT_TRUE(ui::parseResourceScript(text, "t.vxr", &script, &error)) << error;
    return script;
}

// One script holds every resource kind, and each group of checks below reads back one kind from
// it.
TEST(ResourceScript, ParsesEveryKind)
{
    const AResourceScript s = parse(R"(# comment line
strings
    7 "Tab\there, \"quoted\", back\\slash, café"   # trailing comment
    0xF101 "hex id"
end
menu 128
    popup "&File"
        item "&Open...\tCtrl+O" 0xE101
        separator
        popup "&Recent" grayed
            item "One" 100 checked
        end
        item "E&xit" 57665 disabled help
    end
end
accelerators 30997
    key Escape 0xE300
    key O ctrl shift 0xE101
    key F4 alt 57665
    char "+" 300
end
dialog 200 10 20 180 90
    caption "Settings"
    font 9 "Arial"
    style WS_POPUP|WS_CAPTION|0x4
    control Button "OK" 1 120 70 50 14 WS_CHILD|WS_VISIBLE|BS_DEFPUSHBUTTON
    control Edit "" 1000 10 10 100 12
    control "msctls_updown32" "" 1001 110 10 10 12 WS_CHILD|UDS_SETBUDDYINT WS_EX_CLIENTEDGE
end
bitmap 5 "images/strip.png"
cursor 6 "c.bmp" 1 2
)");
    ASSERT_EQ(s.strings.size(), 2u);
    EXPECT_EQ(s.strings.at(7).text, "Tab\there, \"quoted\", back\\slash, caf\xE9");
    EXPECT_EQ(s.strings.at(7).origin.text(), "t.vxr:3");
    EXPECT_EQ(s.strings.at(0xF101).text, "hex id");

    ASSERT_EQ(s.menus.size(), 1u);
    const ui::AMenuTemplate& m = s.menus[0];
    EXPECT_EQ(m.id, 128);
    // Only the File popup is a direct child of the menu; the other entries sit inside it, up to
    // its own "end".
    ASSERT_EQ(m.items.size(), 1u);
    const ui::AMenuItem& file = m.items[0];
    EXPECT_EQ(file.text, "&File");
    EXPECT_EQ(file.flags, ui::kMenuPopup);
    ASSERT_EQ(file.items.size(), 4u);
    // The tab and the shortcut after it stay part of the item's text; the parser does not split
    // them off.
    EXPECT_EQ(file.items[0].text, "&Open...\tCtrl+O");
    EXPECT_EQ(file.items[0].id, 0xE101);
    EXPECT_EQ(file.items[1].flags, ui::kMenuSeparator);
    // Words after the text add to the entry's own flags, so a grayed popup carries both bits. The
    // item inside it has only its own flag and does not inherit the gray.
    EXPECT_EQ(file.items[2].flags, ui::kMenuPopup | ui::kMenuGrayed);
    ASSERT_EQ(file.items[2].items.size(), 1u);
    EXPECT_EQ(file.items[2].items[0].flags, ui::kMenuChecked);
    EXPECT_EQ(file.items[3].flags, ui::kMenuDisabled | ui::kMenuHelp);

    ASSERT_EQ(s.accelerators.size(), 1u);
    const auto& a = s.accelerators[0].entries;
    ASSERT_EQ(a.size(), 4u);
    // A "key" entry names a virtual key, and its flag marks it so: Escape becomes 0x1B, a letter
    // its upper-case code, and F4 becomes 0x73, three above F1 at 0x70.
    EXPECT_EQ(a[0].flags, ui::kAccelVirtKey);
    EXPECT_EQ(a[0].key, 0x1B);
    EXPECT_EQ(a[0].command, 0xE300);
    EXPECT_EQ(a[1].flags, ui::kAccelVirtKey | ui::kAccelControl | ui::kAccelShift);
    EXPECT_EQ(a[1].key, 'O');
    EXPECT_EQ(a[2].key, 0x73);
    EXPECT_EQ(a[2].flags, ui::kAccelVirtKey | ui::kAccelAlt);
    // A "char" entry has no flags at all, which is what tells a character code from a virtual key
    // code.
    EXPECT_EQ(a[3].flags, 0);
    EXPECT_EQ(a[3].key, '+');

    ASSERT_EQ(s.dialogs.size(), 1u);
    const ui::ADialogTemplate& d = s.dialogs[0];
    EXPECT_EQ(d.caption, "Settings");
    EXPECT_EQ(d.pointSize, 9);
    EXPECT_EQ(d.faceName, "Arial");
    // Style names and plain numbers joined by | are combined: WS_POPUP 0x80000000, WS_CAPTION
    // 0x00C00000 and 0x4 give 0x80C00004.
    EXPECT_EQ(d.style, 0x80C00004u);
    EXPECT_EQ(d.x, 10);
    EXPECT_EQ(d.cy, 90);
    ASSERT_EQ(d.items.size(), 3u);
    EXPECT_EQ(d.items[0].className, "Button");
    // WS_CHILD 0x40000000, WS_VISIBLE 0x10000000 and BS_DEFPUSHBUTTON 1 add up to 0x50000001.
    EXPECT_EQ(d.items[0].style, 0x50000001u);
    EXPECT_EQ(d.items[1].style, 0x50000000u); // child and visible when no style is given
    EXPECT_EQ(d.items[2].className, "msctls_updown32");
    // The extended style is a separate last word after the style, here WS_EX_CLIENTEDGE. The class
    // name of this control was quoted in the script, and the quotes are not kept.
    EXPECT_EQ(d.items[2].exStyle, 0x200u);

    // Bitmaps and cursors share one list in script order, told apart by kind; the path is kept as
    // written.
    ASSERT_EQ(s.images.size(), 2u);
    EXPECT_EQ(s.images[0].kind, ui::AImageResource::kBitmap);
    EXPECT_EQ(s.images[0].path, "images/strip.png");
    EXPECT_EQ(s.images[1].hotX, 1);
    EXPECT_EQ(s.images[1].hotY, 2);

    // UTF-8 in strings becomes Windows-1252.
    EXPECT_EQ(parse("strings\n1 \"caf\xC3\xA9 \xE2\x82\xAC\"\nend\n").strings.at(1).text, "caf\xE9 \x80");
}

TEST(ResourceScript, BadScriptsNameFileLineAndFault)
{
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"foo 1\n",
         "t.vxr:1: unknown resource kind \"foo\" (expected strings, menu, accelerators, dialog, bitmap, "
         "icon or cursor)"},
        {"strings\n1 \"a\"\n", "t.vxr:1: \"strings\" block has no \"end\""},
        {"strings\n1 \"a\"\n\n1 \"b\"\nend\n", "t.vxr:4: string 1 is defined twice (first at t.vxr:2)"},
        {"strings\n1 \"a\nend\n", "t.vxr:2: unterminated string"},
        {"strings\n1 \"a\\q\"\nend\n", "t.vxr:2: unknown escape \\q in a string"},
        {"strings\n1 \"\xE4\xB8\xAD\"\nend\n", "t.vxr:2: character U+20013 has no Windows-1252 code"},
        {"strings\n1 \"\xC3\"\nend\n", "t.vxr:2: the string is not valid UTF-8"},
        {"strings\n1 a\nend\n", "t.vxr:2: expected the text as a quoted string"},
        {"menu abc\nend\n", "t.vxr:1: expected resource id as a number, found \"abc\""},
        {"menu 70000\nend\n", "t.vxr:1: resource id 70000 is outside 1..65535"},
        {"menu 1\nitem \"x\" 5 bold\nend\n",
         "t.vxr:2: unknown menu flag \"bold\" (grayed, disabled, checked, break, help)"},
        {"menu 1\npopup \"x\"\nitem \"y\" 2\nend\n", "t.vxr:1: \"menu\" block has no \"end\""},
        {"menu 1\nend\nmenu 1\nend\n", "t.vxr:3: menu 1 is defined twice (first at t.vxr:1)"},
        {"accelerators 1\nkey Esc 5\nend\n", "t.vxr:2: unknown key \"Esc\""},
        {"accelerators 1\nkey A meta 5\nend\n", "t.vxr:2: unknown modifier \"meta\" (ctrl, shift, alt)"},
        {"accelerators 1\nkey A ctrl ctrl 5\nend\n", "t.vxr:2: modifier \"ctrl\" given twice"},
        {"accelerators 1\nchar \"ab\" 5\nend\n",
         "t.vxr:2: a character accelerator takes exactly one character"},
        {"accelerators 1\nkey A 0\nend\n", "t.vxr:2: command id 0 is outside 1..65535"},
        {"dialog 1 0 0 10\nend\n", "t.vxr:1: expected: dialog <id> <x> <y> <width> <height>"},
        {"dialog 1 0 0 10 10\nstyle WS_FANCY\nend\n", "t.vxr:2: unknown style \"WS_FANCY\""},
        {"dialog 1 0 0 10 10\ncontrol Button \"a\" 5 0 0 1 1\ncontrol Edit \"\" 5 0 0 1 1\nend\n",
         "t.vxr:3: control id 5 is used twice in dialog 1"},
        {"dialog 1 0 0 10 10\nfont 0 \"Arial\"\nend\n", "t.vxr:2: point size 0 is outside 1..144"},
        {"dialog 1 0 0 10 10\ntitle \"x\"\nend\n",
         "t.vxr:2: unknown dialog entry \"title\" (caption, font, style, exstyle, control or end)"},
        {"bitmap 1 \"../secret.png\"\n", "t.vxr:1: the image file is a path below the script's folder"},
        {"cursor 1 \"c.png\"\n", "t.vxr:1: expected: cursor <id> \"<file>\" <hot x> <hot y>"},
        {"icon 1 \"a.png\"\nicon 1 \"b.png\"\n", "t.vxr:2: icon 1 is defined twice (first at t.vxr:1)"},
    };
    for (const Case& c : cases) {
        // A fresh script for each case keeps ids from colliding between cases and lets the check
        // for an empty result mean something.
        AResourceScript script;
        std::string error;
        EXPECT_FALSE(ui::parseResourceScript(c.text, "t.vxr", &script, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        // A failing script adds nothing.
        EXPECT_TRUE(script.strings.empty() && script.menus.empty() && script.dialogs.empty() &&
                    script.accelerators.empty() && script.images.empty());
    }
}

// Several files can be parsed into one script object. Ids must then be unique per kind across all
// of them, and a clash names the file and line of the earlier definition.
TEST(ResourceScript, ScriptsOfOneModuleMerge)
{
    AResourceScript script;
    std::string error;
    ASSERT_TRUE(ui::parseResourceScript("menu 5\nend\nstrings\n1 \"a\"\nend\n", "a.vxr", &script, &error));
    EXPECT_FALSE(ui::parseResourceScript("strings\n2 \"b\"\nend\nmenu 5\nend\n", "b.vxr", &script, &error));
    EXPECT_EQ(error, "b.vxr:4: menu 5 is defined twice (first at a.vxr:1)");
    EXPECT_EQ(script.strings.size(), 1u); // the failing script's string 2 is not kept
    // Parsing string 2 again would be refused as a duplicate if the failed attempt had left it
    // behind.
    ASSERT_TRUE(ui::parseResourceScript("strings\n2 \"b\"\nend\n", "b.vxr", &script, &error));
    EXPECT_EQ(script.strings.size(), 2u);
}

TEST(ResourceScript, ImageChecks)
{
    // Builds a BMP in memory: 54 bytes of headers (14 for the file, 40 for the image), then zeroed
    // pixels. The pixel byte count is given apart from the dimensions so that a case can make the
    // file too short on purpose.
    auto bmp = [](uint16_t bpp, uint32_t compression, int w, int h, size_t pixelBytes) {
        std::string b(54 + pixelBytes, '\0');
        // BMP fields are little-endian, so the low byte goes first: 54 is stored as 36 00 00 00.
        auto put32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                b[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
        };
        b[0] = 'B';
        b[1] = 'M';
        // Offset of the pixels from the start of the file. It points right behind the headers,
        // which leaves no room for a palette.
        put32(10, 54);
        put32(14, 40);
        put32(18, uint32_t(w));
        // A height of -2 wraps to 0xFFFFFFFE, the stored form of a negative height, which marks
        // rows running from the top down.
        put32(22, uint32_t(h));
        b[26] = 1;
        b[28] = char(bpp);
        put32(30, compression);
        return b;
    };
    struct Case {
        std::string data;
        const char* error; // null: accepted
    };
    // A 24-bit row of 2 pixels takes 6 bytes, padded to 8, so two rows need 16 bytes and 8 are too
    // few. The 8-bit case has its full 8 pixel bytes, so only the absent palette is at fault
    // there.
    const Case cases[] = {
        {bmp(24, 0, 2, 2, 16), nullptr},
        {bmp(24, 0, 2, -2, 16), nullptr},
        {bmp(16, 0, 2, 2, 16), "a BMP file of 16 bits per pixel (1, 4, 8, 24 or 32 are read)"},
        {bmp(24, 1, 2, 2, 16), "a compressed BMP file (only uncompressed ones are read)"},
        {bmp(24, 0, 2, 2, 8), "a BMP file shorter than its pixels"},
        {bmp(24, 0, 0, 2, 16), "a BMP image of 0 x 2 pixels"},
        {bmp(8, 0, 2, 2, 8), "a BMP file whose palette does not fit"},
        {"BM", "a BMP file shorter than its headers"},
        {std::string("\x89PNG\r\n\x1a\n", 8) + "short", "a PNG file without its header chunk"},
        {"GIF89a", "neither a PNG nor a BMP file"},
    };
    for (const Case& c : cases) {
        int w = 0, h = 0;
        std::string error;
        // Both accepted images are 2 x 2, one of them stored with height -2. The product check of
        // 4 below would see -4 if the sign of the height were passed on.
        const bool ok = ui::checkResourceImage(reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size(),
                                               &w, &h, &error);
        EXPECT_EQ(ok, c.error == nullptr) << error;
        if (c.error)
            EXPECT_EQ(error, c.error);
        else
            EXPECT_EQ(w * h, 4);
    }
}

TEST(Resources, FrameworkSet)
{
    std::string error;
    // The lookups below go through this pointer, hence the fatal assertion after it; a plain
    // EXPECT would run on into a null dereference.
    const ui::AResourceSet* fw = ui::AResourceSet::find("framework", &error);
    ASSERT_NE(fw, nullptr) << error;
    const ui::AAcceleratorTable* preview = fw->accelerators(30997);
    ASSERT_NE(preview, nullptr);
    ASSERT_FALSE(preview->entries.empty());
    EXPECT_EQ(preview->entries[0].key, 0x1B); // Escape closes the preview
    struct Prompt {
        unsigned id;
        const char* text;
    };
    // Strings are returned as stored: %1 and %2 in the range prompt are still placeholders, to be
    // filled in by whoever shows the text.
    for (const Prompt& p :
         {Prompt{0xF101, "The document could not be opened."},
          Prompt{0xF102, "The document could not be saved."}, Prompt{0xF107, "Help could not be started."},
          Prompt{61715, "Enter a number from %1 to %2."}}) {
        const std::string* text = fw->string(p.id, &error);
        ASSERT_NE(text, nullptr) << error;
        EXPECT_EQ(*text, p.text);
    }
    for (int id : {1536, 1537, 1538, 1539}) {
        const ui::ADialogTemplate* d = fw->dialog(id, &error);
        ASSERT_NE(d, nullptr) << error;
        EXPECT_FALSE(d->caption.empty());
        // Counts the items with id 1 whose low four style bits, the button type, equal 1. A style
        // of 0x50000001 masks to 1 and counts. The total must be exactly one, so a missing OK, a
        // plain one or a second default one all fail.
        int defaults = 0;
        for (const ui::ADialogItem& item : d->items)
            defaults += item.id == 1 && (item.style & 0xF) == 1; // OK is the default push button
        EXPECT_EQ(defaults, 1) << id;
    }
}

// A failed lookup returns null and writes a message with the module, the kind and the id, so the
// caller need not compose one.
TEST(Resources, MissingModulesAndIdsSayWhat)
{
    std::string error;
    EXPECT_EQ(ui::AResourceSet::find("nope", &error), nullptr);
    EXPECT_EQ(error, "no resources are loaded for module \"nope\"");
    const ui::AResourceSet* fw = ui::AResourceSet::find("framework");
    ASSERT_NE(fw, nullptr);
    struct Case {
        // The lookups return pointers to different types; const void* lets them share one table,
        // since only null matters here.
        std::function<const void*(std::string*)> lookup;
        const char* error;
    };
    const Case cases[] = {
        {[&](std::string* e) { return fw->dialog(999, e); }, "module \"framework\" has no dialog 999"},
        {[&](std::string* e) { return fw->menu(128, e); }, "module \"framework\" has no menu 128"},
        {[&](std::string* e) { return fw->accelerators(1, e); },
         "module \"framework\" has no accelerator table 1"},
        {[&](std::string* e) { return fw->string(2, e); }, "module \"framework\" has no string 2"},
        {[&](std::string* e) { return fw->image(ui::AImageResource::kIcon, 7, e); },
         "module \"framework\" has no icon 7"},
    };
    for (const Case& c : cases) {
        // A new string each time, so that a message left by the previous lookup cannot satisfy the
        // comparison.
        std::string e;
        EXPECT_EQ(c.lookup(&e), nullptr);
        EXPECT_EQ(e, c.error);
    }
    // Searched rather than compared as a whole, so the test depends neither on the order of the
    // modules nor on which others are loaded.
    const auto modules = ui::AResourceSet::modules();
    EXPECT_NE(std::find(modules.begin(), modules.end(), "uitest"), modules.end());
}

// The pixels (0xAARRGGBB) of an image resource, decoded from its embedded file.
struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;
    // Pixels are stored row by row from the top, so (1, 1) in an image 3 wide is element 4. The
    // coordinates must lie inside the image, as nothing checks them here. COLORREF keeps red in
    // the low byte, the reverse of the decoded value, so the channels are taken apart and rebuilt
    // with RGB.
    COLORREF colour(int x, int y) const
    {
        const uint32_t v = argb[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
        return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    }
    // The top byte is alpha, and half is the limit: 0x7F counts as transparent, 0x80 as opaque.
    bool transparent(int x, int y) const
    {
        return (argb[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] >> 24) <
               128;
    }
};

bool decode(const ui::AResourceSet& set, ui::AImageResource::Kind kind, int id, Decoded* out,
            std::string* error)
{
    // When the lookup finds nothing, the steps after it are skipped and the function returns false
    // with the lookup's own message still in error.
    const ui::AImageResource* image = set.image(kind, id, error);
    const ui::AEmbeddedFile* file = image ? set.imageFile(*image) : nullptr;
    return file && ui::decodeImageFile(file->data, file->size, &out->width, &out->height, &out->argb, error);
}

TEST(Resources, ImagesDecodeFromTheirFiles)
{
    std::string error;
    const ui::AResourceSet* set = ui::AResourceSet::find("uitest", &error);
    ASSERT_NE(set, nullptr) << error;
    EXPECT_EQ(*set->string(1), "Caf\xE9");

    Decoded bmp;
    ASSERT_TRUE(decode(*set, ui::AImageResource::kBitmap, 300, &bmp, &error)) << error;
    ASSERT_EQ(bmp.width, 3);
    ASSERT_EQ(bmp.height, 2);
    // Indexed as [y][x] with the top row first. All six pixels differ enough between rows and
    // columns that a flipped image or swapped red and blue would show.
    const COLORREF expect[2][3] = {{RGB(0, 0, 255), RGB(0, 255, 0), RGB(255, 0, 0)},
                                   {RGB(255, 0, 0), RGB(255, 0, 0), RGB(0, 255, 0)}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(bmp.colour(x, y), expect[y][x]) << x << "," << y;
            EXPECT_FALSE(bmp.transparent(x, y)) << x << "," << y;
        }

    Decoded icon;
    ASSERT_TRUE(decode(*set, ui::AImageResource::kIcon, 301, &icon, &error)) << error;
    EXPECT_EQ(icon.colour(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(icon.colour(3, 0), RGB(0, 0, 255));
    EXPECT_EQ(icon.colour(1, 1), RGB(255, 255, 255));
    // Transparency is checked apart from colour, on pixels the icon leaves open and on one it
    // paints.
    EXPECT_TRUE(icon.transparent(1, 0));
    EXPECT_TRUE(icon.transparent(0, 2));
    EXPECT_FALSE(icon.transparent(0, 0));

    // The hot spot is read from the resource entry itself, without decoding the image file.
    const ui::AImageResource* cursor = set->image(ui::AImageResource::kCursor, 302);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->hotX, 3);
    EXPECT_EQ(cursor->hotY, 4);

    Decoded none;
    // Each kind has its own ids: 301 exists in this module, but only as an icon.
    EXPECT_FALSE(decode(*set, ui::AImageResource::kBitmap, 301, &none, &error)); // an icon, not a bitmap
    EXPECT_EQ(error, "module \"uitest\" has no bitmap 301");
}

// The build step: a bad script or image stops vxrc with file, line and fault.
TEST(Resources, BuildStepRejectsBadResources)
{
    const vxtest::TempFolder folder("vxrc");
    // Binary mode writes the bytes unchanged, which the BMP needs. The temporary stream closes at
    // the end of the statement, so each file is complete before vxrc starts.
    auto write = [&](const char* name, const std::string& text) {
        std::ofstream(folder.path() / name, std::ios::binary) << text;
    };
    write("good.vxr", "strings\n1 \"x\"\nend\n");
    write("bad.vxr", "strings\n1 \"x\"\nend\nmenu 1\nitem \"a\" 2 bold\nend\n");
    // This script is well formed; the fault lies in the content of the file it names, so the
    // message gives the script line and then the image name.
    write("image.vxr", "bitmap 1 \"not.png\"\n");
    write("not.png", "plain text");
    // The image is a valid 2 x 2 bitmap, so x may be 0 or 1, and 9 falls outside it.
    write("hot.vxr", "cursor 1 \"c.bmp\" 9 0\n");
    std::string bmp(54 + 16, '\0');
    const unsigned char header[] = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  40,
                                    0,   0,   0, 2, 0, 0, 0, 2, 0, 0, 0,  1, 0, 24, 0};
    // Overwrites the first 30 bytes and keeps the length at 70. The explicit sizes are needed
    // because the header contains zero bytes. The bytes left at zero give no compression and black
    // pixels.
    bmp.replace(0, sizeof header, reinterpret_cast<const char*>(header), sizeof header);
    write("c.bmp", bmp);
    struct Case {
        const char* script;
        int status;
        std::string output;
    };
    // A good script must print nothing and exit with 0. The file missing.vxr is deliberately not
    // written above.
    const Case cases[] = {
        {"good.vxr", 0, ""},
        {"bad.vxr", 1, "bad.vxr:5: unknown menu flag \"bold\" (grayed, disabled, checked, break, help)\n"},
        {"image.vxr", 1, "image.vxr:1: not.png: neither a PNG nor a BMP file\n"},
        {"hot.vxr", 1, "hot.vxr:1: the hot spot (9, 0) lies outside the 2 x 2 cursor\n"},
        {"missing.vxr", 1, "missing.vxr: cannot read the resource script\n"},
    };
    for (const Case& c : cases) {
        // Changing into the folder first makes the script, its images and out.cpp resolve there,
        // and keeps the folder's path out of the messages. The pipe carries only standard output,
        // so 2>&1 brings the error messages into it too.
        const std::string command = "cd '" + folder.str() +
                                    "' && '" VX_BINARY_DIR "/bin/vxrc' --module m --out out.cpp " + c.script +
                                    " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buf[256];
        // Reads until fread returns 0 at the end of the output. Draining the pipe before pclose
        // keeps vxrc from being cut off while it is still writing.
        while (size_t n = fread(buf, 1, sizeof buf, pipe))
            output.append(buf, n);
        // pclose waits for the command and returns a wait status, not the exit code: an exit with
        // 1 arrives as 256 on Linux, and WEXITSTATUS takes the code out of it.
        const int status = pclose(pipe);
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.script;
        EXPECT_EQ(output, c.output) << c.script;
    }
}

} // namespace
