// The fixture of the tests of reference tables, layers, groups and stores, and their test figure.
#pragma once

#include "support/AppHost.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/AConfig.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/AFigure.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/ALayerItem.h"
#include "tavion/model/AReferTable.h"
#include "tavion/model/AReferenceManager.h"
#include "tavion/model/AUndoRedoManager.h"
#include "vxutil/AArchive.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// A figure covering the unit square moved to (x, y).
class TestBox : public AFigure
{
    VX_DECLARE_PERSISTENT(TestBox)
  public:
    TestBox() = default;
    explicit TestBox(const char* name, double x = 0, double y = 0);
    void updateBoundingBox() override;
};

// The application fixture with the four reference classes registered and a new document whose
// tables come from the built-in library, its current layer "Layer 1".
class TablesHost : public vxtest::AppHost
{
  public:
    void SetUp() override
    {
        freshRegistry();
        startApp();
        useReferenceTables();
        openDocument();
    }
    void onNewDocument() override { doc->setCurrentLayerItem(layerItem("Layer 1")); }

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
};

// The names of a parent's children in order, joined by spaces; a group's (not a layer's) in
// brackets, an unnamed child as *.
std::string childNames(const AParent& parent);
// The layer item names of a list of layers, joined by spaces.
std::string layerNames(const AObList& layers);
