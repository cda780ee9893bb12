// The production core's words and message box.
#include "quellix/engine/PMResource.h"
#include "linux/ADefaultAgent.h"
#include "linux/AScriptedAgent.h"
#include "ui/AMessageBox.h"
#include "vxutil/AStringTable.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>

namespace
{

// A 256-byte buffer with guard bytes after it.
struct Buffer {
    // The extra 16 bytes belong to the same array, so a text that runs a little past kPMBufferSize
    // lands where the test can see it instead of overwriting other memory.
    char bytes[kPMBufferSize + 16];
    // Filling with 'G' rather than zero also covers the refusals: the empty text counts only when
    // the call itself wrote the terminator at the first byte.
    Buffer() { std::memset(bytes, 'G', sizeof bytes); }
    bool GuardsIntact() const
    {
        // Starts at the first byte after the usable size, so a terminator written one place too
        // far is caught too.
        for (size_t i = kPMBufferSize; i < sizeof bytes; ++i)
            if (bytes[i] != 'G')
                return false;
        return true;
    }
};

TEST(PMResource, TextsOfTheEngine)
{
    // The call is a std::function because some rows name a service directly and others need a
    // lambda that binds the id or code.
    struct Row {
        const char* what;
        std::function<int(char*)> call;
        int result;
        std::string text;
    };
    // Found and refused ids stand side by side: a refusal gives 0 and an empty text, except for
    // the unit text, where code -1 still gives 1 and the double quote.
    const Row rows[] = {
        {"busy", [](char* b) { return PMGetStr(30418, b); }, 1,
         "The job is being processed and cannot be changed now."},
        {"unknown id", [](char* b) { return PMGetStr(12345, b); }, 0, ""},
        {"negative id", [](char* b) { return PMGetStr(-1, b); }, 0, ""},
        {"generic driver", PMGetGenericDriverString, 1, "Generic PostScript Printer"},
        {"tile", PMGetTileStr, 1, "Tile"},
        {"page", PMGetPageStr, 1, "Page"},
        {"unit mm", [](char* b) { return PMLoadUnitText(b, 3); }, 1, "mm"},
        {"unit none", [](char* b) { return PMLoadUnitText(b, -1); }, 1, "\""},
        {"dither 5", [](char* b) { return PMGetDitherMethodByID(b, 5); }, 1, "LX Diffusion"},
        {"dither -1", [](char* b) { return PMGetDitherMethodByID(b, -1); }, 0, ""},
        {"dither 99", [](char* b) { return PMGetDitherMethodByID(b, 99); }, 0, ""},
        {"colour mode", [](char* b) { return PMGetColorModeStr(b, 1); }, 1, "CMYK"},
        {"separation", [](char* b) { return PMGetPrintSeparationStr(b, 4); }, 1, "Separation"},
        {"colour 14", [](char* b) { return PMGetColorNameStr(b, 14); }, 1, "Spot Colors"},
        {"colour 16", [](char* b) { return PMGetColorNameStr(b, 16); }, 0, ""},
    };
    for (const Row& row : rows) {
        // A new buffer per row keeps the text of one call from passing for the result of the next.
        Buffer buf;
        EXPECT_EQ(row.call(buf.bytes), row.result) << row.what;
        EXPECT_EQ(std::string(buf.bytes), row.text) << row.what;
        EXPECT_TRUE(buf.GuardsIntact()) << row.what;
        // A null buffer gives 0 even for rows whose id has a text, so 1 means that a text was
        // really written.
        EXPECT_EQ(row.call(nullptr), 0) << row.what;
    }
}

// Every code of every code-to-text service names what the caller's code means: the dither types
// and colour modes of the RIP options, the colour id the engine passes, and the display units as
// the flat interface converts to them. Codes without a meaning give 0 and the empty text.
TEST(PMResource, EveryCodeNamesWhatItMeans)
{
    // The services here share one signature, so a plain function pointer is enough. Both from and
    // to are tested.
    struct Table {
        const char* what;
        int (*call)(char*, int);
        int from, to;
        std::map<int, std::string> texts; // the codes that have a text
    };
    // The ranges reach past the known codes on both sides and take in the gaps, such as dither
    // types 2 and 4. The display unit has no gap: codes other than 1, 3, 4 and 5 fall back to the
    // double quote.
    const Table tables[] = {
        {"dither type",
         PMGetDitherMethodByID,
         -2,
         9,
         {{0, "KF Diffusion"},
          {1, "Error Diffusion"},
          {3, "Random Diffusion"},
          {5, "LX Diffusion"},
          {6, "Angled Screen"},
          {7, "FM Diffusion"}}},
        {"colour mode",
         PMGetColorModeStr,
         -2,
         17,
         {{1, "CMYK"}, {2, "CMYK + Light Cyan, Light Magenta"}, {4, "CMYK + Orange, Green"}, {8, "Gray"}}},
        {"colour name", PMGetColorNameStr, -2, 17, {{14, "Spot Colors"}}},
        {"display unit",
         PMLoadUnitText,
         -2,
         14,
         {{-2, "\""},
          {-1, "\""},
          {0, "\""},
          {1, "'"},
          {2, "\""},
          {3, "mm"},
          {4, "cm"},
          {5, "m"},
          {6, "\""},
          {7, "\""},
          {8, "\""},
          {9, "\""},
          {10, "\""},
          {11, "\""},
          {12, "\""},
          {13, "\""},
          {14, "\""}}},
    };
    for (const Table& table : tables) {
        for (int code = table.from; code <= table.to; ++code) {
            SCOPED_TRACE(std::string(table.what) + " " + std::to_string(code));
            // One lookup decides both expectations: a code in the map needs 1 and its text, a code
            // left out needs 0 and the empty text.
            const auto known = table.texts.find(code);
            Buffer buf;
            EXPECT_EQ(table.call(buf.bytes, code), known != table.texts.end() ? 1 : 0);
            EXPECT_EQ(std::string(buf.bytes), known != table.texts.end() ? known->second : std::string());
            EXPECT_TRUE(buf.GuardsIntact());
        }
    }
}

TEST(PMResource, LongTextsAreTruncatedToTheBuffer)
{
    // Both objects are static and the string comes first, so the characters behind c_str() outlive
    // the table that was given them.
    static const std::string longText(600, 'x');
    static const AStringTable extra("ResourceTest", {{30999, longText.c_str()}});
    Buffer buf;
    EXPECT_EQ(PMGetStr(30999, buf.bytes), 1);
    // Of the 600 characters, kPMBufferSize - 1 remain and the last byte holds the terminator.
    // Truncation still counts as success, hence the result 1 above.
    EXPECT_EQ(std::strlen(buf.bytes), static_cast<size_t>(kPMBufferSize - 1));
    EXPECT_TRUE(buf.GuardsIntact());
}

TEST(PMResource, MessageBoxGoesToTheUserAgent)
{
    AScriptedAgent agent;
    {
        // The scope sits in its own block so that this agent is out of use before the headless one
        // takes over below.
        AUserAgentScope scope(agent);
        agent.answerMessageBox(IDOK);
        EXPECT_EQ(PMMessageBox("Port not found", 0, 0), IDOK);
        EXPECT_EQ(PMMessageBox(nullptr, 0, 0), IDOK); // default answer, no crash
    }
    // The null text was shown as a prompt too, so two prompts are recorded although only one
    // answer was scripted.
    ASSERT_EQ(agent.prompts().size(), 2u);
    EXPECT_EQ(agent.prompts()[0].text, "Port not found");
    EXPECT_EQ(agent.prompts()[0].caption, "Quellix");

    std::ostringstream log;
    ADefaultAgent headless(&log);
    AUserAgentScope scope(headless);
    EXPECT_EQ(PMMessageBox("Headless notice", 0, 0), IDOK);
    EXPECT_NE(log.str().find("Headless notice"), std::string::npos);
}

} // namespace
