// Colour items: identity, hashing and equality, text forms and their stored forms.
#include "ModelHost.h"
#include "tavion/model/AColorItem.h"
#include "tavion/model/AColorMgr.h"
#include "vxutil/AArchive.h"
#include "vxutil/AMemFile.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Checks colour items through their public calls: identity, equality, text, storage and
// conversion. Round trips go through reload, which turns an item into bytes and back and gives the
// new object an owner; a null result means that loading gave no object of the asked class. Records
// in older or foreign layouts come from handMade, which runs a lambda in place of an item's own
// serialization and lets the loader create the real class from the result. The tests share no
// items, but the archive test sets static fields of AColorMgr and has to reset them before it can
// end.
template <class T> std::unique_ptr<T> reload(const T& item)
{
    return std::unique_ptr<T>(dynamic_cast<T*>(loadBytes(storeBytes(&item))));
}

// Writes an object record by hand: the class name and a body produced by `body`.
template <class F> std::vector<uint8_t> handMade(const char* className, F body)
{
    // Store a throw-away object of the class to learn the record framing, then replace the body.
    struct Body : ARoot {
        F f;
        const char* name;
        // getClassName returns a reference, so the name has to live in the object as an AString; a
        // temporary made from the char pointer would be gone before the caller read it.
        AString n;
        Body(F fn, const char* cn) : f(fn), name(cn), n(cn) {}
        const AString& getClassName() const override { return n; }
        int vextoSerialize(AArchive& ar) override
        {
            f(ar);
            return 1;
        }
    } object(body, className);
    return storeBytes(&object);
}

} // namespace

TEST(ColorItem, ConstructionDefaults)
{
    ARGBColorItem plain;
    // The answer depends on the constructor: an item made without a name reports 1, one given a
    // name reports 0.
    EXPECT_EQ(plain.hasPropertyDialogBox(), 1);
    EXPECT_EQ(plain.getRefCount(), 0);
    EXPECT_EQ(plain.isColorManagementOn(), 1);
    EXPECT_EQ(plain.getRenderingIntent(), -1);
    ARGBColorItem named(AString("Red"));
    EXPECT_EQ(named.hasPropertyDialogBox(), 0);

    // Inks start at zero, so two fresh CMYK items compare and hash alike.
    ACMYKColorItem a, b;
    EXPECT_EQ(a.getHashKey(), 0);
    EXPECT_EQ(a.equal(b), 1);
    // Starting from 1 makes the zero sum below prove that all four inks were written. The bytes
    // are added as int, so the sum cannot wrap round to zero.
    uint8_t c = 1, m = 1, y = 1, k = 1;
    a.getCMYK(c, m, y, k);
    EXPECT_EQ(c + m + y + k, 0);
}

TEST(ColorItem, RenderingIntentOutsideRangeReadsAsDefault)
{
    ARGBColorItem item;
    // 7 is accepted by the setter but reads back as -1, both at once and after a store and load. 3
    // is still in range and is kept.
    item.setRenderingIntent(7);
    EXPECT_EQ(item.getRenderingIntent(), -1);
    auto back = reload(item);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getRenderingIntent(), -1);
    item.setRenderingIntent(3);
    EXPECT_EQ(item.getRenderingIntent(), 3);
}

TEST(ColorItem, EqualityAndHashTable)
{
    ARGBColorItem red1(AString("one"), AColor(255, 0, 0));
    ARGBColorItem red2(AString("two"), AColor(255, 0, 0));
    ARGBColorItem green(AString("one"), AColor(0, 255, 0));
    ACMYKColorItem cmyk;
    ALABColorItem lab;
    struct Case {
        const AColorItem* a;
        const AColorItem* b;
        int equal;
    } cases[] = {
        {&red1, &red2, 1},  // names are not compared
        {&red1, &green, 0}, // channels are
        {&red1, &cmyk, 0},  // kinds are
        {&lab, &cmyk, 0},
    };
    for (const Case& c : cases) {
        // Asked in both directions, so an answer that depends on which item is the receiver would
        // show up.
        EXPECT_EQ(c.a->equal(*c.b), c.equal);
        EXPECT_EQ(c.b->equal(*c.a), c.equal);
    }
    // The vendor text counts in equality although the name does not: the same red stops being
    // equal after this call.
    red2.setInfo("vendor", "", "");
    EXPECT_EQ(red1.equal(red2), 0);

    ACMYKColorItem x, y;
    // The key keeps the low four bits of each ink. 0x1F, 0x20, 0x35, 0x4A give F, 0, 5, A, and so
    // do 0xFF, 0x00, 0x05, 0x0A, so both keys are 0xF05A. Different items can therefore share a
    // key, and equal has to settle the match.
    x.setCMYK(0x1F, 0x20, 0x35, 0x4A);
    y.setCMYK(0xFF, 0x00, 0x05, 0x0A);
    EXPECT_EQ(x.getHashKey(), y.getHashKey());
    EXPECT_EQ(x.getHashKey(), (0xF << 12) | (0x0 << 8) | (0x5 << 4) | 0xA);
    EXPECT_EQ(x.equal(y), 0);
}

