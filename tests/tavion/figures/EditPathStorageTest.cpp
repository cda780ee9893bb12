// The stored forms of editable paths: the newest form written and read back byte for byte, the two
// older forms read from fixtures built from their field layouts, and malformed blocks refused.
#include "PathHost.h"
#include "tavion/figures/AEditPath.h"
#include "tavion/figures/APathPoint.h"
#include "vxutil/AException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Turns a path into text so that two paths compare as one string and a failed check prints both.
// Numbers carry 12 significant digits, so smaller differences pass here; the byte comparison in
// the round-trip test is the exact one.
std::string describe(const AEditPath& e)
{
    std::ostringstream out;
    out.precision(12);
    for (int i = 0; i < e.getPointCount(); ++i) {
        const APathPoint* p = e.getPoint(i);
        out << p->getPointType() << "(" << p->getLocation().x << "," << p->getLocation().y << ")["
            << p->getRelativeControlPoint1().x << "," << p->getRelativeControlPoint1().y << ";"
            << p->getRelativeControlPoint2().x << "," << p->getRelativeControlPoint2().y << "] ";
    }
    out << (e.isClosed() ? "closed" : "open");
    return out.str();
}

// The type is a plain byte rather than the enum, so a fixture can also hold a value outside the
// known types, such as the 4 among the malformed cases.
struct PointData {
    uint8_t type;
    AFPoint location, cp1, cp2; // handles relative
};

// One point of each type from 0 to 3. The line point (type 0) has a non-zero second handle, which
// makes the handle loss of the tag 2 form visible. The coordinates are exact binary fractions, so
// they can be compared with == after a round trip.
const std::vector<PointData> kPoints = {
    {3, {0, 0}, {-1, -0.5}, {1, 0.5}},
    {0, {2, 0}, {0, 0}, {0.25, 0.75}},
    {1, {2, 2}, {0.5, -1}, {-1, 0}},
    {2, {0.5, 3}, {1, 0}, {-2, 0}},
};

// A path with the given points; a writer of one of the stored forms.
class Fixture : public AEditPath
{
  public:
    Fixture(std::function<void(Fixture&, AArchive&)> body, bool closed, const std::vector<PointData>& points)
        : m_body(std::move(body))
    {
        // The points are appended in order, so list positions are point indices. Bodies that write
        // data of their own are given an empty list here.
        for (const PointData& p : points)
            appendPoint(new APathPoint(p.location, static_cast<EPointType>(p.type), p.cp1, p.cp2));
        setClosure(closed ? 1 : 0);
    }
    int vextoSerialize(AArchive& ar) override
    {
        // Storing reaches this virtual call, so the body decides what the record holds. The record
        // still names the class AEditPath, as the round-trip test checks, and so it loads as a
        // plain editable path.
        m_body(*this, ar);
        return 1;
    }
    // The qualified calls skip virtual dispatch; an unqualified one would land in the override
    // above and run the body again without end.
    int parentBlock(AArchive& ar) { return AParent::vextoSerialize(ar); }
    int figureBlock(AArchive& ar) { return AFigure::vextoSerialize(ar); }

  private:
    std::function<void(Fixture&, AArchive&)> m_body;
};

// The oldest form: tag 0 the parent block (the points as child objects), tag 1 when closed.
void oldestForm(Fixture& f, AArchive& ar)
{
    ar.TagStart();
    f.parentBlock(ar.Tag(0));
    // Tag 1 has no content: its presence is the closed flag, and an open path leaves it out.
    if (f.isClosed())
        ar.Tag(1);
    ar.TagEnd();
}

// Tag 2: the figure block, u32 count, per point type (u8) and location, handles only when the
// type is not a line.
void tag2Form(Fixture& f, AArchive& ar)
{
    ar.TagStart();
    f.figureBlock(ar.Tag(2));
    ar << static_cast<uint32_t>(f.getPointCount());
    for (int i = 0; i < f.getPointCount(); ++i) {
        const APathPoint* p = f.getPoint(i);
        // A line point takes 17 bytes (one for the type, two 8-byte doubles), the other types 49,
        // so the type must be read before the size of a point is known. kPoints comes to 17 + 3 *
        // 49 = 164 bytes after the count.
        ar << static_cast<uint8_t>(p->getPointType()) << p->getLocation().x << p->getLocation().y;
        if (p->getPointType() != EPT_LINE)
            ar << p->getRelativeControlPoint1().x << p->getRelativeControlPoint1().y
               << p->getRelativeControlPoint2().x << p->getRelativeControlPoint2().y;
    }
    if (f.isClosed())
        ar.Tag(1);
    ar.TagEnd();
}

