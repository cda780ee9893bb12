// The persistent root: class registry, creation by name, duplication and display names.
#include "TestClasses.h"
#include "vxutil/AReservedMemory.h"
#include "vxutil/AStringTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>

namespace
{

const AStringTable s_testStrings("vxutil_tests", {{9001, "Object/Test Node"}});

TEST(Root, ClassNamesAndRegistry)
{
    ATestNode node;
    EXPECT_EQ(node.getClassName(), "ATestNode");
    EXPECT_EQ(ATestNode::stgetClassName(), "ATestNode");
    EXPECT_EQ(ATestNode::m_ClassName, "ATestNode");
    EXPECT_TRUE(AClassRegistry::isRegistered("ATestNode"));
    EXPECT_TRUE(AClassRegistry::isRegistered("AObList"));
    EXPECT_FALSE(AClassRegistry::isRegistered("ANothing"));
    std::unique_ptr<ARoot> made(AClassRegistry::create("ATestNode"));
    ASSERT_NE(dynamic_cast<ATestNode*>(made.get()), nullptr);
    EXPECT_EQ(AClassRegistry::create("ANothing"), nullptr);

    AClassRegistry::registerAlias("ANodeAlias", "ATestNode");
    std::unique_ptr<ARoot> viaAlias(AClassRegistry::create("ANodeAlias"));
    EXPECT_NE(dynamic_cast<ATestNode*>(viaAlias.get()), nullptr);
    AClassRegistry::unregisterAlias("ANodeAlias");
    EXPECT_EQ(AClassRegistry::create("ANodeAlias"), nullptr);

    // A class unregistered with another creator stays registered.
    AClassRegistry::unregisterClass("ATestNode", []() -> ARoot* { return nullptr; });
    EXPECT_TRUE(AClassRegistry::isRegistered("ATestNode"));
}

TEST(Root, DuplicateCopiesStateIntoANewObjectOfTheSameClass)
{
    ATestNode node(4, "four");
    node.peer = &node;
    std::unique_ptr<ARoot> copy(node.duplicate());
    auto* n = dynamic_cast<ATestNode*>(copy.get());
    ASSERT_NE(n, nullptr);
    EXPECT_NE(n, &node);
    EXPECT_EQ(n->value, 4);
    EXPECT_EQ(n->name, "four");
    EXPECT_EQ(ARoot().duplicate(), nullptr); // the root cannot be created
}

TEST(Root, DisplayNameComesFromTheStringTables)
{
    AString name("unchanged");
    EXPECT_TRUE(ATestNode().getClassDisplayName(name));
    EXPECT_EQ(name, "Test Node");
    name = "unchanged";
    EXPECT_FALSE(ATestOther().getClassDisplayName(name));
    EXPECT_EQ(name, "unchanged");
    {
        // A table registered later is searched first.
        AStringTable overriding("plugin", {{9001, "Plug-in Node"}});
        EXPECT_TRUE(ATestNode().getClassDisplayName(name));
        EXPECT_EQ(name, "Plug-in Node");
    }
    EXPECT_EQ(AStringTable::getString(9001), "Object/Test Node");
    EXPECT_EQ(AStringTable::getString(1), "");
    AString loaded("keep");
    EXPECT_FALSE(loaded.LoadString(1));
    EXPECT_EQ(loaded, "keep");
    EXPECT_TRUE(loaded.LoadString(9001));
    EXPECT_EQ(loaded, "Object/Test Node");
    // A text asked for while no table holds it is found once a table with it comes, and is
    // missing again when that table goes.
    EXPECT_EQ(AStringTable::getString(9002), "");
    {
        AStringTable later("later", {{9002, "Later"}});
        EXPECT_EQ(AStringTable::getString(9002), "Later");
        EXPECT_EQ(AStringTable::getString(9001), "Object/Test Node");
    }
    EXPECT_EQ(AStringTable::getString(9002), "");
    EXPECT_EQ(AStringTable::getString(9001), "Object/Test Node");
}

TEST(ReservedMemory, HandlerGivesTheReserveBackOnceThenFails)
{
    ASSERT_TRUE(AllocateReservedMemory(4096));
    EXPECT_TRUE(HasReservedMemory());
    NewMemoryHandler(); // the first failing allocation gets the reserve
    EXPECT_FALSE(HasReservedMemory());
    EXPECT_THROW(NewMemoryHandler(), std::bad_alloc);
    ASSERT_TRUE(AllocateReservedMemory(4096));
    ReleaseReservedMemory();
    EXPECT_FALSE(HasReservedMemory());
}

} // namespace
