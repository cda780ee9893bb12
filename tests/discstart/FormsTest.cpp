// The forms model: list boxes, fonts, forms on the screen, and line reading of text files.

#include "DiscTestSupport.h"
#include "ui/forms/AForm.h"
#include "ui/forms/AFormComboBox.h"
#include "ui/forms/AFormError.h"
#include "ui/forms/AFormScreen.h"
#include "ui/forms/AFormTextFile.h"

#include <gtest/gtest.h>

using namespace disctest;

// Follows one combo box through its states: empty, filled, selected from code, picked by the user,
// and cleared. The steps build on each other, so the expected indexes depend on their order.
TEST(FormsComboBox, SelectionItemDataAndEvents)
{
    AFormComboBox combo("Combo");
    int clicks = 0;
    combo.onClick([&] { ++clicks; });
    EXPECT_EQ(combo.text(), "");
    EXPECT_THROW(combo.setListIndex(0), AFormError) << "no entry to select";
    combo.addItem("a");
    combo.addItem("b");
    // newIndex is the place of the entry added last, here 1 after two additions; setItemData needs
    // that index to reach the new entry.
    EXPECT_EQ(combo.newIndex(), 1);
    combo.setItemData(1, 42);
    combo.setListIndex(1);
    EXPECT_EQ(clicks, 0) << "selecting from code is not a click";
    EXPECT_EQ(combo.text(), "b");
    EXPECT_EQ(combo.itemData(1), 42);
    // pick plays the user's choice and therefore runs the click handler, which setListIndex above
    // did not.
    combo.pick(0);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(combo.text(), "a");
    // With two entries the valid indexes are 0 and 1, so 2 is the first one past the end.
    EXPECT_THROW(combo.setListIndex(2), AFormError);
    EXPECT_THROW(combo.list(-1), AFormError);
    EXPECT_EQ(combo.listIndex(), 0) << "a refused index leaves the selection";
    combo.clear();
    EXPECT_EQ(combo.listIndex(), -1);
    EXPECT_EQ(combo.listCount(), 0);

    // The handler gets the key by reference and can change it; pressKey returns what is left, and
    // 0 means the key was discarded.
    combo.onKeyPress([](int& key) { key = 0; });
    EXPECT_EQ(combo.pressKey('x'), 0);
}

TEST(FormsFonts, RefusedNamesAndSizesLeaveTheFont)
{
    struct Case {
        std::string name;
        double size;
        bool nameOk;
        bool sizeOk;
    };
    // The rows sit on the edges: a name of 31 characters is taken and one of 32 refused, size 2048
    // is taken and 2049 refused. Name and size are judged apart, so the empty name fails while its
    // size 9 is still accepted.
    const Case cases[] = {
        {"Noto Sans CJK JP", 9, true, true},     {"", 9, false, true},
        {std::string(32, 'f'), 0, false, false}, {std::string(31, 'f'), 2048, true, true},
        {"Tab\tName", -1, false, false},         {"Sans", 2049, true, false},
    };
    for (const Case& c : cases) {
        AFormLabel label("Label");
        const std::string oldName = label.fontName();
        const double oldSize = label.fontSize();
        if (c.nameOk) {
            label.setFontName(c.name);
            EXPECT_EQ(label.fontName(), c.name);
        } else {
            EXPECT_THROW(label.setFontName(c.name), AFormError) << c.name;
            EXPECT_EQ(label.fontName(), oldName);
        }
        if (c.sizeOk) {
            label.setFontSize(c.size);
            EXPECT_EQ(label.fontSize(), c.size);
        } else {
            // Caught by hand because the error's number and text are checked as well, not only its
            // type.
            try {
                label.setFontSize(c.size);
                ADD_FAILURE() << c.size;
            } catch (const AFormError& e) {
                EXPECT_EQ(e.number(), AFormError::kInvalidProperty);
                EXPECT_STREQ(e.what(), "Invalid property value");
            }
            EXPECT_EQ(label.fontSize(), oldSize);
        }
    }
}

