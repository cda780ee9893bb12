// The geometry converters over a table of inputs: what each kind of figure hands the engine, and
// how the engine's entries come back (paths or editable paths, before or after what the list
// holds, with the requested object flags on the new top-level figures only).
#include "PathHost.h"
#include "tavion/figures/AEditPath.h"
#include "tavion/figures/AMask.h"
#include "tavion/figures/TOF_Convert.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/AEffect.h"
#include "tavion/model/APen.h"
#include "tavion/model/AResult.h"
#include "tevral/TOF_ROOT.h"
#include "vxutil/AObList.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A closed rectangle, counter-clockwise.
APath* rect(double l, double b, double r, double t)
{
    // The outline starts at the lower left corner, so l is the number that entries() later prints
    // for this path. The last line goes back to the start point to close it. The caller gets a
    // bare pointer and must hand it to a layer, a composite or a unique_ptr.
    auto* p = new APath(AFPoint(l, b));
    p->appendLine({r, b});
    p->appendLine({r, t});
    p->appendLine({l, t});
    p->appendLine({l, b});
    return p;
}

// An engine collection as text: P(x) for a path starting at x = x, C[...] for a compound, G[...]
// for a group.
std::string entries(const HTOCollectable& c)
{
    std::string out;
    for (int i = 0; i < c.getCount(); ++i) {
        if (!out.empty())
            out += " ";
        // Compounds and groups are read by calling entries() on them again, so nesting of any
        // depth prints as nested brackets.
        switch (c.getKind(i)) {
        case HTO_PATH: {
            const double x = c.pathAt(i)->getStartPoint().x;
            // The cast drops decimals, so test figures need whole and distinct start values:
            // rect(4, 0, 5, 1) prints as P4, while 4.2 and 4.8 could not be told apart.
            out += "P" + std::to_string(static_cast<int>(x));
            break;
        }
        case HTO_COMPOUND:
            out += "C[" + entries(*c.compoundAt(i)) + "]";
            break;
        case HTO_GROUP:
            out += "G[" + entries(*c.groupAt(i)) + "]";
            break;
        default:
            // A kind outside the three above shows up as a question mark, so the comparison fails
            // visibly instead of skipping the entry.
            out += "?";
        }
    }
    return out;
}

// A list of figures as text: class names, a compound's children in brackets.
std::string figures(const AObList& list)
{
    std::string out;
    // GetNext returns the object at pos and moves pos on, so the loop ends when pos becomes null;
    // an empty list gives an empty text.
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        auto* o = static_cast<AObject*>(list.GetNext(pos));
        if (!out.empty())
            out += " ";
        out += o->getClassName().c_str();
        // Only composites are opened. A plain group would print as its class name alone, which
        // would give away a group that was not taken apart.
        if (auto* c = dynamic_cast<AComposite*>(o))
            out += "[" + figures(c->getChildrenList()) + "]";
    }
    return out;
}
} // namespace

// A group subclass whose result is chosen by the test (one rectangle at x = 40, or none) and
// that counts the releases of its result.
class ATestResultGroup : public AGroup
{
    VX_DECLARE_CLASSNAME(ATestResultGroup)
  public:
    explicit ATestResultGroup(bool hasResult) : m_hasResult(hasResult) {}
    // A new result is built on each call. Returning null is a valid answer and stands for a figure
    // that has nothing to give the engine.
    AResult* getNewResult() override
    {
        if (!m_hasResult)
            return nullptr;
        auto* result = new AResult(this, 1);
        // The start at x = 40 lies away from the children used in the tests, so P40 can only have
        // come from here.
        result->AddTail(rect(40, 0, 41, 1));
        return result;
    }
    void releaseFinalResult() override
    {
        // The counter goes up whether or not a result was ever made; the base class then does its
        // normal release.
        ++releases;
        AGroup::releaseFinalResult();
    }
    int releases = 0;

  private:
    bool m_hasResult;
};
VX_IMPLEMENT_CLASSNAME(ATestResultGroup)

class ConvertTable : public PathHost
{
  public:
    // Puts the object into the fixture's layer and returns it with its own type, so creation can
    // be nested inside other calls. No test here deletes an object passed to put().
    template <class T> T* put(T* object)
    {
        layer->insertChild(object, nullptr, 0);
        object->setObjectFlags(OF_RECORDING, 1);
        return object;
    }
    // Each object joins the layer before onMakeComposite() sees the list. The list keeps the
    // argument order, and the case about a first child that is not a path depends on that.
    AComposite* compound(std::vector<AObject*> objects)
    {
        AObList list;
        for (AObject* o : objects)
            list.AddTail(put(o));
        return layer->onMakeComposite(&list);
    }
};

