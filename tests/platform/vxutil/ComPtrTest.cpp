// The reference holder: every reference it adopts is given back exactly once, moves hand the
// reference over without touching the count, and put() gives back what was held before a call
// fills it again.
#include "vxutil/AComPtr.h"
#include "vxutil/IStorage.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

namespace
{

// Counts references and releases; never deletes itself, so the test can look at it afterwards.
class CountingUnknown : public IUnknown
{
  public:
    ULONG AddRef() override
    {
        ++m_addRefs;
        return ++m_refs;
    }
    ULONG Release() override
    {
        ++m_releases;
        return --m_refs;
    }
    ~CountingUnknown() override = default;

    ULONG m_refs = 1; // the reference a factory hands out
    int m_addRefs = 0;
    int m_releases = 0;
};

// A factory that hands out one reference through an out-parameter, as Open/Create calls do.
void handOut(CountingUnknown& object, CountingUnknown** out)
{
    *out = &object;
}

static_assert(!std::is_copy_constructible_v<AComPtr<CountingUnknown>>);
static_assert(!std::is_copy_assignable_v<AComPtr<CountingUnknown>>);
static_assert(std::is_nothrow_move_constructible_v<AComPtr<CountingUnknown>>);
static_assert(std::is_nothrow_move_assignable_v<AComPtr<CountingUnknown>>);
static_assert(!std::is_convertible_v<CountingUnknown*, AComPtr<CountingUnknown>>, "adopting is explicit");
static_assert(!std::is_convertible_v<AComPtr<CountingUnknown>, CountingUnknown*>);

TEST(ComPtr, EmptyHolderReleasesNothing)
{
    AComPtr<CountingUnknown> empty;
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty.get(), nullptr);
    empty.reset();
    EXPECT_EQ(empty.detach(), nullptr);
}

TEST(ComPtr, AdoptsWithoutAddRefAndReleasesOnceWhenItGoes)
{
    CountingUnknown object;
    {
        AComPtr<CountingUnknown> held(&object);
        EXPECT_TRUE(held);
        EXPECT_EQ(held.get(), &object);
        EXPECT_EQ(held->m_refs, 1u);
        EXPECT_EQ(object.m_addRefs, 0);
        EXPECT_EQ(object.m_releases, 0);
    }
    EXPECT_EQ(object.m_releases, 1);
    EXPECT_EQ(object.m_refs, 0u);
}

TEST(ComPtr, MoveHandsTheReferenceOver)
{
    CountingUnknown object;
    {
        AComPtr<CountingUnknown> first(&object);
        AComPtr<CountingUnknown> second(std::move(first));
        EXPECT_FALSE(first); // NOLINT(bugprone-use-after-move): a moved-from holder is empty
        EXPECT_EQ(second.get(), &object);
        AComPtr<CountingUnknown> third;
        third = std::move(second);
        EXPECT_FALSE(second); // NOLINT(bugprone-use-after-move)
        EXPECT_EQ(third.get(), &object);
        EXPECT_EQ(object.m_releases, 0);
    }
    EXPECT_EQ(object.m_addRefs, 0);
    EXPECT_EQ(object.m_releases, 1);
}

TEST(ComPtr, MoveAssignmentReleasesWhatWasHeld)
{
    CountingUnknown a, b;
    {
        AComPtr<CountingUnknown> holdsA(&a);
        AComPtr<CountingUnknown> holdsB(&b);
        holdsA = std::move(holdsB);
        EXPECT_EQ(a.m_releases, 1);
        EXPECT_EQ(b.m_releases, 0);
        EXPECT_EQ(holdsA.get(), &b);
        auto& self = holdsA;
        holdsA = std::move(self); // moving onto itself keeps the reference
        EXPECT_EQ(holdsA.get(), &b);
        EXPECT_EQ(b.m_releases, 0);
    }
    EXPECT_EQ(a.m_releases, 1);
    EXPECT_EQ(b.m_releases, 1);
}

TEST(ComPtr, DetachHandsTheReferenceOnWithoutReleasing)
{
    CountingUnknown object;
    CountingUnknown* handedOn = nullptr;
    {
        AComPtr<CountingUnknown> held(&object);
        handedOn = held.detach();
        EXPECT_FALSE(held);
    }
    EXPECT_EQ(handedOn, &object);
    EXPECT_EQ(object.m_releases, 0);
    handedOn->Release();
    EXPECT_EQ(object.m_refs, 0u);
}

TEST(ComPtr, ResetReleasesNowAndAdoptsAnother)
{
    CountingUnknown a, b;
    AComPtr<CountingUnknown> held(&a);
    held.reset(&b);
    EXPECT_EQ(a.m_releases, 1);
    EXPECT_EQ(held.get(), &b);
    held.reset();
    EXPECT_EQ(b.m_releases, 1);
    EXPECT_FALSE(held);
    held.reset();
    EXPECT_EQ(b.m_releases, 1);
}

TEST(ComPtr, PutReleasesTheHeldReferenceBeforeTheCallFillsIt)
{
    CountingUnknown a, b;
    {
        AComPtr<CountingUnknown> held;
        handOut(a, held.put());
        EXPECT_EQ(held.get(), &a);
        handOut(b, held.put());
        EXPECT_EQ(a.m_releases, 1);
        EXPECT_EQ(held.get(), &b);
        EXPECT_EQ(b.m_releases, 0);
    }
    EXPECT_EQ(a.m_releases, 1);
    EXPECT_EQ(b.m_releases, 1);
    EXPECT_EQ(a.m_addRefs + b.m_addRefs, 0);
}

TEST(ComPtr, PutOnATemporaryReleasesAtTheEndOfTheStatement)
{
    CountingUnknown object;
    handOut(object, AComPtr<CountingUnknown>().put());
    EXPECT_EQ(object.m_releases, 1);
    EXPECT_EQ(object.m_refs, 0u);
}

} // namespace