// The newest form written by hand with a chosen count and points.
std::function<void(Fixture&, AArchive&)> tag3Form(uint32_t count, std::vector<PointData> points)
{
    // Count and points are captured by value, because the body runs long after this function has
    // returned. The two are independent, so the count can promise more points than follow. No tag
    // 1 is written, so the path is open.
    return [count, points](Fixture& f, AArchive& ar) {
        ar.TagStart();
        f.figureBlock(ar.Tag(3));
        ar << count;
        for (const PointData& p : points)
            ar << p.type << p.location.x << p.location.y << p.cp1.x << p.cp1.y << p.cp2.x << p.cp2.y;
        ar.TagEnd();
    };
}

std::unique_ptr<AEditPath> load(const std::vector<uint8_t>& bytes)
{
    // An object of another class stays owned by back and is destroyed here, and the caller gets
    // null. Ownership moves to the result only when the cast succeeds. Exceptions from loading
    // pass through, which the malformed cases rely on.
    std::unique_ptr<ARoot> back(loadBytes(bytes));
    auto* e = dynamic_cast<AEditPath*>(back.get());
    if (e)
        back.release();
    return std::unique_ptr<AEditPath>(e);
}

} // namespace

TEST(EditPathStorage, NewestFormRoundTripsWithItsExactLayout)
{
    for (bool closed : {false, true}) {
        // Naming AEditPath explicitly runs the real writer; a plain call would come back to the
        // fixture's override.
        Fixture path([](Fixture& f, AArchive& ar) { f.AEditPath::vextoSerialize(ar); }, closed, kPoints);
        const std::vector<uint8_t> bytes = storeBytes(&path);
        std::unique_ptr<AEditPath> back = load(bytes);
        ASSERT_TRUE(back);
        EXPECT_EQ(describe(*back), describe(path));
        EXPECT_NE(back->getObjectCaps(OC_KEEP_RESULT), 0u);
        EXPECT_EQ(storeBytes(back.get()), bytes) << "stored again, the same bytes";

        // The body: tag 3 with the figure block, the count and 49 bytes a point; tag 1 when closed.
        Fixture reader(
            [](Fixture& f, AArchive& ar) {
                // The fields must be read in the order they were written: figure block, count,
                // then points. A failed ASSERT in here leaves just this lambda, not the whole
                // test.
                ar.TagStart();
                ASSERT_TRUE(ar.GetTag(3));
                f.figureBlock(ar.Tag(3));
                uint32_t count = 0;
                ar >> count;
                EXPECT_EQ(count, kPoints.size());
                // 49 * 4 = 196 bytes are expected for open and closed paths alike, so the tag 1
                // after the block is not counted.
                EXPECT_EQ(ar.remaining(), 49u * kPoints.size());
                for (const PointData& p : kPoints) {
                    // Starts at a value no point in kPoints has, so a read that leaves it
                    // untouched is noticed.
                    uint8_t type = 9;
                    double v[6] = {};
                    ar >> type;
                    for (double& d : v)
                        ar >> d;
                    EXPECT_EQ(type, p.type);
                    // The doubles come as location, handle 1, handle 2, x before y, so index 3 is
                    // the y of handle 1 and 5 the y of handle 2.
                    EXPECT_EQ(v[0], p.location.x);
                    EXPECT_EQ(v[3], p.cp1.y);
                    EXPECT_EQ(v[5], p.cp2.y);
                }
                f.setClosure(ar.GetTag(1) ? 1 : 0);
                ar.TagEnd();
            },
            false, {});
        {
            AMemFile in(bytes.data(), bytes.size());
            AArchive ar(&in, AArchive::load);
            // Skip the object record's header: tag byte 3, class name, class index, id, body length.
            uint8_t kind = 0;
            AString name;
            uint32_t index = 0, id = 0, length = 0;
            // After these reads the archive stands at the first byte of the body, where
            // vextoSerialize expects to start.
            ar >> kind >> name >> index >> id >> length;
            ASSERT_EQ(name, AString("AEditPath"));
            reader.vextoSerialize(ar);
        }
        EXPECT_EQ(reader.isClosed(), closed ? 1 : 0);
    }
}

TEST(EditPathStorage, EmptyPathIsStoredAndRead)
{
    AEditPath empty;
    // Declared outside the macro because the bytes are needed after it.
    std::vector<uint8_t> bytes;
    ASSERT_NO_THROW(bytes = storeBytes(&empty));
    std::unique_ptr<AEditPath> back = load(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getPointCount(), 0);
    EXPECT_EQ(back->isClosed(), 0);
}

