// The tagged encoding and objects: fields in any order, unknown fields skipped, absent fields keep
// their targets, object graphs across the streams of one file, and malformed input.
#include "TestClasses.h"
#include "vxutil/AArchive.h"
#include "vxutil/AFPoint.h"
#include "vxutil/AFRect.h"
#include "vxutil/AMemFile.h"
#include "vxutil/AQuickMatrix.h"
#include "vxutil/AStringArray.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace
{

using Bytes = std::vector<uint8_t>;
using Ctx = std::shared_ptr<AArchiveContext>;

// Runs the writer on a storing archive over an in-memory file and returns the bytes. Exceptions
// from the writer or from Close go through to the caller, which the EXPECT_THROW checks rely on.
// Calls given the same context share class and object numbering; the others pass null.
Bytes storeBytes(const std::function<void(AArchive&)>& write, Ctx ctx = nullptr)
{
    AMemFile file;
    AArchive ar(&file, AArchive::store, 4096, nullptr, std::move(ctx));
    write(ar);
    // Close has to come before Detach, so that the bytes taken from the file are the finished
    // stream.
    ar.Close();
    return file.Detach();
}

// The file is built over the caller's bytes, which must stay alive for the call. An archive
// exception thrown by the reader is not caught here; causeOf turns it into a number.
void loadBytes(const Bytes& bytes, const std::function<void(AArchive&)>& read, Ctx ctx = nullptr)
{
    AMemFile file(bytes.data(), bytes.size());
    AArchive ar(&file, AArchive::load, 4096, nullptr, std::move(ctx));
    read(ar);
}

// Only AArchiveException becomes a cause. Any other exception escapes and fails the test, so
// malformed input must be reported through the archive's own type.
int causeOf(const Bytes& bytes, const std::function<void(AArchive&)>& read, Ctx ctx = nullptr)
{
    try {
        loadBytes(bytes, read, std::move(ctx));
    } catch (const AArchiveException& e) {
        return e.m_cause;
    }
    return AArchiveException::none;
}

// Reads one object and owns it for the test.
std::unique_ptr<ARoot> readOne(const Bytes& bytes, Ctx ctx = nullptr)
{
    // Filled by reference from the lambda. If the read throws, the exception passes through and no
    // object is returned; a null result means that the read succeeded but gave no object.
    std::unique_ptr<ARoot> out;
    loadBytes(
        bytes, [&](AArchive& ar) { out.reset(ar.vextoReadObject()); }, std::move(ctx));
    return out;
}

TEST(ArchiveTagged, BlockFramingIsLengthPrefixed)
{
    Bytes bytes = storeBytes([](AArchive& ar) {
        ar.TagStart();
        ar.Tag(1) << uint16_t(0x0102);
        ar.Tag(200) << AString("x");
        ar.TagEnd();
    });
    // A field costs five bytes before its content, one for the tag and four for the length, low
    // byte first. Two fields of two content bytes give 5 + 2 + 5 + 2 = 14; the block length does
    // not count its own four bytes. The string is one length byte and then its characters.
    const Bytes expected = {
        14,  0, 0, 0,                // block content length
        1,   2, 0, 0, 0, 0x02, 0x01, // tag 1, length 2, u16
        200, 2, 0, 0, 0, 1,    'x',  // tag 200, length 2, string
    };
    EXPECT_EQ(bytes, expected);
}

// The object records inside a field, byte for byte: the first object of a class names it, a
// later one of the same class gives only its index, an object met before is a reference, and a
// null pointer is a single byte.
TEST(ArchiveTagged, ObjectRecordsInsideAFieldAreFramedExactly)
{
    // The first object keeps its default weight, which the expected bytes below take to be 0.5.
    // The second gets another value so that the two bodies can be told apart.
    ATestOther first, second;
    second.weight = 2.0;
    Bytes bytes = storeBytes([&](AArchive& ar) {
        ar.TagStart();
        ar.Tag(1);
        ar.vextoWriteObject(&first);
        ar.vextoWriteObject(&second);
        ar.vextoWriteObject(&first);
        ar.vextoWriteObject(nullptr);
        ar.TagEnd();
    });
    auto body = [](double weight) {
        // 13 is the tag byte, four length bytes and eight bytes of double. With the block's own
        // length in front, the body takes 17 bytes, the number that both object records give
        // below.
        Bytes b = {13, 0, 0, 0, 1, 8, 0, 0, 0}; // the object's block: field 1, a double
        // The double is copied as the host holds it in memory, so the expected bytes follow the
        // byte order of the machine running the test.
        const auto* w = reinterpret_cast<const uint8_t*>(&weight);
        b.insert(b.end(), w, w + 8);
        return b;
    };
    // Record kind 3 introduces a class: name length 10, the name, class index 0, object identity 1
    // and body length 17, each number in four bytes. Class indexes start at 0 but identities at 1.
    Bytes field = {3, 10, 'A', 'T', 'e', 's', 't', 'O', 't', 'h', 'e', 'r',
                   0, 0,  0,   0,   1,   0,   0,   0,   17,  0,   0,   0};
    const Bytes firstBody = body(0.5), secondBody = body(2.0);
    field.insert(field.end(), firstBody.begin(), firstBody.end());
    // Kind 1 is an object of a class already named: class index 0, identity 2, body length 17. The
    // name is not repeated.
    field.insert(field.end(), {1, 0, 0, 0, 0, 2, 0, 0, 0, 17, 0, 0, 0});
    field.insert(field.end(), secondBody.begin(), secondBody.end());
    // Kind 2 refers to identity 1, the first object, and has no body. The last 0 is the whole
    // record of the null pointer.
    field.insert(field.end(), {2, 1, 0, 0, 0, 0});
    // The field is 24 + 17 + 13 + 17 + 6 = 77 bytes and the block 82, so both lengths fit in their
    // lowest byte and the other three can be written as zeros. A larger object here would need
    // real four-byte lengths.
    const auto fieldLength = static_cast<uint8_t>(field.size());
    Bytes expected = {static_cast<uint8_t>(fieldLength + 5), 0, 0, 0, 1, fieldLength, 0, 0, 0};
    expected.insert(expected.end(), field.begin(), field.end());
    EXPECT_EQ(bytes, expected);
}

// Blocks nested deeper than the archive keeps frames for at first are framed as shallow ones.
TEST(ArchiveTagged, DeeplyNestedBlocksAreFramedExactly)
{
    // Must stay at 256 or below, since the loop index is used as a one-byte tag.
    constexpr int kDepth = 40;
    Bytes bytes = storeBytes([](AArchive& ar) {
        for (int i = 0; i < kDepth; ++i) {
            ar.TagStart();
            ar.Tag(static_cast<uint8_t>(i));
        }
        // Lands in field 39 of the innermost block, the only place where this stream holds a plain
        // value.
        ar << uint8_t(0x5A);
        for (int i = 0; i < kDepth; ++i)
            ar.TagEnd();
    });
    // Lengths go out low byte first: 361 becomes 0x69, 0x01, 0, 0.
    auto putU32 = [](Bytes& to, uint32_t v) {
        for (int b = 0; b < 4; ++b)
            to.push_back(static_cast<uint8_t>(v >> (8 * b)));
    };
    // The expected bytes are built from the inside out, because each length depends on everything
    // inside it. The innermost level wraps the single byte as length 6, tag 39, length 1, 0x5A.
    // Every level adds nine bytes, so the whole is 1 + 40 * 9 = 361, and the outer lengths need
    // more than one byte.
    Bytes expected = {0x5A};
    for (int i = kDepth - 1; i >= 0; --i) {
        const auto field = static_cast<uint32_t>(expected.size());
        Bytes level;
        putU32(level, field + 5); // the block: one field
        level.push_back(static_cast<uint8_t>(i));
        putU32(level, field);
        level.insert(level.end(), expected.begin(), expected.end());
        expected.swap(level);
    }
    EXPECT_EQ(bytes, expected);
}

// A block holding only an empty block, written as one value, is the same bytes as the block
// written through its frames: on its own in a stream, in a field, after a field produced later,
// and nested in an object's body; a reader finds the inner block in its field.
TEST(ArchiveTagged, BlockOfAnEmptyBlockIsTheFramedBlocksBytes)
{
    // The spelling through separate frames, which serves as the reference. It takes the same
    // arguments as inOne, so each case can run with either of them.
    const auto framed = [](AArchive& ar, uint8_t tag) {
        ar.TagStart();
        ar.Tag(tag);
        ar.emptyBlock();
        ar.TagEnd();
    };
    const auto inOne = [](AArchive& ar, uint8_t tag) { ar.blockOfEmptyBlock(tag); };
    using Writer = std::function<void(AArchive&, uint8_t)>;
    // A case writes the surroundings and calls the given writer where the block belongs, so the
    // two runs differ in nothing but the way that block is written.
    struct Case {
        const char* where;
        std::function<void(AArchive&, const Writer&)> write;
    };
    const Case cases[] = {
        {"alone in the stream", [](AArchive& ar, const Writer& block) { block(ar, 0); }},
        {"in a field",
         [](AArchive& ar, const Writer& block) {
             ar.TagStart();
             ar.Tag(1) << int32_t(7);
             ar.Tag(2);
             block(ar, 0);
             ar.Tag(3) << uint8_t(9);
             ar.TagEnd();
         }},
        {"after a field produced later",
         [](AArchive& ar, const Writer& block) {
             ar.TagStart();
             // Three bytes are promised here and produced later, so the block that follows is
             // written while an earlier field is still waiting for its content. Its framing must
             // come out the same nevertheless.
             ar.Tag(1).WriteLater(3, [](const AArchive::APieceWriter& put) { put("abc", 3); });
             ar.Tag(200);
             block(ar, 200);
             ar.TagEnd();
         }},
        {"nested in blocks",
         [](AArchive& ar, const Writer& block) {
             ar.TagStart();
             ar.Tag(0);
             ar.TagStart();
             ar.Tag(5);
             block(ar, 17);
             ar.TagEnd();
             ar.TagEnd();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const Bytes expected = storeBytes([&](AArchive& ar) { c.write(ar, framed); });
        EXPECT_EQ(storeBytes([&](AArchive& ar) { c.write(ar, inOne); }), expected);
    }
    const Bytes alone = storeBytes([](AArchive& ar) { ar.blockOfEmptyBlock(4); });
    // The outer length 9 is tag 4, a four-byte field length and four bytes of content. That
    // content is the empty block, which consists of nothing but its own zero length.
    EXPECT_EQ(alone, (Bytes{9, 0, 0, 0, 4, 4, 0, 0, 0, 0, 0, 0, 0}));
    loadBytes(alone, [](AArchive& ar) {
        ar.TagStart();
        // GetTag is compared with a number here: 1 for a field that is present, 0 for one that is
        // not.
        EXPECT_EQ(ar.GetTag(4), 1);
        ar.Tag(4);
        ar.TagStart();
        EXPECT_EQ(ar.GetTag(0), 0);
        ar.TagEnd();
        ar.TagEnd();
    });
    // Directly in a block, without a field selected, it is refused as any value is.
    EXPECT_THROW(storeBytes([](AArchive& ar) {
                     // The exception may come from the call or from the Close in storeBytes;
                     // either one meets the check.
                     ar.TagStart();
                     ar.blockOfEmptyBlock(0);
                 }),
                 AArchiveException);
}

TEST(ArchiveTagged, FieldsAreFoundInAnyOrderAndUnknownOnesSkipped)
{
    // A newer writer: fields 7 and 9 (one of them a nested block) are unknown to the reader.
    Bytes bytes = storeBytes([](AArchive& ar) {
        ar.TagStart();
        ar.Tag(1) << int32_t(11);
        // The unknown field holds a block with its own field 0. A reader that skips field 7 by its
        // length does not have to understand the block inside.
        ar.Tag(7);
        ar.TagStart();
        ar.Tag(0) << AString("future");
        ar.TagEnd();
        ar.Tag(2) << 2.5;
        // Two values share field 9. The field length covers both, so they are skipped together.
        ar.Tag(9) << uint64_t(99) << AString("more");
        ar.Tag(3) << AQuickMatrix(2, 0, 0, 2, 1, 1);
        ar.TagEnd();
        ar << uint32_t(0xCAFE); // plain data after the block
    });
    loadBytes(bytes, [](AArchive& ar) {
        int32_t a = 0;
        double b = 0;
        AQuickMatrix m;
        uint32_t after = 0;
        ar.TagStart();
        // Asking for a field does not oblige the reader to read it: field 7 is found here and then
        // left alone.
        EXPECT_TRUE(ar.GetTag(7));
        EXPECT_FALSE(ar.GetTag(8));
        // The fields are read in the reverse of the order they were written in, so each Tag has to
        // find its field anywhere in the block and not just ahead of the last read.
        ar.Tag(3) >> m;
        ar.Tag(2) >> b;
        ar.Tag(1) >> a;
        // The last field read was the first in the block, so TagEnd has to move to the end of the
        // block and not merely stay where reading stopped. The plain value after the block shows
        // that it did.
        ar.TagEnd();
        ar >> after;
        EXPECT_EQ(a, 11);
        EXPECT_EQ(b, 2.5);
        EXPECT_EQ(m, AQuickMatrix(2, 0, 0, 2, 1, 1));
        EXPECT_EQ(after, 0xCAFEu);
    });
}

TEST(ArchiveTagged, AbsentFieldsLeaveTargetsUnchanged)
{
    // An older writer: only field 1.
    Bytes bytes = storeBytes([](AArchive& ar) {
        ar.TagStart();
        ar.Tag(1) << int32_t(5);
        ar.TagEnd();
    });
    loadBytes(bytes, [](AArchive& ar) {
        int32_t a = 0;
        double b = 7.5;
        AString s = "keep";
        AQuickMatrix m(1, 2, 3, 4, 5, 6);
        // A marker that is compared but not dereferenced. A null start value could not tell an
        // untouched pointer from one set to null.
        ATestNode* peer = reinterpret_cast<ATestNode*>(0x10);
        uint8_t raw[2] = {9, 9};
        int32_t inner = 42;
        AStringArray names;
        names.Add("kept");
        AObList list;
        ar.TagStart();
        // The absent field is selected before the present one, so this also shows that a missing
        // field does not disturb the later read of field 1.
        ar.Tag(6);
        names.Serialize(ar);
        list.vextoSerialize(ar);
        ar.Tag(1) >> a;
        // All three reads belong to the same absent field, so the whole chain has to leave its
        // targets alone.
        ar.Tag(2) >> b >> s >> m;
        ar.Tag(3) >> peer;
        ar.Tag(4).Read(raw, 2);
        // Field 4 is still selected. This call returns its result and has no target to keep, so an
        // absent object is given as null.
        EXPECT_EQ(ar.vextoReadObject(), nullptr);
        // A nested block in an absent field: all of its fields are absent.
        ar.Tag(5);
        // The block in the absent field still needs its own TagStart and TagEnd. After both ends
        // the outer block closes normally.
        ar.TagStart();
        EXPECT_FALSE(ar.GetTag(0));
        ar.Tag(0) >> inner;
        ar.TagEnd();
        ar.TagEnd();
        EXPECT_EQ(a, 5);
        EXPECT_EQ(b, 7.5);
        EXPECT_EQ(s, "keep");
        EXPECT_EQ(m, AQuickMatrix(1, 2, 3, 4, 5, 6));
        EXPECT_EQ(peer, reinterpret_cast<ATestNode*>(0x10));
        EXPECT_EQ(raw[0], 9);
        EXPECT_EQ(inner, 42);
        EXPECT_EQ(names.GetSize(), 1);
        EXPECT_TRUE(list.IsEmpty());
    });
}

// Reads one value into the target; the cause of the archive error, or none.
template <class T> int readInto(AArchive& ar, T& target)
{
    // The exception is caught here, inside the reading callback, so that the caller can still
    // compare the target and close the block.
    try {
        ar >> target;
    } catch (const AArchiveException& e) {
        return e.m_cause;
    }
    return AArchiveException::none;
}

TEST(ArchiveTagged, ValuesInsideAFieldAreReadWholeOrRefused)
{
    // Each value alone in a field: read back as written; in a field one byte short of it, the read
    // is an early end and the target keeps its value.
    struct Case {
        // The reader gets an archive already placed in the field and is told whether the field is
        // whole, because the expected cause and the expected value both depend on that.
        const char* name;
        std::function<void(AArchive&)> write;
        std::function<void(AArchive&, bool whole)> read;
    };
    const auto expectedCause = [](bool whole) {
        return whole ? AArchiveException::none : AArchiveException::endOfFile;
    };
    const AQuickMatrix matrix(1.5, -2.25, 3.0, 4.0, -100.125, 1e-9);
    const AQuickMatrix kept(7, 7, 7, 7, 7, 7);
    const Case cases[] = {
        {"empty string", [](AArchive& ar) { ar << AString(); },
         [&](AArchive& ar, bool whole) {
             AString s = "keep";
             EXPECT_EQ(readInto(ar, s), expectedCause(whole));
             EXPECT_EQ(s.str(), whole ? "" : "keep");
         }},
        {"string of 254 bytes", [](AArchive& ar) { ar << AString(std::string(254, 'a')); },
         [&](AArchive& ar, bool whole) {
             AString s = "keep";
             EXPECT_EQ(readInto(ar, s), expectedCause(whole));
             EXPECT_EQ(s.str(), whole ? std::string(254, 'a') : "keep");
         }},
        {"string of 255 bytes", [](AArchive& ar) { ar << AString(std::string(255, 'b')); },
         [&](AArchive& ar, bool whole) {
             AString s = "keep";
             EXPECT_EQ(readInto(ar, s), expectedCause(whole));
             EXPECT_EQ(s.str(), whole ? std::string(255, 'b') : "keep");
         }},
        {"matrix", [&](AArchive& ar) { ar << matrix; },
         [&](AArchive& ar, bool whole) {
             AQuickMatrix m = kept;
             EXPECT_EQ(readInto(ar, m), expectedCause(whole));
             EXPECT_EQ(m, whole ? matrix : kept);
         }},
        {"point", [](AArchive& ar) { ar << AFPoint(-0.5, 1e300); },
         [&](AArchive& ar, bool whole) {
             AFPoint p(7, 7);
             EXPECT_EQ(readInto(ar, p), expectedCause(whole));
             // One byte short, the first coordinate is complete and only the second lacks a byte.
             // Both must still be 7, so a value is taken over only after all of it has been read.
             EXPECT_EQ(p.x, whole ? -0.5 : 7);
             EXPECT_EQ(p.y, whole ? 1e300 : 7);
         }},
        {"rectangle", [](AArchive& ar) { ar << AFRect(1, 2, 3, 4); },
         [&](AArchive& ar, bool whole) {
             AFRect r(7, 7, 7, 7);
             EXPECT_EQ(readInto(ar, r), expectedCause(whole));
             EXPECT_EQ(r.left, whole ? 1 : 7);
             EXPECT_EQ(r.bottom, whole ? 4 : 7);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written outside any block, so these are the bare bytes of the value. The frame is added
        // by hand below, which lets the lengths match a field that has been cut.
        const Bytes value = storeBytes(c.write);
        for (const bool whole : {true, false}) {
            SCOPED_TRACE(whole ? "whole" : "one byte short");
            // Each value must take at least one byte for this to be a valid range. That includes
            // the empty string, whose short form is a field of length zero.
            const Bytes field(value.begin(), value.end() - (whole ? 0 : 1));
            // Block: u32 length, then field 0: tag, u32 length, the bytes.
            Bytes bytes;
            const auto u32 = [&bytes](size_t v) {
                for (int i = 0; i < 4; ++i)
                    bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
            };
            // Both lengths agree with the shortened content: ten content bytes give a block of 15
            // and a field of 10. The error therefore comes from the value needing more than its
            // field holds, not from broken framing.
            u32(5 + field.size());
            bytes.push_back(0);
            u32(field.size());
            bytes.insert(bytes.end(), field.begin(), field.end());
            loadBytes(bytes, [&](AArchive& ar) {
                ar.TagStart();
                c.read(ar.Tag(0), whole);
                // Runs after failed reads too, so an early end inside a field must leave the block
                // in a state that can still be closed.
                ar.TagEnd();
            });
        }
    }
}

TEST(ArchiveTagged, MisuseOfBlocksIsReported)
{
    struct Case {
        const char* what;
        std::function<void(AArchive&)> write;
    };
    const Case cases[] = {
        {"value before any Tag",
         [](AArchive& ar) {
             ar.TagStart();
             ar << int32_t(1);
         }},
        {"TagEnd without TagStart", [](AArchive& ar) { ar.TagEnd(); }},
        {"Tag outside a block", [](AArchive& ar) { ar.Tag(1); }},
    };
    // Each case gets a fresh archive from storeBytes, so the state left by one refusal cannot
    // affect the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(storeBytes(c.write), AArchiveException);
    }
}

TEST(ArchiveTagged, ObjectRoundTripKeepsStateAndSharing)
{
    auto root = std::make_unique<ATestNode>(1, "root");
    // Reached through the root's list and not freed by this test directly.
    auto* a = new ATestNode(2, "a");
    auto* b = new ATestNode(3, "b");
    root->children.AddTail(a);
    root->children.AddTail(b);
    b->peer = a;             // shared: a is written once, b refers to it
    root->peer = root.get(); // a cycle back to the object itself
    // No context is passed, so the single stream must hold everything needed to rebuild the graph.
    Bytes bytes = storeBytes([&](AArchive& ar) { ar.vextoWriteObject(root.get()); });

    std::unique_ptr<ARoot> back = readOne(bytes);
    auto* r = dynamic_cast<ATestNode*>(back.get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->value, 1);
    EXPECT_EQ(r->name, "root");
    // The reference to the root lies inside the root's own body. The reader therefore has to know
    // an object by its identity before it reads that object's fields, or the cycle could not be
    // resolved.
    EXPECT_EQ(r->peer, r);
    ASSERT_EQ(r->children.GetCount(), 2);
    auto* ra = dynamic_cast<ATestNode*>(r->children.GetHead());
    auto* rb = dynamic_cast<ATestNode*>(r->children.GetTail());
    ASSERT_TRUE(ra && rb);
    EXPECT_EQ(ra->name, "a");
    EXPECT_EQ(rb->value, 3);
    // Comparing addresses shows that the reference gave the same object and not an equal copy.
    EXPECT_EQ(rb->peer, ra);
}

TEST(ArchiveTagged, IdentityHoldsAcrossStreamsSharingOneContext)
{
    // Two streams of one file and the class table, written through one context.
    auto first = std::make_unique<ATestNode>(10, "first");
    auto* child = new ATestNode(11, "child");
    first->children.AddTail(child);
    auto second = std::make_unique<ATestNode>(20, "second");
    // The child belongs to the first object, which goes into the other stream, so this pointer
    // crosses streams.
    second->peer = child;
    auto other = std::make_unique<ATestOther>();
    other->weight = 8.0;

    // Numbers the classes and objects of all three streams. The archives run one after the other,
    // each in its own scope, so each is destroyed and its output complete before the next one
    // starts.
    Ctx storeCtx = std::make_shared<AArchiveContext>();
    AMemFile s1, s2, table;
    {
        AArchive ar(&s1, AArchive::store, 4096, nullptr, storeCtx);
        ar << first.get() << other.get();
    }
    {
        AArchive ar(&s2, AArchive::store, 4096, nullptr, storeCtx);
        // Only the second node is new here. The other two were written to the first stream, so
        // this stream holds references to them.
        ar << second.get() << first.get() << other.get();
    }
    {
        AArchive ar(&table, AArchive::store, 4096, nullptr, storeCtx);
        // Written last, when the context has met the classes of both streams.
        ar.writeClassTable();
    }

    Ctx loadCtx = std::make_shared<AArchiveContext>();
    {
        AMemFile t(table.bytes().data(), table.GetLength());
        AArchive ar(&t, AArchive::load, 4096, nullptr, loadCtx);
        // The table is read before the object streams although it was written after them, so the
        // class indexes are known when the first record arrives.
        ar.readClassTable();
    }
    std::unique_ptr<ATestNode> f, s;
    std::unique_ptr<ATestOther> o;
    {
        AMemFile in(s1.bytes().data(), s1.GetLength());
        AArchive ar(&in, AArchive::load, 4096, nullptr, loadCtx);
        // Objects come back in the order they were written. The first stream has to be read before
        // the second, whose references point into it.
        f.reset(ar.readObjectAs<ATestNode>());
        o.reset(ar.readObjectAs<ATestOther>());
    }
    {
        AMemFile in(s2.bytes().data(), s2.GetLength());
        AArchive ar(&in, AArchive::load, 4096, nullptr, loadCtx);
        s.reset(ar.readObjectAs<ATestNode>());
        // A reference gives back the object already owned by f, so the result is compared and not
        // put into another owner.
        EXPECT_EQ(ar.readObjectAs<ATestNode>(), f.get());
        EXPECT_EQ(ar.readObjectAs<ATestOther>(), o.get());
    }
    ASSERT_TRUE(f && s && o);
    EXPECT_EQ(s->peer, f->children.GetHead());
    EXPECT_EQ(o->weight, 8.0);

    // The second stream alone refers to objects it does not hold.
    AMemFile alone(s2.bytes().data(), s2.GetLength());
    // Without the shared context this archive knows nothing of what was read through loadCtx.
    AArchive ar(&alone, AArchive::load);
    try {
        delete ar.vextoReadObject();
        FAIL() << "a reference into a stream not read";
    } catch (const AArchiveException& e) {
        EXPECT_EQ(e.m_cause, AArchiveException::badIndex);
    }
}

TEST(ArchiveTagged, ClassTableThatDisagreesIsRejected)
{
    Ctx ctx = std::make_shared<AArchiveContext>();
    auto node = std::make_unique<ATestNode>();
    Bytes stream = storeBytes([&](AArchive& ar) { ar << node.get(); }, ctx);
    // A table naming index 0 as another class.
    Bytes table = storeBytes([](AArchive& ar) { ar << uint32_t(1) << AString("ATestOther"); });
    Ctx loadCtx = std::make_shared<AArchiveContext>();
    loadBytes(
        table, [](AArchive& ar) { ar.readClassTable(); }, loadCtx);
    // The stream names index 0 as ATestNode, while the context already holds ATestOther for it.
    // Reading the table alone succeeds, since a failure there would escape this check; the
    // conflict shows when the object record is read.
    EXPECT_EQ(causeOf(
                  stream, [](AArchive& ar) { delete ar.vextoReadObject(); }, loadCtx),
              AArchiveException::badIndex);
}

// A class the reading program does not know.
class AUnknownThing : public ARoot
{
  public:
    const AString& getClassName() const override
    {
        // Static, because the function returns a reference that must outlive the call.
        static const AString name("AUnknownThing");
        return name;
    }
    int vextoSerialize(AArchive& ar) override
    {
        ar.TagStart();
        // More than a thousand bytes of body, so that skipping the object has to cover a real
        // distance.
        ar.Tag(1) << AString(std::string(1000, 'q')) << 1.0;
        ar.TagEnd();
        return 1;
    }
};

TEST(ArchiveTagged, ObjectsOfUnknownClassesAreSkipped)
{
    AUnknownThing unknown;
    auto node = std::make_unique<ATestNode>(5, "kept");
    AObList list;
    // The list gets the address of a local object and a pointer owned by node, so it must not
    // delete its elements.
    list.AddTail(&unknown);
    list.AddTail(node.get());
    Bytes bytes = storeBytes([&](AArchive& ar) {
        list.vextoSerialize(ar);
        ar.vextoWriteObject(&unknown); // a later reference to the skipped object
        ar << int32_t(77);
    });
    AObList back;
    loadBytes(bytes, [&](AArchive& ar) {
        back.vextoSerialize(ar);
        // The skipped object's identity is still remembered, so the reference gives null. A
        // reference to an identity that was never defined would be badIndex instead.
        EXPECT_EQ(ar.vextoReadObject(), nullptr);
        int32_t tail = 0;
        ar >> tail;
        EXPECT_EQ(tail, 77);
    });
    // Two objects were written, but the skipped one leaves no entry, not even a null one.
    ASSERT_EQ(back.GetCount(), 1);
    std::unique_ptr<ARoot> owned(back.RemoveHead());
    EXPECT_EQ(dynamic_cast<ATestNode*>(owned.get())->name, "kept");
}

TEST(ArchiveTagged, ObjectOfTheWrongClassIsCauseFive)
{
    // Field 3 of a node must hold a node; here it holds another class.
    Bytes bytes = storeBytes([](AArchive& ar) {
        // Stands in for the body of a node: the fields are written directly, without an object
        // record around them.
        ATestOther other;
        ar.TagStart();
        ar.Tag(1) << int32_t(1);
        ar.Tag(3) << &other;
        ar.TagEnd();
    });
    EXPECT_EQ(causeOf(bytes,
                      [](AArchive& ar) {
                          ATestNode* peer = nullptr;
                          ar.TagStart();
                          ar.Tag(3) >> peer;
                          ar.TagEnd();
                      }),
              AArchiveException::badIndex);
}

TEST(ArchiveTagged, RegisteredAliasAndFactoryRecreateObjects)
{
    // Changes only the name and inherits the serialization, so the stream holds a normal node body
    // under a name that is not registered.
    class ARenamed : public ATestNode
    {
      public:
        const AString& getClassName() const override
        {
            static const AString name("AOldTestNode");
            return name;
        }
    };
    ARenamed old;
    old.value = 31;
    Bytes bytes = storeBytes([&](AArchive& ar) { ar.vextoWriteObject(&old); });
    EXPECT_EQ(readOne(bytes), nullptr); // nobody knows the old name yet

    AClassRegistry::registerAlias("AOldTestNode", "ATestNode");
    // Each call reads through a context of its own, so the failed lookup above does not carry
    // over.
    std::unique_ptr<ARoot> viaAlias = readOne(bytes);
    // Aliases are global to the program. This one is removed before the assertions, because a
    // failing ASSERT leaves the test at once and would otherwise keep it for later tests.
    AClassRegistry::unregisterAlias("AOldTestNode");
    ASSERT_NE(dynamic_cast<ATestNode*>(viaAlias.get()), nullptr);
    EXPECT_EQ(dynamic_cast<ATestNode*>(viaAlias.get())->value, 31);

    // The factory only supplies an object to fill. It starts with value 0, and the 31 checked
    // below comes from the stream.
    GLInitArchive([](const char* name) -> ARoot* {
        return AString(name) == "AOldTestNode" ? new ATestNode(0, "from factory") : nullptr;
    });
    std::unique_ptr<ARoot> viaFactory = readOne(bytes);
    GLInitArchive(nullptr);
    ASSERT_NE(dynamic_cast<ATestNode*>(viaFactory.get()), nullptr);
    EXPECT_EQ(dynamic_cast<ATestNode*>(viaFactory.get())->value, 31);
}

// A file holds many objects of few classes: once the factory declines a class of the file, its
// further objects come from the class registry without asking the factory again; a class the
// factory creates is asked for every object.
TEST(ArchiveTagged, FactoryDecliningAClassIsAskedOncePerFile)
{
    // Static, because a lambda without captures can reach only such variables. The assignment that
    // follows resets it when the test runs again in the same process.
    static int asked = 0;
    asked = 0;
    ATestNode root(1, "root");
    for (int i = 0; i < 4; ++i)
        root.children.AddTail(new ATestNode(10 + i, "child"));
    Bytes bytes = storeBytes([&](AArchive& ar) { ar << &root; });

    GLInitArchive([](const char*) -> ARoot* {
        ++asked;
        return nullptr;
    });
    std::unique_ptr<ARoot> declined = readOne(bytes);
    // Copied because the counter runs on: 1 after the first read, 2 after the second, then set
    // back for the factory that creates objects.
    const int askedOnce = asked;
    std::unique_ptr<ARoot> again = readOne(bytes); // a new file asks again
    const int askedTwice = asked;
    GLInitArchive([](const char*) -> ARoot* {
        ++asked;
        return new ATestNode(0, "from factory");
    });
    asked = 0;
    std::unique_ptr<ARoot> created = readOne(bytes);
    GLInitArchive(nullptr);

    EXPECT_EQ(askedOnce, 1);
    EXPECT_EQ(askedTwice, 2);
    // The root and its four children, one request each.
    EXPECT_EQ(asked, 5);
    for (ARoot* back : {declined.get(), again.get(), created.get()}) {
        auto* r = dynamic_cast<ATestNode*>(back);
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->children.GetCount(), 4);
        // The children have values 10 to 13, so the last one shows that both order and content
        // survive.
        EXPECT_EQ(dynamic_cast<ATestNode*>(r->children.GetTail())->value, 13);
    }
}

// A factory with a resolver is asked for a class's maker once per class of a file, and the maker
// makes every object of the class; the factory itself is not asked. A resolver that gives no
// maker, or a maker that gives null, declines the class: the registry makes it. A factory
// installed without a resolver drops the previous one.
TEST(ArchiveTagged, ResolverGivesAMakerOncePerClassOfAFile)
{
    static int resolved = 0, made = 0, askedFactory = 0;
    resolved = made = askedFactory = 0;
    ATestNode root(1, "root");
    for (int i = 0; i < 4; ++i)
        root.children.AddTail(new ATestNode(10 + i, "child"));
    Bytes bytes = storeBytes([&](AArchive& ar) { ar << &root; });
    // Would create an object if it were asked, so a request made by mistake shows in the counter.
    auto factory = [](const char*) -> ARoot* {
        ++askedFactory;
        return new ATestNode(0, "from factory");
    };
    struct Case {
        const char* what;
        AArchiveResolver resolver;
        // Expected counts for a single file. The loop reads the same bytes twice and checks for
        // double these numbers.
        int resolvedPerFile, madePerFile;
    };
    const Case cases[] = {
        {"a maker for the class",
         [](const char* name) -> AArchiveMaker {
             ++resolved;
             EXPECT_STREQ(name, "ATestNode");
             return [] {
                 ++made;
                 return static_cast<ARoot*>(new ATestNode(0, "made"));
             };
         },
         1, 5},
        {"no maker",
         [](const char*) -> AArchiveMaker {
             ++resolved;
             // An empty maker, which the archive must test for before calling it.
             return {};
         },
         1, 0},
        {"a maker that gives null",
         [](const char*) -> AArchiveMaker {
             ++resolved;
             return [] {
                 // Called once per file although five objects are read: after the first null the
                 // class counts as declined, and the other four come straight from the registry.
                 ++made;
                 return static_cast<ARoot*>(nullptr);
             };
         },
         1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resolved = made = askedFactory = 0;
        GLInitArchive(factory, c.resolver);
        std::unique_ptr<ARoot> first = readOne(bytes);
        std::unique_ptr<ARoot> second = readOne(bytes); // a new file resolves again
        GLInitArchive(nullptr);
        EXPECT_EQ(resolved, 2 * c.resolvedPerFile);
        EXPECT_EQ(made, 2 * c.madePerFile);
        // Holds for the declining cases as well: they fall back to the registry and not to the
        // factory.
        EXPECT_EQ(askedFactory, 0);
        for (ARoot* back : {first.get(), second.get()}) {
            auto* r = dynamic_cast<ATestNode*>(back);
            ASSERT_NE(r, nullptr);
            // A made object starts with value 0, so the 1 shows that its fields were read into it.
            EXPECT_EQ(r->value, 1);
            ASSERT_EQ(r->children.GetCount(), 4);
            EXPECT_EQ(dynamic_cast<ATestNode*>(r->children.GetTail())->value, 13);
        }
    }
    // Without a resolver the factory is asked per object again.
    GLInitArchive(factory, cases[0].resolver);
    // Installing the same factory again without a resolver must clear the one set just before.
    GLInitArchive(factory);
    resolved = askedFactory = 0;
    std::unique_ptr<ARoot> plain = readOne(bytes);
    GLInitArchive(nullptr);
    EXPECT_EQ(resolved, 0);
    EXPECT_EQ(askedFactory, 5);
}

TEST(ArchiveTagged, DeepNestingIsRefusedNotRecursedInto)
{
    // Builds a chain in which each node is the only child of the one above. The depth counts the
    // root, so 1 gives the root alone.
    auto make = [](int depth) {
        auto root = std::make_unique<ATestNode>(0, "level");
        ATestNode* at = root.get();
        for (int i = 1; i < depth; ++i) {
            auto* child = new ATestNode(i, "level");
            at->children.AddTail(child);
            at = child;
        }
        return root;
    };
    // Exactly the limit must still be readable; one level more must not.
    auto fits = make(AArchive::kMaxObjectDepth);
    Bytes ok = storeBytes([&](AArchive& ar) { ar << fits.get(); });
    EXPECT_NE(readOne(ok), nullptr);
    auto tooDeep = make(AArchive::kMaxObjectDepth + 1);
    // Storing has no such refusal at this depth: these bytes are produced normally, and only the
    // load reports badSchema.
    Bytes deep = storeBytes([&](AArchive& ar) { ar << tooDeep.get(); });
    EXPECT_EQ(causeOf(deep, [](AArchive& ar) { delete ar.vextoReadObject(); }), AArchiveException::badSchema);
}

TEST(ArchiveTagged, TruncatedInputAlwaysThrows)
{
    auto root = std::make_unique<ATestNode>(1, "root");
    root->children.AddTail(new ATestNode(2, "child"));
    Bytes full = storeBytes([&](AArchive& ar) { ar << root.get(); });
    // Tries every proper prefix, from no bytes at all to one byte missing. Wherever the cut falls,
    // in a record header, a name or a nested body, the cause must be the same.
    for (size_t cut = 0; cut < full.size(); ++cut) {
        SCOPED_TRACE(cut);
        Bytes part(full.begin(), full.begin() + static_cast<long>(cut));
        EXPECT_EQ(causeOf(part, [](AArchive& ar) { delete ar.vextoReadObject(); }),
                  AArchiveException::endOfFile);
    }
}

TEST(ArchiveTagged, CorruptedRecordsThrowArchiveExceptions)
{
    struct Case {
        const char* what;
        Bytes bytes;
        int cause;
    };
    // Records are kind, name for kind 3, class index, identity, body length. The over-long body
    // claims 0xFFFF, or 65535, bytes with none following. In the last case the body of 10 bytes is
    // a block of 6, whose field 1 claims 40 bytes where one is left. Identity zero is refused even
    // though class "X" is unknown and its body would be skipped.
    const Case cases[] = {
        {"unknown record kind", {9}, AArchiveException::badSchema},
        {"reference to an unknown object", {2, 5, 0, 0, 0}, AArchiveException::badIndex},
        {"class index never named", {1, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, AArchiveException::badIndex},
        {"object identity zero",
         {3, 1, 'X', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         AArchiveException::badIndex},
        {"body longer than the data",
         {3, 1, 'X', 0, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0, 0},
         AArchiveException::endOfFile},
        {"field longer than its block",
         {3, 9, 'A', 'T', 'e', 's', 't', 'N', 'o', 'd', 'e', 0,  0, 0, 0, 1, 0,
          0, 0, 10,  0,   0,   0,   6,   0,   0,   0,   1,   40, 0, 0, 0, 0},
         AArchiveException::endOfFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(causeOf(c.bytes, [](AArchive& ar) { delete ar.vextoReadObject(); }), c.cause);
    }
    // The same identity defined twice.
    Bytes twice = {3, 1, 'X', 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
    // The first record names class "X" as index 0 and defines identity 4 with an empty body; the
    // second, of kind 1, defines identity 4 again. Skipping an object still uses up its identity,
    // so the second definition is refused.
    EXPECT_EQ(causeOf(twice,
                      [](AArchive& ar) {
                          delete ar.vextoReadObject(); // class "X" is unknown: skipped
                          delete ar.vextoReadObject();
                      }),
              AArchiveException::badIndex);
}

} // namespace

TEST(ArchiveTagged, FieldsWrittenLaterAreProducedInPlaceWhenTheOutermostBlockIsWritten)
{
    // The same bytes as written at once; the producer runs only when the outer block closes.
    const Bytes rows = {1, 2, 3, 4, 5, 6, 7};
    // Writes the same structure either way. The counter is touched only by the deferred producer,
    // so the direct run leaves it at zero.
    auto write = [&](AArchive& ar, bool later, int* produced) {
        ar.TagStart();
        ar.Tag(1) << uint8_t(9);
        ar.Tag(2);
        ar.TagStart(); // a nested block holding the field
        ar.Tag(13);
        if (later) {
            // The size is given in advance, so the lengths around the field are known before its
            // bytes exist. The producer runs inside the outermost TagEnd, while this function is
            // still active, so what it captures is still alive.
            ar.WriteLater(rows.size(), [&, produced](const AArchive::APieceWriter& put) {
                ++*produced;
                // The pieces may be of any split as long as they add up to the promised size, here
                // 3 + 4 = 7.
                put(rows.data(), 3);
                put(rows.data() + 3, 4);
            });
        } else {
            ar.Write(rows.data(), rows.size());
        }
        // Written while the field before it is still empty, yet it must end up behind those seven
        // bytes.
        ar.Tag(14) << uint16_t(7);
        ar.TagEnd();
        if (later) {
            EXPECT_EQ(*produced, 0) << "nothing is produced before the outermost block closes";
        }
        ar.Tag(3) << AString("after");
        ar.TagEnd();
    };
    int produced = 0;
    const Bytes direct = storeBytes([&](AArchive& ar) { write(ar, false, &produced); });
    const Bytes deferred = storeBytes([&](AArchive& ar) { write(ar, true, &produced); });
    EXPECT_EQ(produced, 1);
    EXPECT_EQ(deferred, direct);
    // Outside a block the bytes are produced at once.
    const Bytes plain = storeBytes([&](AArchive& ar) {
        // No tag or length is added here, so the output is exactly the seven bytes.
        ar.WriteLater(rows.size(), [&](const AArchive::APieceWriter& put) { put(rows.data(), rows.size()); });
    });
    EXPECT_EQ(plain, rows);

    // A producer that gives too few or too many bytes, or stops, fails the store.
    struct Case {
        const char* name;
        std::function<void(const AArchive::APieceWriter&)> produce;
        // Set when the producer throws an exception of its own, which must reach the caller
        // unchanged and not as an archive exception.
        bool userStop;
    };
    // Seven bytes are promised each time. The short producer gives 6, the long one 7 + 1 = 8, and
    // the last one none.
    const Case cases[] = {
        {"short", [&](const AArchive::APieceWriter& put) { put(rows.data(), 6); }, false},
        {"long",
         [&](const AArchive::APieceWriter& put) {
             put(rows.data(), 7);
             put(rows.data(), 1);
         },
         false},
        {"stopped", [](const AArchive::APieceWriter&) { throw std::runtime_error("stop"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AMemFile file;
        AArchive ar(&file, AArchive::store);
        ar.TagStart();
        ar.Tag(13);
        // Accepts the field without complaint, because the producer has not run yet. The failure
        // appears only at the TagEnd that closes the outermost block.
        ar.WriteLater(rows.size(), c.produce);
        if (c.userStop) {
            EXPECT_THROW(ar.TagEnd(), std::runtime_error);
        } else {
            EXPECT_THROW(ar.TagEnd(), AArchiveException);
        }
        // The store failed partway, so the archive is given up here, where storeBytes would close
        // it.
        ar.Abort();
    }
}