TEST(ColorItem, IdStrings)
{
    ACMYKColorItem cmyk;
    // Inks are shown as whole percentages of 255: 128 * 100 / 255 is 50.2 and prints as 50.
    cmyk.setCMYK(255, 0, 128, 0);
    EXPECT_EQ(cmyk.getIDString(), AString("(C=100,M=0,Y=50,K=0)"));
    ARGBColorItem rgb(AColor(1, 2, 3));
    EXPECT_EQ(rgb.getIDString(), AString("(R=1, G=2, B=3)"));
    AXYZColorItem xyz;
    xyz.setXYZ(1000, 2000, 3000);
    EXPECT_EQ(xyz.getIDString(), AString("(X=1000, Y=2000, Z=3000)"));
    rgb.setItemName("Named");
    EXPECT_EQ(rgb.getIDString(), AString("Named"));
}

TEST(ColorItem, ContentTextKeepsTheBaseColour)
{
    // The base colour goes out scaled by 256 and comes back as the high byte, so 255 stays 255.
    ARGBColorItem item(AString("Ink"), AColor(10, 20, 30));
    // The qualified call sets the colour held by the base class and leaves the RGB channels alone.
    // That is why the text starts with 10, 20, 30 and ends with 255, 128 and 1 times 256.
    item.AColorItem::setColor(AColor(255, 128, 1));
    AString local;
    ASSERT_EQ(item.getLocalContent(local), 1);
    EXPECT_EQ(local, AString("10, 20, 30, Ink, 65280,  32768,  256"));
    AString content;
    ASSERT_EQ(item.getContent(content), 1);
    EXPECT_EQ(content, AString("ARGBColorItem, ") + local);

    struct Case {
        const char* text;
        AColor base;
    } cases[] = {
        {"1, 2, 3, N, 65280, 32768, 256", AColor(255, 128, 1)}, // scaled by 256
        {"1, 2, 3, N, 65535, 32896, 257", AColor(255, 128, 1)}, // scaled by 257
        {"1, 2, 3, N, 0, 0, 0", AColor(0, 0, 0)},
    };
    // Taking the high byte reads both scales alike: 65280 and 65535 give 255, 32768 and 32896 give
    // 128, 256 and 257 give 1. The text passed in has no class name in front, unlike what
    // getContent writes.
    for (const Case& c : cases) {
        ARGBColorItem back;
        EXPECT_EQ(back.setContent(c.text), 1);
        uint8_t r, g, b;
        back.getRGB(r, g, b);
        EXPECT_EQ(r, 1);
        EXPECT_EQ(g, 2);
        EXPECT_EQ(b, 3);
        EXPECT_EQ(back.AColorItem::getColor(), c.base) << c.text;
        // The blank after the comma stays part of the name.
        EXPECT_STREQ(back.getItemName(), " N");
    }

    // A name holding a delimiter cannot be written in the text form.
    ARGBColorItem awkward(AString("a,b"));
    EXPECT_EQ(awkward.getLocalContent(local), 0);
    EXPECT_EQ(awkward.getContent(content), 0);
}