TEST_F(ConvertTable, EachKindOfFigureGivesTheEngineItsEntries)
{
    struct Case {
        const char* name;
        // The figures are made when the case runs, not when the table is built, because they need
        // the layer of the running fixture.
        std::function<std::vector<AObject*>(ConvertTable&)> make;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"path", [](ConvertTable& t) { return std::vector<AObject*>{t.put(rect(1, 0, 2, 1))}; }, "P1"},
        {"compound of paths",
         [](ConvertTable& t) {
             return std::vector<AObject*>{t.compound({rect(1, 0, 4, 3), rect(2, 1, 3, 2)})};
         },
         "C[P1 P2]"},
        {"compound whose first child is not a path: through its result",
         [](ConvertTable& t) {
             // The source path ends with this lambda while the edit path lives on in the compound,
             // so the edit path has to hold geometry of its own.
             std::unique_ptr<APath> source(rect(1, 0, 4, 3));
             AComposite* c = t.compound({new AEditPath(*source), rect(2, 1, 3, 2)});
             return std::vector<AObject*>{c};
         },
         // The compound's result is the engine's clean compound of its shapes, whose outer contour
         // starts at its lower right corner: the children themselves would give C[P1 P2].
         "C[P4 P2]"},
        {"exact group: its children, compounds kept",
         [](ConvertTable& t) {
             AObList list;
             list.AddTail(t.put(rect(1, 0, 2, 1)));
             list.AddTail(t.compound({rect(5, 0, 8, 3), rect(6, 1, 7, 2)}));
             AGroup* g = t.layer->onMakeGroup(&list);
             // The exact class name matters: the next case shows that a subclass of AGroup is
             // converted by its result, so a subclass here would test the other branch.
             EXPECT_TRUE(g && g->getClassName() == "AGroup");
             return std::vector<AObject*>{g};
         },
         "P1 C[P5 P6]"},
        {"group subclass: its result, not its children",
         [](ConvertTable& t) {
             // The two children are decoys. Reading them would give P1 P3, while the result gives
             // P40.
             auto* g = t.put(new ATestResultGroup(true));
             g->insertChild(rect(1, 0, 2, 1), nullptr, 0);
             g->insertChild(rect(3, 0, 4, 1), nullptr, 0);
             return std::vector<AObject*>{g};
         },
         "P40"},
        {"mask: its shape only",
         [](ConvertTable& t) {
             AObList list;
             list.AddTail(t.put(rect(1, 0, 9, 9)));
             // The second list entry becomes the mask's shape, hence P3. The large rectangle at x
             // = 1 is the masked content and must not reach the engine.
             list.AddTail(t.put(rect(3, 1, 4, 2)));
             auto* mask = new AMask();
             EXPECT_TRUE(mask->onCombine(&list, t.layer));
             return std::vector<AObject*>{mask};
         },
         "P3"},
        {"object without a result",
         [](ConvertTable& t) { return std::vector<AObject*>{t.put(new ATestResultGroup(false))}; }, ""},
        {"empty list", [](ConvertTable&) { return std::vector<AObject*>{}; }, ""},
        {"several, in order",
         [](ConvertTable& t) {
             // The starts 7, 2, 5 are in neither rising nor falling order, so a converter that
             // sorted its input would be noticed.
             return std::vector<AObject*>{t.put(rect(7, 0, 8, 1)), t.compound({rect(2, 0, 3, 1)}),
                                          t.put(rect(5, 0, 6, 1))};
         },
         "P7 C[P2] P5"},
    };
    // All cases share one layer, and figures of earlier cases stay in it. That does no harm,
    // because the converters are given the list "in" and not the layer.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<AObject*> objects = c.make(*this);
        AObList in;
        for (AObject* o : objects)
            in.AddTail(o);
        TOF_CombineWeld root;
        const int count = TOF_Input(&root, &in);
        // The returned count is that of top-level entries: "P7 C[P2] P5" counts as 3, with the
        // compound as one.
        EXPECT_EQ(count, root.getCount());
        EXPECT_EQ(entries(root), c.expected);
        // The engine works on copies: the figures keep their own geometry.
        for (AObject* o : objects) {
            if (auto* p = dynamic_cast<APath*>(o)) {
                // In both cases that pass a plain path, "path" and "several, in order", entry 0 is
                // a path as well, so pathAt(0) is the entry to compare with.
                EXPECT_NE(root.getCount() ? root.pathAt(0) : nullptr, p->getHTOPath());
            }
        }
        // The same input as one compound and as two operands.
        TOF_CombineWeld asCompound;
        // Whatever the list holds, even nothing, this form gives exactly one compound. The count
        // is asserted first because getKind(0) needs an entry to look at.
        TOF_CompoundInput(&asCompound, &in);
        ASSERT_EQ(asCompound.getCount(), 1);
        EXPECT_EQ(asCompound.getKind(0), HTO_COMPOUND);
        TOF_CombineWeld twoGroups;
        // Two groups come out for every case, including those with a single figure or none, so a
        // two-operand operation finds both operands.
        TOF_InputTwoGroup(&twoGroups, &in);
        ASSERT_EQ(twoGroups.getCount(), 2);
        EXPECT_EQ(twoGroups.getKind(0), HTO_GROUP);
        EXPECT_EQ(twoGroups.getKind(1), HTO_GROUP);
        in.RemoveAll();
    }
}

