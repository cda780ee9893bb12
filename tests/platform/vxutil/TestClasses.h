// Small persistent classes the archive tests write and read.
#pragma once

#include "vxutil/AArchive.h"
#include "vxutil/AObList.h"
#include "vxutil/ARoot.h"

// A node with a value, a name, an optional peer (a reference, not owned) and owned children.
class ATestNode : public ARoot
{
    VX_DECLARE_PERSISTENT(ATestNode)
  public:
    ATestNode() = default;
    ATestNode(int v, const char* n) : value(v), name(n) {}
    ~ATestNode() override
    {
        for (POSITION pos = children.GetHeadPosition(); pos;)
            delete children.GetNext(pos);
    }
    unsigned getDisplayNameID() const override { return 9001; }
    int deepCopy(const ARoot& src) override
    {
        const auto* o = dynamic_cast<const ATestNode*>(&src);
        if (!o)
            return 0;
        value = o->value;
        name = o->name;
        peer = o->peer;
        return 1;
    }
    int vextoSerialize(AArchive& ar) override
    {
        ar.TagStart();
        ar.Tag(0);
        ARoot::vextoSerialize(ar);
        if (ar.IsStoring()) {
            ar.Tag(1) << value;
            ar.Tag(2) << name;
            ar.Tag(3) << peer;
            ar.Tag(4);
            children.vextoSerialize(ar);
        } else {
            ar.Tag(1) >> value;
            ar.Tag(2) >> name;
            ar.Tag(3) >> peer;
            ar.Tag(4);
            children.vextoSerialize(ar);
        }
        ar.TagEnd();
        return 1;
    }

    int value = -1;
    AString name = "default";
    ATestNode* peer = nullptr;
    AObList children;
};

// A class of another kind, to check that a reader refuses it where a node is expected.
class ATestOther : public ARoot
{
    VX_DECLARE_PERSISTENT(ATestOther)
  public:
    int vextoSerialize(AArchive& ar) override
    {
        ar.TagStart();
        ar.Tag(1);
        if (ar.IsStoring())
            ar << weight;
        else
            ar >> weight;
        ar.TagEnd();
        return 1;
    }
    double weight = 0.5;
};