TEST(EditPathStorage, OlderFormsReadFromTheirLayouts)
{
    struct Case {
        const char* name;
        std::function<void(Fixture&, AArchive&)> form;
        bool closed;
        bool lineHandlesDropped;
    };
    const Case cases[] = {
        {"points as child objects, open", oldestForm, false, false},
        {"points as child objects, closed", oldestForm, true, false},
        {"tag 2, open", tag2Form, false, true},
        {"tag 2, closed", tag2Form, true, true},
    };
    for (const Case& c : cases) {
        Fixture source(c.form, c.closed, kPoints);
        std::unique_ptr<AEditPath> back = load(storeBytes(&source));
        ASSERT_TRUE(back) << c.name;
        // Tag 2 keeps no handles for line points: they read as (0, 0).
        std::vector<PointData> expected = kPoints;
        // Among kPoints this changes just the second point, whose handle 2 goes from (0.25, 0.75)
        // to (0, 0).
        if (c.lineHandlesDropped)
            for (PointData& p : expected)
                if (p.type == 0)
                    p.cp1 = p.cp2 = AFPoint(0, 0);
        // This path is described but not stored, so its body can be empty.
        Fixture want([](Fixture&, AArchive&) {}, c.closed, expected);
        EXPECT_EQ(describe(*back), describe(want)) << c.name;
        ASSERT_TRUE(back->getAPath()) << c.name;
        EXPECT_EQ(back->getAPath()->isClosed(), c.closed ? 1 : 0) << c.name;
    }
}

TEST(EditPathStorage, MalformedBlocksAreRefused)
{
    const PointData one = kPoints[0];
    // The type is a known one, so the NaN coordinate is the sole reason to refuse this point.
    const PointData nan = {1, {NAN, 0}, {0, 0}, {0, 0}};
    const PointData badType = {4, {0, 0}, {0, 0}, {0, 0}};
    struct Case {
        const char* name;
        std::function<void(Fixture&, AArchive&)> form;
        int cause;
    };
    // A count of 1000 would need 49,000 bytes where 49 follow. All ones reads as -1 in a signed
    // 32-bit number, so an upper limit tested on a signed count would let it by.
    const Case cases[] = {
        {"count beyond the block", tag3Form(1000, {one}), AArchiveException::generic},
        {"count at the limit", tag3Form(32767, {one}), AArchiveException::generic},
        {"count of all ones", tag3Form(0xFFFFFFFFu, {}), AArchiveException::generic},
        {"point not finite", tag3Form(1, {nan}), AArchiveException::badSchema},
        {"unknown point type", tag3Form(1, {badType}), AArchiveException::badSchema},
    };
    for (const Case& c : cases) {
        Fixture source(c.form, false, {});
        // Storing happens outside the try block, so a caught exception can come only from loading.
        const std::vector<uint8_t> bytes = storeBytes(&source);
        try {
            load(bytes);
            ADD_FAILURE() << c.name << ": not refused";
        } catch (const AArchiveException& e) {
            EXPECT_EQ(e.m_cause, c.cause) << c.name;
        }
    }
    // The oldest form with a child that is not a path point.
    Fixture foreign(oldestForm, false, kPoints);
    // The child goes in through the general insertChild, past appendPoint, and the parent block
    // then stores it among the points.
    foreign.insertChild(unitSquare(), nullptr, 0);
    EXPECT_THROW(load(storeBytes(&foreign)), AArchiveException);
}

// The fuzz target's seeds are written byte by byte from the field layouts by a script of their own:
// each must load as the path it describes.
TEST(EditPathStorage, FuzzSeedsLoadAsWritten)
{
    struct Case {
        const char* file;
        int points;
        int closed;
    };
    const Case cases[] = {
        {"newest_square_closed", 4, 1},    {"newest_curvy_open", 4, 0},  {"newest_empty", 0, 0},
        {"newest_one_point_closed", 1, 1}, {"tag2_curvy_closed", 4, 1},  {"tag2_square_open", 4, 0},
        {"oldest_curvy_closed", 4, 1},     {"oldest_square_open", 4, 0},
    };
    for (const Case& c : cases) {
        const std::string path = std::string(VX_SOURCE_DIR) + "/fuzz/edit_paths/corpus/" + c.file;
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        // The extra parentheses keep this from being parsed as a function declaration.
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        AEditPath e;
        AMemFile file(bytes.data(), bytes.size());
        AArchive ar(&file, AArchive::load);
        // The seeds hold the body alone, without an object record header, so they go straight to
        // vextoSerialize and not through load().
        ASSERT_NO_THROW(e.vextoSerialize(ar)) << c.file;
        EXPECT_EQ(e.getPointCount(), c.points) << c.file;
        EXPECT_EQ(e.isClosed(), c.closed) << c.file;
        // The curvy seeds with four points also have a type and a handle checked, so a reader that
        // gets the count right but the fields wrong still fails.
        if (c.points == 4 && std::string(c.file).find("curvy") != std::string::npos) {
            EXPECT_EQ(e.getPoint(2)->getPointType(), EPT_CORNER) << c.file;
            EXPECT_EQ(e.getPoint(3)->getRelativeControlPoint2(), AFPoint(-2, 0)) << c.file;
        }
    }
}