TEST(ColorItem, KindsRoundTripThroughTheArchive)
{
    ARGBColorItem rgb(AString("R"), AColor(12, 34, 56));
    rgb.setInfo("v", "t", "p");
    rgb.setNotes("notes");
    rgb.setInputProfile("sRGB.icc");
    rgb.setRenderingIntent(2);
    rgb.setColorManagementOn(0);
    rgb.setVisible(1);
    // "sRGB.icc" is not installed here: loading checks the profile, and a remembered answer for
    // all RGB items keeps the name without asking.
    AColorMgr::m_bApplyRGBICCReplaceFlag = 1;
    AColorMgr::m_szSubstRGBICCProfile = "sRGB.icc";
    auto r = reload(rgb);
    // Reset before the assertion, because a failed ASSERT_TRUE leaves the test at once and the
    // static settings would then reach later tests.
    AColorMgr::resetSubstituteAll();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->equal(rgb), 1);
    EXPECT_STREQ(r->getItemName(), "R");
    EXPECT_EQ(r->isVisible(), 1);
    EXPECT_EQ(r->getInputProfile(), AString("sRGB.icc"));

    ACMYKColorItem cmyk(AString("C"));
    cmyk.setCMYK(1, 2, 3, 4);
    auto c = reload(cmyk);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->equal(cmyk), 1);

    AXYZColorItem xyz;
    // 60000 needs all 16 bits unsigned and 300 does not fit in a byte, so a narrower stored form
    // would break the comparison.
    xyz.setXYZ(60000, 2, 300);
    auto x = reload(xyz);
    ASSERT_TRUE(x);
    EXPECT_EQ(x->equal(xyz), 1);

    // Lab and XYZ items never keep an input profile.
    ALABColorItem lab;
    lab.setInputProfile("x.icc");
    EXPECT_TRUE(lab.getInputProfile().IsEmpty());
}

TEST(ColorItem, LabLoadedWithAProfileNameKeepsNone)
{
    auto bytes = handMade("ALABColorItem", [](AArchive& ar) {
        ar.TagStart();
        ar.Tag(10).TagStart();
        ar.Tag(0).TagStart();
        ar.Tag(0).TagStart();
        ar.Tag(0).TagStart();
        ar.TagEnd();
        ar.TagEnd();
        ar.Tag(2) << "";
        ar.TagEnd();
        // Tag 9 carries the profile name and tag 11 the three channels. The loader has to drop the
        // first and still read the second.
        ar.Tag(9) << AString("foreign.icc");
        ar.TagEnd();
        ar.Tag(11) << uint8_t(50) << uint8_t(60) << uint8_t(70);
        ar.TagEnd();
    });
    std::unique_ptr<ALABColorItem> lab(dynamic_cast<ALABColorItem*>(loadBytes(bytes)));
    ASSERT_TRUE(lab);
    EXPECT_TRUE(lab->getInputProfile().IsEmpty());
    uint8_t l, a, b;
    lab->getLAB(l, a, b);
    EXPECT_EQ(l, 50);
    EXPECT_EQ(a, 60);
    EXPECT_EQ(b, 70);
}

TEST(ColorItem, OldestRgbFormLoads)
{
    auto bytes = handMade("ARGBColorItem", [](AArchive& ar) {
        ar.TagStart();
        ar.Tag(0).TagStart(); // the shared-item block
        ar.Tag(0).TagStart();
        ar.Tag(0).TagStart();
        ar.TagEnd();
        ar.TagEnd();
        ar.Tag(2) << "Old";
        ar.TagEnd();
        ar.Tag(2).TagStart();
        // Channels are 16 bits wide in this form and load as their high byte: 0xFF00 becomes 255
        // and 0x8000 becomes 128.
        ar.Tag(0) << uint16_t(0xFF00) << uint16_t(0x8000) << uint16_t(0x0000);
        ar.TagEnd();
        ar.Tag(3) << "vendor";
        ar.Tag(4) << "type";
        ar.Tag(5) << "part";
        ar.Tag(1) << "notes";
        ar.TagEnd();
    });
    std::unique_ptr<ARGBColorItem> item(dynamic_cast<ARGBColorItem*>(loadBytes(bytes)));
    ASSERT_TRUE(item);
    uint8_t r, g, b;
    item->getRGB(r, g, b);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 128);
    EXPECT_EQ(b, 0);
    // The record holds no intent and no colour management switch. The intent then reads as -1, and
    // management as off, although a newly constructed item has it on.
    EXPECT_EQ(item->getRenderingIntent(), -1);
    EXPECT_EQ(item->isColorManagementOn(), 0);
    AString v, t, p;
    item->getInfo(v, t, p);
    EXPECT_EQ(v, AString("vendor"));
    EXPECT_EQ(p, AString("part"));
    EXPECT_EQ(item->getNotes(), AString("notes"));
    EXPECT_STREQ(item->getItemName(), "Old");
}