namespace
{
// A form with one control of each kind. The controls are added in the constructor body, when the
// members already exist, and in the order in which describe lists them: label, list, button.
class TestForm : public AForm
{
  public:
    TestForm(const char* name, AFormScreen& screen) : AForm(name, screen)
    {
        addControl(label);
        addControl(list);
        addControl(button);
    }
    AFormLabel label{"Label"};
    AFormComboBox list{"List"};
    AFormButton button{"Button"};
};
} // namespace

TEST(FormsScreen, StackingForegroundAndListing)
{
    AFormScreen screen;
    TestForm a("A", screen);
    TestForm b("B", screen);
    EXPECT_NE(a.hWnd(), b.hWnd());
    EXPECT_FALSE(a.visible()) << "forms start hidden";
    // The form shown last lies on top, so showing b before a leaves a there.
    b.show();
    a.show();
    EXPECT_EQ(screen.topForm(), &a);
    EXPECT_TRUE(screen.bringWindowToTop(b.hWnd()));
    EXPECT_EQ(screen.topForm(), &b);
    EXPECT_TRUE(screen.setForegroundWindow(a.hWnd()));
    EXPECT_EQ(screen.foregroundForm(), &a);
    // Zero is no form's handle, so the call reports failure.
    EXPECT_FALSE(screen.bringWindowToTop(0));
    {
        // The inner block destroys c at its closing brace, while c is both the top and the
        // foreground form.
        TestForm c("C", screen);
        c.show();
        screen.setForegroundWindow(c.hWnd());
    }
    EXPECT_EQ(screen.foregroundForm(), nullptr) << "a destroyed form leaves the screen";
    // b is on top although a became the foreground form after it: the foreground and the stacking
    // order are kept apart.
    EXPECT_EQ(screen.topForm(), &b);

    a.setCaption("Title");
    a.label.setCaption("Hello");
    a.list.addItem("one");
    a.list.addItem("two");
    a.list.setListIndex(1);
    a.button.setCaption("OK");
    // Entries are numbered from 1 and the star marks the selected one, so list index 1 appears as
    // "* 2. two".
    EXPECT_EQ(a.describe(), "== Title ==\n  Hello\n  List:\n    1. one\n  * 2. two\n  [OK]\n");

    int clicks = 0;
    a.button.onClick([&] { ++clicks; });
    a.button.setEnabled(false);
    a.button.click();
    EXPECT_EQ(clicks, 0) << "a disabled button does not click";
}

TEST(FormsTextFile, LinesEndsAndErrors)
{
    TempDir t;
    // CR LF, LF and CR alone each end one line, the doubled CR LF gives an empty line, and "last"
    // counts without any line end: six lines in all.
    writeFile(t.path() / "f.txt", "one\r\ntwo\nthree\rfour\r\n\r\nlast");
    AFormTextFile f((t.path() / "f.txt").string());
    std::vector<std::string> lines;
    while (!f.eof())
        lines.push_back(f.lineInput());
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "four", "", "last"}));
    try {
        f.lineInput();
        ADD_FAILURE() << "read past the end";
    } catch (const AFormError& e) {
        EXPECT_EQ(e.number(), AFormError::kInputPastEnd);
    }

    // One byte more than the limit and no line end. Opening such a file works; it is reading the
    // line that throws.
    writeFile(t.path() / "long.txt", std::string(AFormTextFile::kMaxLineBytes + 1, 'x'));
    AFormTextFile g((t.path() / "long.txt").string());
    EXPECT_THROW(g.lineInput(), AFormError);

    struct Case {
        std::string path;
        int number;
    };
    // The second path treats a file as a folder and so is a missing path, not a missing file. A
    // folder and a device do exist but are refused as not accessible.
    const Case cases[] = {
        {(t.path() / "missing.txt").string(), AFormError::kFileNotFound},
        {(t.path() / "f.txt" / "below").string(), AFormError::kPathNotFound},
        {t.path().string(), AFormError::kPathFileAccess},
        {"/dev/null", AFormError::kPathFileAccess},
    };
    for (const Case& c : cases) {
        try {
            // The constructor opens the file, so the error comes from here, before any line is
            // read.
            AFormTextFile h(c.path);
            ADD_FAILURE() << "opened " << c.path;
        } catch (const AFormError& e) {
            EXPECT_EQ(e.number(), c.number) << c.path;
        }
    }
}
