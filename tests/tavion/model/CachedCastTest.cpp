// Cached casts answer what dynamic_cast answers: for every class met, again after it was
// forgotten, with a part at a distance inside the object, and for null.
#include "tavion/model/ACachedCast.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
struct Base {
    virtual ~Base() = default;
    int base = 0;
};
struct Mark {
    virtual ~Mark() = default;
    int mark = 1;
};
struct Plain : Base {
};
struct Marked : Base, Mark { // the Mark part sits away from the start
};
struct MarkedAgain : Marked {
};
struct Other : Base {
};
} // namespace

TEST(CachedCast, AnswersWhatDynamicCastAnswers)
{
    std::vector<std::unique_ptr<Base>> objects;
    for (int round = 0; round < 3; ++round) {
        objects.emplace_back(new Plain);
        objects.emplace_back(new Marked);
        objects.emplace_back(new MarkedAgain);
        objects.emplace_back(new Other);
    }
    ACachedCast<Base, Mark> one;       // forgets a class at every change
    ACachedCast<Base, Mark, 2> two;    // fewer slots than classes
    ACachedCast<Base, Mark, 4> enough; // every class remembered
    ACachedCast<const Base, const Mark, 4> constant;
    for (size_t i = 0; i < objects.size(); ++i) {
        SCOPED_TRACE(i);
        Base* object = objects[i].get();
        Mark* expected = dynamic_cast<Mark*>(object);
        EXPECT_EQ(one(object), expected);
        EXPECT_EQ(two(object), expected);
        EXPECT_EQ(enough(object), expected);
        EXPECT_EQ(constant(object), expected);
        if (expected) {
            EXPECT_EQ(enough(object)->mark, 1);
        }
    }
    EXPECT_EQ(one(nullptr), nullptr);
    EXPECT_EQ(enough(nullptr), nullptr);
}
