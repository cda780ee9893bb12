// The application with reference tables and a document open in the active view, a temporary
// folder, and helpers that put named figures on a page and list them.
#pragma once

#include "support/AppHost.h"
#include "support/TempFolder.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/figures/APath.h"
#include "tavion/model/ABrush.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/APen.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

namespace vxtest
{

class OSDocFixture : public AppHost
{
  public:
    void SetUp() override
    {
        keepNewDocumentContent = true;
        freshRegistry();
        startApp();
        useReferenceTables();
        openDocument();
    }
    void TearDown() override
    {
        closeDocument();
        stopApp();
    }

    // A named figure from x to x + 1 on the database's current layer, with a pen and fill of the
    // document's tables.
    static APath* addFigure(ADocument* d, ADatabase* db, const char* name, const AColor& colour, double width,
                            double x)
    {
        auto* path = new APath(AFPoint(x, 1));
        path->appendLine({x + 1, 1});
        path->appendLine({x + 1, 2});
        path->setName(AString(name));
        auto* pen = new APen(colour, width);
        d->addPen(pen, 0);
        path->setPen(pen);
        ASolidBrush fill(colour, nullptr);
        d->addBrush(&fill, 0);
        path->setBrush(static_cast<ABrush*>(fill.duplicate()));
        EXPECT_EQ(db->onInsertChild(path, nullptr, 0, static_cast<ALayer*>(nullptr)), 1);
        return path;
    }

    // The names of the figures on every page, in order, each followed by ";".
    static std::string figureNames(ADocument* d)
    {
        std::string out;
        for (int i = 0; d->getDatabase(i); ++i) {
            AObList objects;
            d->getDatabase(i)->getAllObjects(objects, 0);
            for (POSITION pos = objects.GetHeadPosition(); pos;)
                if (auto* path = dynamic_cast<APath*>(objects.GetNext(pos)))
                    out += std::string(path->getName().c_str()) + ";";
        }
        return out;
    }

    std::unique_ptr<AOSDocument> reopen(const std::string& path)
    {
        auto back = std::make_unique<AOSDocument>();
        EXPECT_TRUE(back->OnOpenDocument(path.c_str())) << back->getLastError().str();
        return back;
    }

    TempFolder temp{"osdoc"};
};

} // namespace vxtest
