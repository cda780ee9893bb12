// Lists, arrays and maps: position semantics, indexes, copying and their archive form.
#include "TestClasses.h"
#include "vxutil/AArchive.h"
#include "vxutil/AByteArray.h"
#include "vxutil/ADWordArray.h"
#include "vxutil/AMapPtrToPtr.h"
#include "vxutil/AMapStringToPtr.h"
#include "vxutil/AMapWordToPtr.h"
#include "vxutil/AMemFile.h"
#include "vxutil/AObArray.h"
#include "vxutil/AObList.h"
#include "vxutil/APtrList.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace
{

// Walks from head to tail: GetNext returns the element at pos and moves pos on, to null after the
// last one, which ends the loop. The cast is unchecked, so the list may hold nothing but ATestNode
// objects.
std::vector<int> values(const AObList& list)
{
    std::vector<int> out;
    for (POSITION pos = list.GetHeadPosition(); pos;)
        out.push_back(static_cast<const ATestNode*>(list.GetNext(pos))->value);
    return out;
}

// The same walk from the tail through GetPrev. Comparing it with values() checks the backward
// links too, which a forward walk would not notice being wrong.
std::vector<int> valuesBackwards(const AObList& list)
{
    std::vector<int> out;
    for (POSITION pos = list.GetTailPosition(); pos;)
        out.push_back(static_cast<const ATestNode*>(list.GetPrev(pos))->value);
    return out;
}

// Supplies six nodes whose value equals their index, so an expected order can be written as a list
// of numbers. The fixture owns the nodes and the lists hold pointers to them, so a list here must
// not delete its elements.
class ObListTest : public ::testing::Test
{
  protected:
    ATestNode n[6] = {{0, ""}, {1, ""}, {2, ""}, {3, ""}, {4, ""}, {5, ""}};
};

TEST_F(ObListTest, InsertionsFollowTheirPositions)
{
    AObList list;
    POSITION p1 = list.AddTail(&n[1]);
    list.AddHead(&n[0]);
    POSITION p3 = list.AddTail(&n[3]);
    // With 0, 1, 3 in the list, inserting before p3 gives 0, 1, 2, 3 and inserting after it then
    // gives 0, 1, 2, 3, 4. p3 names the element 3 throughout, not an index.
    list.InsertBefore(p3, &n[2]);
    list.InsertAfter(p3, &n[4]);
    list.InsertBefore(nullptr, &n[5]); // no position: at the head
    EXPECT_EQ(values(list), (std::vector<int>{5, 0, 1, 2, 3, 4}));
    list.InsertAfter(nullptr, &n[5]); // no position: at the tail
    EXPECT_EQ(values(list), (std::vector<int>{5, 0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(valuesBackwards(list), (std::vector<int>{5, 4, 3, 2, 1, 0, 5}));
    // p1 was taken when the list had one element and still names it after six more insertions
    // around it.
    EXPECT_EQ(list.GetAt(p1), &n[1]);
    EXPECT_EQ(list.GetCount(), 7);
}

TEST_F(ObListTest, FindIndexAndGetIndex)
{
    AObList list;
    for (int i = 0; i < 4; ++i)
        list.AddTail(&n[i]);
    list.AddTail(&n[1]); // a second occurrence
    struct Case {
        int index;
        const ARoot* expected;
    };
    // The list is 0, 1, 2, 3, 1, so the valid indexes are 0 to 4; 5 is the first one beyond the
    // end, and a negative index gives null as well.
    for (Case c : {Case{0, &n[0]}, Case{3, &n[3]}, Case{4, &n[1]}, Case{5, nullptr}, Case{-1, nullptr}}) {
        POSITION pos = list.FindIndex(c.index);
        EXPECT_EQ(pos ? list.GetAt(pos) : nullptr, c.expected) << c.index;
    }
    EXPECT_EQ(list.getIndex(&n[2]), 2);
    // Node 1 stands at indexes 1 and 4; the first occurrence is reported.
    EXPECT_EQ(list.getIndex(&n[1]), 1);
    EXPECT_EQ(list.getIndex(&n[5]), 5); // absent: the count
    EXPECT_EQ(list.getIndex(nullptr), 5);

    POSITION first = list.Find(&n[1]);
    ASSERT_NE(first, nullptr);
    // The search begins after the given position, not at it; otherwise it would find the first
    // occurrence again. Starting from the second one, the last one in the list, it therefore finds
    // nothing.
    POSITION second = list.Find(&n[1], first);
    EXPECT_EQ(second, list.FindIndex(4));
    EXPECT_EQ(list.Find(&n[1], second), nullptr);
    EXPECT_EQ(list.Find(&n[5]), nullptr);
}

TEST_F(ObListTest, RemovalsKeepOtherPositionsValid)
{
    AObList list;
    POSITION p[5];
    for (int i = 0; i < 5; ++i)
        p[i] = list.AddTail(&n[i]);
    // Taking out the middle, the head and the tail leaves 1 and 3, whose positions p[1] and p[3]
    // must still work.
    list.RemoveAt(p[2]);
    EXPECT_EQ(list.RemoveHead(), &n[0]);
    EXPECT_EQ(list.RemoveTail(), &n[4]);
    EXPECT_EQ(values(list), (std::vector<int>{1, 3}));
    // GetNext changes the position passed to it, so the walk uses a copy. From p[1] it must arrive
    // at p[3], as the node between them has been unlinked.
    POSITION walk = p[1];
    EXPECT_EQ(list.GetNext(walk), &n[1]);
    EXPECT_EQ(walk, p[3]);
    list.RemoveAll();
    EXPECT_TRUE(list.IsEmpty());
    // Removing from an empty list gives null instead of failing.
    EXPECT_EQ(list.RemoveHead(), nullptr);
    EXPECT_EQ(list.RemoveTail(), nullptr);
    EXPECT_EQ(list.GetHead(), nullptr);
    // A null position must be accepted without a crash.
    list.RemoveAt(nullptr);
}

TEST_F(ObListTest, ListAppendsKeepOrderAndDeepCopyCopiesPointers)
{
    AObList a, b;
    a.AddTail(&n[2]);
    a.AddTail(&n[3]);
    b.AddTail(&n[0]);
    b.AddTail(&n[1]);
    // The elements of b go in front in their own order, not reversed as adding them to the head
    // one by one would leave them. b keeps its elements, which is why it can be appended once more
    // below.
    a.AddHead(&b);
    EXPECT_EQ(values(a), (std::vector<int>{0, 1, 2, 3}));
    a.AddTail(&b);
    EXPECT_EQ(values(a), (std::vector<int>{0, 1, 2, 3, 0, 1}));

    AObList copy;
    // An element already in the target shows that deepCopy replaces the contents rather than
    // adding to them.
    copy.AddTail(&n[5]);
    EXPECT_EQ(copy.deepCopy(b), 1);
    EXPECT_EQ(values(copy), (std::vector<int>{0, 1}));
    // The copy holds the very same object, so despite its name deepCopy does not duplicate the
    // elements.
    EXPECT_EQ(copy.GetHead(), &n[0]);
    EXPECT_EQ(copy.deepCopy(n[0]), 0); // not a list
}

TEST_F(ObListTest, SpliceTailMovesTheNodesKeepingTheirPositions)
{
    // The numbers are indexes into n: what the target holds before the splice and what the other
    // list brings.
    struct Case {
        const char* name;
        std::vector<int> into;
        std::vector<int> moved;
    };
    const Case cases[] = {
        {"onto a list", {0, 1}, {2, 3, 4}},
        {"onto an empty list", {}, {2, 3}},
        {"an empty list", {0, 1}, {}},
        {"both empty", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AObList into, other;
        for (int v : c.into)
            into.AddTail(&n[v]);
        // Positions are recorded while the nodes are still in the other list, to be used on the
        // target after the splice.
        std::vector<POSITION> positions;
        for (int v : c.moved)
            positions.push_back(other.AddTail(&n[v]));
        into.spliceTail(other);
        std::vector<int> expected = c.into;
        expected.insert(expected.end(), c.moved.begin(), c.moved.end());
        EXPECT_EQ(values(into), expected);
        // The backward walk crosses the joint between the two lists, where the splice has to set a
        // link in both directions.
        EXPECT_EQ(valuesBackwards(into), std::vector<int>(expected.rbegin(), expected.rend()));
        EXPECT_EQ(into.GetCount(), static_cast<int>(expected.size()));
        EXPECT_TRUE(other.IsEmpty());
        EXPECT_EQ(other.GetHeadPosition(), nullptr);
        // The moved elements' positions now belong to the list they joined.
        for (size_t i = 0; i < positions.size(); ++i)
            EXPECT_EQ(into.GetAt(positions[i]), &n[c.moved[i]]);
        // Removing through an old position must unlink the node from its new list and lower that
        // list's count: {0, 1} joined by {2, 3, 4} goes from 5 to 4.
        if (!positions.empty())
            into.RemoveAt(positions.front());
        EXPECT_EQ(into.GetCount(), static_cast<int>(expected.size()) - (positions.empty() ? 0 : 1));
        // The emptied list is usable again.
        other.AddTail(&n[5]);
        EXPECT_EQ(values(other), std::vector<int>{5});
    }
}

TEST_F(ObListTest, ArchiveFormStoresEveryElementAsObject)
{
    AObList list;
    list.AddTail(&n[3]);
    list.AddTail(&n[4]);
    list.AddTail(&n[3]); // the same object twice
    AMemFile file;
    {
        // The inner scope ends the storing archive before the file's bytes are read for loading.
        AArchive ar(&file, AArchive::store);
        list.vextoSerialize(ar);
    }
    AMemFile in(file.bytes().data(), file.GetLength());
    AArchive ar(&in, AArchive::load);
    AObList back;
    back.vextoSerialize(ar);
    ASSERT_EQ(back.GetCount(), 3);
    // Loading creates new objects that the test has to delete. Just the first two are owned here:
    // the third element is the first object again, and owning it too would delete it twice.
    std::unique_ptr<ARoot> a(back.GetHead()), b(back.GetAt(back.FindIndex(1)));
    // An object stored twice comes back as one object, not as two equal ones.
    EXPECT_EQ(back.GetTail(), a.get());
    EXPECT_EQ(values(back), (std::vector<int>{3, 4, 3}));
}

TEST(PtrList, SameSemanticsForUntypedPointers)
{
    // The addresses alone matter; the integers are neither set nor read.
    int x[3];
    APtrList list;
    POSITION mid = list.AddTail(&x[1]);
    list.InsertBefore(mid, &x[0]);
    list.InsertAfter(mid, &x[2]);
    EXPECT_EQ(list.getIndex(&x[2]), 2);
    EXPECT_EQ(list.getIndex(nullptr), 3);
    APtrList other;
    other.AddTail(&x[2]);
    // The list becomes x[2], x[0], x[1], x[2], so the head and the tail just removed are the same
    // pointer and three elements remain.
    list.AddHead(&other);
    EXPECT_EQ(list.GetHead(), &x[2]);
    EXPECT_EQ(list.RemoveTail(), &x[2]);
    EXPECT_EQ(list.GetCount(), 3);
}

TEST(PtrList, SpliceTailMovesThePointersKeepingOrderAndPositions)
{
    int x[5];
    struct Case {
        const char* name;
        std::vector<int> into;
        std::vector<int> moved;
    };
    const Case cases[] = {
        {"onto a list", {0, 1}, {2, 3, 4}},
        {"onto an empty list", {}, {2, 3}},
        {"an empty list", {0, 1}, {}},
        {"both empty", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        APtrList into, other;
        for (int v : c.into)
            into.AddTail(&x[v]);
        std::vector<POSITION> positions;
        for (int v : c.moved)
            positions.push_back(other.AddTail(&x[v]));
        into.spliceTail(other);
        std::vector<int> expected = c.into;
        expected.insert(expected.end(), c.moved.begin(), c.moved.end());
        std::vector<int> forwards, backwards;
        // Subtracting the start of the array turns each stored pointer back into its index, which
        // can be compared with the expected numbers.
        for (POSITION pos = into.GetHeadPosition(); pos;)
            forwards.push_back(static_cast<int>(static_cast<int*>(into.GetNext(pos)) - x));
        for (POSITION pos = into.GetTailPosition(); pos;)
            backwards.push_back(static_cast<int>(static_cast<int*>(into.GetPrev(pos)) - x));
        EXPECT_EQ(forwards, expected);
        EXPECT_EQ(backwards, std::vector<int>(expected.rbegin(), expected.rend()));
        EXPECT_EQ(into.GetCount(), static_cast<int>(expected.size()));
        EXPECT_TRUE(other.IsEmpty());
        EXPECT_EQ(other.GetHeadPosition(), nullptr);
        // Both ends must be cleared. A tail left behind would tie the next AddTail to a node that
        // now belongs to the target.
        EXPECT_EQ(other.GetTailPosition(), nullptr);
        for (size_t i = 0; i < positions.size(); ++i)
            EXPECT_EQ(into.GetAt(positions[i]), &x[c.moved[i]]);
        other.AddTail(&x[4]);
        EXPECT_EQ(other.GetCount(), 1);
        EXPECT_EQ(other.GetHead(), &x[4]);
    }
}

// Lists made on one thread and emptied on another, by threads that end while the other threads'
// lists still hold their nodes, then lists made again: every list keeps exactly its own pointers.
TEST(PtrList, ListsMadeAndEmptiedOnDifferentThreads)
{
    constexpr int kThreads = 4;
    constexpr int kCount = 20000; // several slabs per list
    // Stores numbers dressed as pointers, which are never dereferenced. Each seed has its own
    // range, so a node that strays into another list is recognised: seed 2, i 5 gives 2 * 20000 +
    // 5 + 1 = 40006. The 1 keeps the first value of seed 0 from being null.
    auto fill = [](APtrList& list, int seed) {
        for (int i = 0; i < kCount; ++i)
            list.AddTail(reinterpret_cast<void*>(static_cast<uintptr_t>(seed * kCount + i + 1)));
    };
    // Checks the count first, then every pointer in order, so a lost, doubled, swapped or foreign
    // element makes it false.
    auto holds = [](const APtrList& list, int seed) {
        if (list.GetCount() != kCount)
            return false;
        int i = 0;
        for (POSITION pos = list.GetHeadPosition(); pos; ++i)
            if (list.GetNext(pos) != reinterpret_cast<void*>(static_cast<uintptr_t>(seed * kCount + i + 1)))
                return false;
        return true;
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Made on workers that end; emptied here, half by removal, half by the destructor.
        std::vector<std::unique_ptr<APtrList>> made(kThreads);
        std::vector<std::thread> workers;
        for (int t = 0; t < kThreads; ++t)
            workers.emplace_back([&, t] {
                // Each worker writes its own slot of a vector sized beforehand, so the workers
                // need no lock; t is captured by value because the loop goes on changing it. The
                // joins below come before this thread reads the lists.
                made[t] = std::make_unique<APtrList>();
                fill(*made[t], t);
            });
        for (std::thread& w : workers)
            w.join();
        // The joined threads must leave the vector before it is used again, since joining one a
        // second time throws.
        workers.clear();
        for (int t = 0; t < kThreads; ++t)
            EXPECT_TRUE(holds(*made[t], t));
        // Made here, emptied on workers while those make lists of their own.
        std::vector<std::unique_ptr<APtrList>> mine(kThreads);
        // These lists use seeds 4 to 7, after 0 to 3 for the first ones; the workers' own lists
        // take 8 to 11 and the last list 12, so no two lists of a round share a value.
        for (int t = 0; t < kThreads; ++t) {
            mine[t] = std::make_unique<APtrList>();
            fill(*mine[t], kThreads + t);
        }
        std::atomic<int> good{0};
        for (int t = 0; t < kThreads; ++t)
            workers.emplace_back([&, t] {
                // Worker t empties mine[t] while this thread empties the lists in made. No list is
                // used by two threads at once; what they share is the supply of nodes behind the
                // lists.
                mine[t]->RemoveAll();
                APtrList own;
                fill(own, 2 * kThreads + t);
                if (holds(own, 2 * kThreads + t))
                    ++good;
            });
        // Odd lists are emptied one element at a time and even ones by their destructor, while the
        // workers may still be running.
        for (int t = 0; t < kThreads; ++t) {
            if (t % 2) {
                while (!made[t]->IsEmpty())
                    made[t]->RemoveTail();
            }
            made[t].reset();
        }
        for (std::thread& w : workers)
            w.join();
        // A worker whose list was damaged does not count itself, so anything below kThreads is a
        // failure.
        EXPECT_EQ(good.load(), kThreads);
        // The nodes given back on other threads are handed out again here.
        APtrList again;
        fill(again, 3 * kThreads);
        EXPECT_TRUE(holds(again, 3 * kThreads));
    }
}

// Lists whose nodes come from the two streams of the pool, made, emptied and made again side by
// side (on this thread and, for the emptying, on another one): every list keeps exactly its own
// pointers, and a list made while another one keeps its nodes apart lies in consecutive nodes.
TEST(PtrList, ListsOfBothStreamsMadeSideBySide)
{
    constexpr int kCount = 20000; // several slabs per list
    auto value = [](int seed, int i) {
        return reinterpret_cast<void*>(static_cast<uintptr_t>(seed * kCount + i + 1));
    };
    // Adds to the two lists in turn. If both drew on one run of nodes, their nodes would alternate
    // in memory and hardly any neighbours within a list would be adjacent.
    auto fillTogether = [&](APtrList& walked, int walkedSeed, APtrList& apart, int apartSeed) {
        for (int i = 0; i < kCount; ++i) {
            walked.AddTail(value(walkedSeed, i));
            apart.AddTail(value(apartSeed, i));
        }
    };
    auto holds = [&](const APtrList& list, int seed) {
        if (list.GetCount() != kCount)
            return false;
        int i = 0;
        for (POSITION pos = list.GetHeadPosition(); pos; ++i)
            if (list.GetNext(pos) != value(seed, i))
                return false;
        return true;
    };
    // How many neighbours of a list lie one node apart (as a list made in one go in one stream).
    [[maybe_unused]] auto adjacent = [](const APtrList& list) {
        // Relies on a POSITION being the address of its node. GetNext moves next one element ahead
        // of pos, and the pair counts when the distance is exactly one node; the last element has
        // no successor and is skipped.
        int count = 0;
        POSITION pos = list.GetHeadPosition();
        for (POSITION next = pos; pos; pos = next) {
            list.GetNext(next);
            if (next && reinterpret_cast<const char*>(next) - reinterpret_cast<const char*>(pos) ==
                            static_cast<std::ptrdiff_t>(vxlist::kNodeBytes))
                ++count;
        }
        return count;
    };
    struct Case {
        const char* name;
        bool emptyApartElsewhere; // the apart list is emptied on another thread
        bool removeEveryOther;    // the walked list loses every other element before both are emptied
    };
    const Case cases[] = {
        {"emptied here", false, false},
        {"apart list emptied on another thread", true, false},
        {"walked list thinned first", false, true},
        {"both", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            APtrList walked, apart;
            // Set while the list is still empty, so that its nodes come from the other stream from
            // the first one on.
            apart.keepNodesApart();
            fillTogether(walked, 0, apart, 1);
            EXPECT_TRUE(holds(walked, 0));
            EXPECT_TRUE(holds(apart, 1));
#if !defined(__SANITIZE_ADDRESS__)
            // Both lists came from slabs of their own: each one's nodes follow each other.
            EXPECT_GE(adjacent(walked), kCount * 9 / 10);
            // A list of 20000 has 19999 pairs of neighbours and 18000 must be adjacent; the margin
            // leaves room for the breaks where one slab ends and another begins.
            EXPECT_GE(adjacent(apart), kCount * 9 / 10);
#endif
            if (c.removeEveryOther) {
                int i = 0;
                for (POSITION pos = walked.GetHeadPosition(); pos; ++i) {
                    // The walk moves on before the removal. Removing the element at pos first
                    // would leave GetNext to start from a node no longer in the list.
                    POSITION here = pos;
                    walked.GetNext(pos);
                    if (i % 2)
                        walked.RemoveAt(here);
                }
                // Elements with an odd index are gone, which leaves 10000.
                EXPECT_EQ(walked.GetCount(), kCount / 2);
            }
            if (c.emptyApartElsewhere)
                std::thread([&] { apart.RemoveAll(); }).join();
            else
                apart.RemoveAll();
            walked.RemoveAll();
            // The nodes that came back are handed out again, to either stream.
            APtrList walkedAgain, apartAgain;
            apartAgain.keepNodesApart();
            // New seeds make a pointer left over from the lists just emptied show up as wrong.
            fillTogether(walkedAgain, 2, apartAgain, 3);
            EXPECT_TRUE(holds(walkedAgain, 2));
            EXPECT_TRUE(holds(apartAgain, 3));
        }
    }
}

// A child forked while other threads take and leave the pool's heaps runs list code of its own
// (on its thread and on a new one) and ends: it never waits for a lock a thread of the parent held.
TEST(PtrList, AChildForkedWhileThreadsComeAndGoMakesListsOfItsOwn)
{
#if defined(__SANITIZE_ADDRESS__)
    // The address checker's build gives nodes through the general allocator, and its own
    // thread bookkeeping may be held across a fork by a thread that then does not exist.
    GTEST_SKIP() << "lists do not use the node pool in this build";
#endif
    std::atomic<bool> stop{false};
    std::vector<std::thread> churn;
    for (int t = 0; t < 4; ++t)
        churn.emplace_back([&] {
            // Starts one short-lived thread after another, each making a one-element list, so that
            // a fork is likely to fall while some thread is taking or leaving a heap. The list's
            // own address serves as a handy non-null pointer.
            while (!stop.load())
                std::thread([] {
                    APtrList list;
                    list.AddTail(static_cast<void*>(&list));
                }).join();
        });
    int stuck = 0;
    // Where the fork falls is a matter of chance, hence the many children; the first one that
    // hangs ends the loop.
    for (int child = 0; child < 1000 && stuck == 0; ++child) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child has just the thread that called fork. A lock held by another thread at that
        // moment would stay locked here for good, and the list code below would wait on it
        // forever.
        if (pid == 0) {
            APtrList here;
            for (int i = 0; i < 5000; ++i)
                here.AddTail(static_cast<void*>(&here));
            std::thread([] {
                APtrList there;
                there.AddTail(static_cast<void*>(&there));
            }).join();
            // _exit leaves without running exit handlers or flushing the output buffers copied
            // from the parent. The exit status carries the result back.
            _exit(here.GetCount() == 5000 ? 0 : 1);
        }
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Polls rather than blocks, because a plain waitpid would hang along with a stuck child.
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ++stuck;
                kill(pid, SIGKILL);
                // After the kill this wait blocks only until the child has ended, and it collects
                // it so that no zombie remains.
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // A killed child is reported by the count at the end, not a second time through its
        // status.
        if (stuck == 0) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "child " << child << " status " << status;
        }
    }
    // Must come before the joins, as the churning threads loop until they see it.
    stop = true;
    for (std::thread& t : churn)
        t.join();
    EXPECT_EQ(stuck, 0);
}

TEST(Arrays, IndexesOutsideTheArrayThrowInsteadOfCorrupting)
{
    AByteArray bytes;
    bytes.SetSize(3);
    bytes[1] = 7;
    // An index equal to the size is allowed and appends: the zeros from SetSize with the 7 give 0,
    // 7, 0, and two nines follow.
    bytes.InsertAt(3, 9, 2);
    EXPECT_EQ(bytes.items(), (std::vector<uint8_t>{0, 7, 0, 9, 9}));
    bytes.RemoveAt(0, 2);
    EXPECT_EQ(bytes.GetSize(), 3);
    EXPECT_THROW(bytes.GetAt(3), std::out_of_range);
    EXPECT_THROW(bytes.GetAt(-1), std::out_of_range);
    // The array is now 0, 9, 9. Index 2 is valid, but two elements from there would reach index 3,
    // so the whole range is checked and not just its start.
    EXPECT_THROW(bytes.RemoveAt(2, 2), std::out_of_range);
    EXPECT_THROW(bytes.InsertAt(5, 1), std::out_of_range);
    ADWordArray words;
    // Unlike InsertAt, this grows the array as needed: index 4 in an empty array gives a size of
    // 5.
    words.SetAtGrow(4, 0xFFFFFFFFu);
    EXPECT_EQ(words.GetSize(), 5);
    EXPECT_EQ(words[4], 0xFFFFFFFFu);
    AObArray objs;
    EXPECT_EQ(objs.Add(nullptr), 0);
}

TEST(Maps, LookupSetRemoveAndWalk)
{
    int a = 1, b = 2;
    AMapStringToPtr names;
    names.SetAt("Pen", &a);
    // The index operator adds an absent key and gives a reference to its value, which the
    // assignment fills.
    names[AString("Brush")] = &b;
    void* v = nullptr;
    EXPECT_TRUE(names.Lookup("Pen", v));
    EXPECT_EQ(v, &a);
    EXPECT_FALSE(names.Lookup("pen", v)); // keys are case-sensitive
    // The failed lookup has left v as it was.
    EXPECT_EQ(v, &a);
    // Collecting into a sorted map makes the comparison independent of the order in which the walk
    // delivers the names.
    std::map<std::string, void*> seen;
    for (POSITION pos = names.GetStartPosition(); pos;) {
        AString key;
        void* value;
        names.GetNextAssoc(pos, key, value);
        seen[key.str()] = value;
    }
    EXPECT_EQ(seen, (std::map<std::string, void*>{{"Brush", &b}, {"Pen", &a}}));
    EXPECT_TRUE(names.RemoveKey("Pen"));
    EXPECT_FALSE(names.RemoveKey("Pen"));
    EXPECT_EQ(names.GetCount(), 1);

    AMapWordToPtr words;
    words[0xFFFF] = &a;
    EXPECT_TRUE(words.Lookup(0xFFFF, v));
    AMapPtrToPtr ptrs;
    ptrs.SetAt(&a, &b);
    EXPECT_TRUE(ptrs.Lookup(&a, v));
    EXPECT_EQ(v, &b);
    // &b is stored as a value, not as a key, so looking it up must fail.
    EXPECT_FALSE(ptrs.Lookup(&b, v));
}

} // namespace

TEST(WordMap, SlotsInKeyOrderNullValuesAndCopies)
{
    int a = 0, b = 0;
    AMapWordToPtr words;
    EXPECT_TRUE(words.IsEmpty());
    EXPECT_EQ(words.GetStartPosition(), nullptr);
    // The keys go in out of order, so that the ascending walk checked below cannot come from the
    // order of insertion. They include both ends of the 16-bit range.
    words.SetAt(0xC001, &a);
    words.SetAt(0x0000, &b);
    words.SetAt(0xFFFF, nullptr); // present with a null value
    words.SetAt(0xC001, &b);      // replaces
    EXPECT_EQ(words.GetCount(), 3);
    // Starts non-null, so the null seen afterwards must have been written by Lookup. The true
    // result is what tells a stored null from an absent key.
    void* v = &a;
    EXPECT_TRUE(words.Lookup(0xFFFF, v));
    EXPECT_EQ(v, nullptr);
    EXPECT_FALSE(words.Lookup(0x1234, v));
    std::vector<std::pair<uint16_t, void*>> walked;
    for (POSITION pos = words.GetStartPosition(); pos;) {
        uint16_t key = 0;
        words.GetNextAssoc(pos, key, v);
        walked.emplace_back(key, v);
    }
    // Comparing vectors makes the order count. 0xC001 appears once, with the value that replaced
    // the first.
    EXPECT_EQ(walked,
              (std::vector<std::pair<uint16_t, void*>>{{0x0000, &b}, {0xC001, &b}, {0xFFFF, nullptr}}));
    // Copied before the removal: the copy must keep its three entries when the original drops to
    // two.
    AMapWordToPtr copy(words);
    EXPECT_TRUE(words.RemoveKey(0x0000));
    EXPECT_FALSE(words.RemoveKey(0x0000));
    EXPECT_EQ(words.GetCount(), 2);
    EXPECT_EQ(copy.GetCount(), 3);
    EXPECT_TRUE(copy.Lookup(0x0000, v));
    // GetValue: the value, null for an absent key in an absent or a present page.
    EXPECT_EQ(copy.GetValue(0x0000), &b);
    EXPECT_EQ(copy.GetValue(0xC001), &b);
    // Null here is the stored value, while for 0xC002 below it means absent. GetValue cannot tell
    // the two apart, so code that needs the difference must use Lookup.
    EXPECT_EQ(copy.GetValue(0xFFFF), nullptr);
    EXPECT_EQ(copy.GetValue(0xC002), nullptr);
    EXPECT_EQ(copy.GetValue(0x1234), nullptr);
    EXPECT_EQ(words.GetValue(0x0000), nullptr); // removed
    words.RemoveAll();
    EXPECT_EQ(words.GetCount(), 0);
    EXPECT_FALSE(words.Lookup(0xC001, v));
}