TEST(ColorItem, ShortChannelTagKeepsTheRest)
{
    auto bytes = handMade("ACMYKColorItem", [](AArchive& ar) {
        ar.TagStart();
        ar.Tag(0).TagStart();
        ar.TagEnd();
        // Two of the four ink bytes are written. They are kept, and the two that are absent read
        // as 0, the value inks start with.
        ar.Tag(1) << uint8_t(9) << uint8_t(8);
        ar.TagEnd();
    });
    std::unique_ptr<ACMYKColorItem> item(dynamic_cast<ACMYKColorItem*>(loadBytes(bytes)));
    ASSERT_TRUE(item);
    uint8_t c, m, y, k;
    item->getCMYK(c, m, y, k);
    EXPECT_EQ(c, 9);
    EXPECT_EQ(m, 8);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(k, 0);
}

TEST(ColorItem, ConversionsAndOutputColour)
{
    // The kinds convert their channels with the plain conversion (no profiles).
    ACMYKColorItem cmyk;
    cmyk.setColor(AColor(255, 0, 0));
    uint8_t c, m, y, k;
    cmyk.getCMYK(c, m, y, k);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(m, 255);
    EXPECT_EQ(y, 255);
    EXPECT_EQ(k, 0);
    EXPECT_EQ(cmyk.getColor(), AColor(255, 0, 0));
    // The cached output colour follows every channel change.
    const AColor red = cmyk.getOutputColor(nullptr);
    cmyk.setCMYK(0, 0, 0, 255);
    EXPECT_NE(cmyk.getOutputColor(nullptr), red);

    ARGBColorItem rgb(AColor(9, 8, 7));
    ACMSColorValue v;
    // The result is the number of channels. The values sit in a buffer that the caller has to
    // release with freeData.
    EXPECT_EQ(rgb.getColorValues(v), 3);
    EXPECT_EQ(v.format, 1);
    EXPECT_EQ(v.data[0], 9);
    v.freeData();
    // Without apply the item keeps its channels whatever the gamut says; CMYK items are never
    // corrected.
    AColor corrected;
    rgb.gamutCorrection(corrected, 0);
    EXPECT_EQ(rgb.getColor(), AColor(9, 8, 7));
    EXPECT_EQ(cmyk.gamutCorrection(corrected, 1), 1);
    cmyk.getCMYK(c, m, y, k);
    EXPECT_EQ(k, 255);
}

TEST(ColorItem, CopiesAreUnused)
{
    ARGBColorItem item(AString("used"), AColor(1, 2, 3));
    // The count is raised to 2 so that a copy which took it over would not read 0.
    item.incrRefCount();
    item.incrRefCount();
    std::unique_ptr<ARoot> copy(item.duplicate());
    auto* c = dynamic_cast<ARGBColorItem*>(copy.get());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->getRefCount(), 0);
    EXPECT_EQ(c->equal(item), 1);
    EXPECT_STREQ(c->getItemName(), "used");
    item.decrRefCount();
    item.decrRefCount();
}

TEST(ColorItem, CreatedByClassName)
{
    for (const char* name : {"ARGBColorItem", "ACMYKColorItem", "ALABColorItem", "AXYZColorItem",
                             "AColorItem", "AVinylColorItem"}) {
        std::unique_ptr<ARoot> object(AClassRegistry::create(name));
        ASSERT_TRUE(object) << name;
        EXPECT_TRUE(dynamic_cast<AColorItem*>(object.get())) << name;
    }
    // This name creates an ARGBColorItem, so the object reports another class name than the one it
    // was asked for by.
    std::unique_ptr<ARoot> vinyl(AClassRegistry::create("AVinylColorItem"));
    EXPECT_EQ(vinyl->getClassName(), AString("ARGBColorItem"));
}
