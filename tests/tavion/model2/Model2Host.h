// A headless application with the four reference classes registered, a new document whose tables
// come from the built-in library, and an active view; test figures with a box and a pen.
#pragma once

#include "tavion/app/AApplication.h"
#include "vxutil/AArchive.h"
#include "tavion/app/AConfig.h"
#include "tavion/model/ADatabase.h"
#include "tavion/app/ADocView.h"
#include "tavion/model/AFigure.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/ALayerItem.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/model/AReferTable.h"
#include "tavion/model/AReferenceManager.h"
#include "tavion/model/AUndoRedoManager.h"
#include "win/WinRegistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// A figure covering the unit square moved to (x, y).
class TestBox : public AFigure {
    VX_DECLARE_PERSISTENT(TestBox)
public:
    TestBox() = default;
    explicit TestBox(const char* name, double x = 0, double y = 0);
    void updateBoundingBox() override;
};

// Registers the reference classes in the configuration and sets the class list.
void registerReferenceClasses(AConfig* config, const char* const* names, int count);

class Model2Host : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    AUndoRedoManager* history() { return doc->getUndoRedoManager(); }
    AReferTable* table(const char* name) { return doc->getReferenceManager()->getReferTable(name); }
    ALayerItem* layerItem(const char* name)
    {
        return static_cast<ALayerItem*>(table("ALayerItem")->findItemByName(AString(name)));
    }
    ADatabase* master() { return doc->getMasterDatabase(); }
    // One recorded step on the page (the document's group step).
    template <class F> const ATransactionBase* edit(ADatabase* db, F&& f, const char* name = "Edit")
    {
        EXPECT_EQ(db->beginTransaction(), 1);
        f();
        return db->endTransaction(name);
    }

    std::unique_ptr<AApplication> app;
    std::unique_ptr<AOSDocument> doc;
    std::unique_ptr<ADocView> view;
    ADatabase* page = nullptr;
};

// The names of a parent's children in order, joined by spaces.
std::string childNames(const AParent& parent);
// The layer item names of a list of layers, joined by spaces.
std::string layerNames(const AObList& layers);