TEST_F(ConvertTable, AnObjectWithoutResultIsStillReleased)
{
    ATestResultGroup* none = put(new ATestResultGroup(false));
    ATestResultGroup* some = put(new ATestResultGroup(true));
    AObList in;
    in.AddTail(none);
    in.AddTail(some);
    TOF_CombineWeld root;
    // Only "some" adds an entry, so the count is 1, yet both objects are released once: the
    // release goes with the object, not with its having a result.
    EXPECT_EQ(TOF_Input(&root, &in), 1);
    EXPECT_EQ(none->releases, 1);
    EXPECT_EQ(some->releases, 1);
    in.RemoveAll();
}

TEST_F(ConvertTable, AnEmptyListGivesTheEngineNothingAndAddsNothing)
{
    AObList nothing, out;
    APath* existing = put(rect(0, 0, 1, 1));
    out.AddTail(existing);
    TOF_CombineWeld weld;
    const int r = TOF_Action(&weld, &nothing, &out, 1, 1);
    // Zero and negative returns are both accepted as "nothing done"; what counts is that the
    // output list still holds just the existing path.
    EXPECT_LT(r, 1);
    EXPECT_EQ(out.GetCount(), 1);
    out.RemoveAll();
}

TEST_F(ConvertTable, OutputHonoursAsPathsAtTailAndFlags)
{
    struct Case {
        int asPaths;
        int atTail;
        unsigned long flags;
        const char* expected; // the new figures and the present one ("old")
    };
    // Three engine entries give four figures, because the group is not kept: its path and its
    // compound come out as top-level figures of their own. Order within the new figures stays the
    // same at either end of the list.
    const Case cases[] = {
        {1, 1, 0, "old APath AComposite[APath APath] APath AComposite[APath]"},
        {1, 0, 0, "APath AComposite[APath APath] APath AComposite[APath] old"},
        {0, 1, OF_CONTOUR_CUT,
         "old AEditPath AComposite[AEditPath AEditPath] AEditPath AComposite[AEditPath]"},
        {0, 0, OF_CONTOUR_CUT | OF_LOCKED,
         "AEditPath AComposite[AEditPath AEditPath] AEditPath AComposite[AEditPath] old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // A path, a compound of two, and a group holding a path and a compound of one.
        std::unique_ptr<APath> a(rect(1, 0, 2, 1)), b(rect(2, 0, 3, 1)), d(rect(3, 0, 4, 1)),
            e(rect(4, 0, 5, 1)), f(rect(5, 0, 6, 1));
        TOF_CombineWeld root;
        // The collection gets copies of the geometry throughout, so a to f still own theirs when
        // the collection is drained.
        root.appendObj(HTO_PATH, new HTOPath(*a->getHTOPath()), 0);
        auto* compound = TOF_ROOT::makeHTOCompound();
        compound->appendHTOPath(new HTOPath(*b->getHTOPath()));
        compound->appendHTOPath(new HTOPath(*d->getHTOPath()));
        root.appendObj(HTO_COMPOUND, compound, 0);
        auto* group = TOF_ROOT::makeHTOGroup();
        group->appendObj(HTO_PATH, new HTOPath(*e->getHTOPath()), 0);
        auto* inner = TOF_ROOT::makeHTOCompound();
        inner->appendHTOPath(new HTOPath(*f->getHTOPath()));
        group->appendObj(HTO_COMPOUND, inner, 0);
        root.appendObj(HTO_GROUP, group, 0);

        // The present figure belongs to this unique_ptr; the list merely refers to it.
        auto old = std::make_unique<APath>(AFPoint(0, 0));
        old->setName(AString("old"));
        AObList out;
        out.AddTail(old.get());
        // Pen and brush are declared before "made", so they are destroyed after the new figures,
        // which may still refer to them.
        APen pen(AColor(0, 0, 255), 0.0);
        ASolidBrush brush(AColor(0, 255, 0), "green");
        // Mind the argument order: atTail comes before asPaths here, the reverse of the columns in
        // the table.
        TOF_Output(&root, &pen, &brush, &out, c.atTail, c.asPaths, c.flags);
        EXPECT_EQ(root.getObjType(), HTO_NONE) << "the collection is drained";

        std::string seen;
        std::vector<std::unique_ptr<ARoot>> made;
        for (POSITION pos = out.GetHeadPosition(); pos;) {
            auto* o = static_cast<AObject*>(out.GetNext(pos));
            if (!seen.empty())
                seen += " ";
            // The present figure is told apart by its address and must not get into "made", or it
            // would have two owners and be deleted twice.
            if (o == old.get()) {
                seen += "old";
                EXPECT_EQ(o->getObjectFlags(0xFFFFFFFFu) & c.flags, 0u) << "the present figure is untouched";
                continue;
            }
            // A list of one lets figures() print a single figure, brackets included.
            AObList one;
            one.AddTail(o);
            seen += figures(one);
            one.RemoveAll();
            // From here on "made" owns the figure. Children of a composite are not added, as they
            // belong to their parent.
            made.emplace_back(o);
            // getObjectFlags() returns the bits within the given mask, so the last row passes only
            // if both of its flags are set.
            EXPECT_EQ(o->getObjectFlags(static_cast<uint32_t>(c.flags)), c.flags);
            EXPECT_TRUE(o->getPen()) << "the new figures take the pen";
            EXPECT_TRUE(o->getBrush()) << "and the fill";
            if (auto* comp = dynamic_cast<AComposite*>(o))
                for (POSITION p = comp->getChildrenList().GetHeadPosition(); p;) {
                    auto* child = static_cast<AObject*>(comp->getChildrenList().GetNext(p));
                    EXPECT_EQ(child->getParent(), comp);
                    if (c.flags) {
                        EXPECT_EQ(child->getObjectFlags(static_cast<uint32_t>(c.flags)), 0u)
                            << "flags go on top-level figures only";
                    }
                }
        }
        EXPECT_EQ(seen, c.expected);
        // "made" is destroyed before "out", so the list is emptied first and never holds pointers
        // to deleted figures. RemoveAll() only unlinks them.
        out.RemoveAll();
    }
}

TEST_F(ConvertTable, TheModelFormPassesOnTheContourCutFlagAndNothingElse)
{
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut);
        APath* model = put(rect(0, 0, 1, 1));
        model->setPen(new APen(AColor(0, 0, 0), 0.0));
        // The lock is set in both rounds, so its absence on the new figure shows that it is
        // filtered out. With cut false, neither of the two flags may arrive.
        model->setObjectFlags(OF_LOCKED, 1);
        model->setObjectFlags(OF_CONTOUR_CUT, cut ? 1 : 0);
        std::unique_ptr<APath> source(rect(2, 0, 3, 1));
        TOF_CombineWeld root;
        root.appendObj(HTO_PATH, new HTOPath(*source->getHTOPath()), 0);
        AObList out;
        // The model figure takes the place of the pen, brush and flags of the longer form used
        // above.
        TOF_Output(&root, model, &out, 1, 1);
        ASSERT_EQ(out.GetCount(), 1);
        // RemoveHead() unlinks the figure before the unique_ptr takes it, which leaves the list
        // empty.
        std::unique_ptr<AObject> made(static_cast<AObject*>(out.RemoveHead()));
        EXPECT_EQ(made->getObjectFlags(OF_CONTOUR_CUT) != 0, cut);
        EXPECT_EQ(made->getObjectFlags(OF_LOCKED), 0u);
        EXPECT_TRUE(made->getPen());
    }
}
