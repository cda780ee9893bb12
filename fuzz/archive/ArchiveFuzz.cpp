// Fuzz target for the archive readers. The first input byte selects what is read from the rest:
//   0  a fixed sequence of plain values (the way production records are read)
//   1  a class table, then object records until the data ends
//   2  object records until the data ends (classes named inline)
//   3  one node's tagged block read directly
// Only the classes registered here can be created; every object made is tracked and freed at the
// end, whoever held it.
#include "vxutil/AArchive.h"
#include "vxutil/AFPoint.h"
#include "vxutil/AFRect.h"
#include "vxutil/AMemFile.h"
#include "vxutil/AObList.h"
#include "vxutil/AQuickMatrix.h"
#include "vxutil/ARoot.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

namespace
{

std::set<ARoot*>& live()
{
    static std::set<ARoot*> objects;
    return objects;
}

class FuzzNode : public ARoot
{
    VX_DECLARE_PERSISTENT(FuzzNode)
  public:
    FuzzNode() { live().insert(this); }
    ~FuzzNode() override { live().erase(this); }
    int vextoSerialize(AArchive& ar) override
    {
        ar.TagStart();
        ar.Tag(0);
        ARoot::vextoSerialize(ar);
        if (ar.IsStoring()) {
            ar.Tag(1) << value;
            ar.Tag(2) << name;
            ar.Tag(3) << matrix;
            ar.Tag(4) << peer;
        } else {
            ar.Tag(1) >> value;
            ar.Tag(2) >> name;
            ar.Tag(3) >> matrix;
            ar.Tag(4) >> peer;
        }
        ar.Tag(5);
        children.vextoSerialize(ar); // not owning: every object is freed through live()
        ar.Tag(6);
        ar.TagStart();
        if (ar.IsStoring()) {
            ar.Tag(1) << point;
            ar.Tag(2) << box;
        } else {
            ar.Tag(1) >> point;
            ar.Tag(2) >> box;
        }
        ar.TagEnd();
        ar.TagEnd();
        return 1;
    }
    int32_t value = 0;
    AString name;
    AQuickMatrix matrix;
    FuzzNode* peer = nullptr;
    AObList children;
    AFPoint point;
    AFRect box;
};

// A class with a plain body: a counted list of doubles and a label.
class FuzzLeaf : public ARoot
{
    VX_DECLARE_PERSISTENT(FuzzLeaf)
  public:
    FuzzLeaf() { live().insert(this); }
    ~FuzzLeaf() override { live().erase(this); }
    int vextoSerialize(AArchive& ar) override
    {
        if (ar.IsStoring()) {
            ar << static_cast<uint32_t>(values.size());
            for (double v : values)
                ar << v;
            ar << label;
            return 1;
        }
        uint32_t count = 0;
        ar >> count;
        if (count > ar.remaining() / 8)
            throw AArchiveException(AArchiveException::endOfFile);
        values.resize(count);
        for (double& v : values)
            ar >> v;
        ar >> label;
        return 1;
    }
    std::vector<double> values;
    AString label;
};

VX_IMPLEMENT_PERSISTENT(FuzzNode)
VX_IMPLEMENT_PERSISTENT(FuzzLeaf)

void readPlain(AArchive& ar)
{
    uint8_t u8;
    int16_t i16;
    uint32_t u32;
    float f32;
    double f64;
    int64_t i64;
    AString a, b;
    char raw[16];
    ar >> u8 >> i16 >> u32 >> f32 >> f64 >> a;
    ar.Read(raw, sizeof raw);
    ar >> b >> i64;
}

void readObjects(AArchive& ar)
{
    while (ar.remaining() > 0)
        ar.vextoReadObject();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool onlyFuzzClasses = [] {
        // Only the tracked classes may be created.
        for (const AString& name : AClassRegistry::classNames())
            if (name != "FuzzNode" && name != "FuzzLeaf")
                AClassRegistry::unregisterClass(name.c_str());
        return true;
    }();
    (void)onlyFuzzClasses;
    if (size < 1)
        return 0;
    AMemFile file(data + 1, size - 1);
    AArchive ar(&file, AArchive::load);
    try {
        switch (data[0] % 4) {
        case 0:
            readPlain(ar);
            break;
        case 1:
            ar.readClassTable();
            readObjects(ar);
            break;
        case 2:
            readObjects(ar);
            break;
        default: {
            FuzzNode node;
            node.vextoSerialize(ar);
            break;
        }
        }
    } catch (const AArchiveException&) {
    } catch (const AFileException&) {
    }
    while (!live().empty())
        delete *live().begin();
    return 0;
}
