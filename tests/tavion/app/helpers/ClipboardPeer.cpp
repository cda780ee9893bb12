// The other process of the cross-process clipboard test: a headless application whose page holds
// two rectangles and an embedded test shape, all copied to the shared clipboard (VX_CLIPBOARD_DIR);
// the page's objects (class and box) are written to the file VX_PEER_SUMMARY.
#include "plugins/oleservers/OleTestShape.h"
#include "support/AppHost.h"
#include "tavion/app/AOleObject.h"
#include "tavion/app/APCCntrItem.h"
#include "tavion/figures/APath.h"
#include "tavion/figures/AScreenInfo.h"
#include "tavion/model/APen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace
{

// Fixture around one open document: SetUp builds the application and an empty page, rectangle()
// adds figures to that page, and the test copies them and reports what the page holds.
class Peer : public vxtest::AppHost
{
  public:
    void SetUp() override
    {
        keepNewDocumentContent = true;
        freshRegistry();
        startApp();
        useReferenceTables();
        openDocument();
        // Has to precede the test's CreateNewItem call, which asks for this server's class by its
        // CLSID.
        AfxOleRegisterServer(vxTestShapeServerInfo(VX_OLE_TEST_SHAPE));
    }
    void TearDown() override
    {
        closeDocument();
        stopApp();
    }
    // Walks the corners from the lower left and returns to it, so that the outline closes: (1, 1,
    // 3, 2) gives (1,1), (3,1), (3,2), (1,2), (1,1).
    void rectangle(double l, double b, double r, double t)
    {
        auto* p = new APath(AFPoint(l, b));
        p->appendLine({r, b});
        p->appendLine({r, t});
        p->appendLine({l, t});
        p->appendLine({l, b});
        auto* pen = new APen(AColor(0, 0, 255), 0.05);
        doc->addPen(pen, 0);
        p->setPen(pen);
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_EQ(page->onInsertChild(p, nullptr, 0, static_cast<ALayer*>(nullptr)), 1);
    }
};

} // namespace

TEST_F(Peer, Copy)
{
    const char* summaryPath = std::getenv("VX_PEER_SUMMARY");
    ASSERT_TRUE(summaryPath);
    view->getScreenInfo()->setZoomFactor(96.0);
    rectangle(1, 1, 3, 2);
    rectangle(2, 3, 9, 7);
    auto* item = new APCCntrItem(doc.get());
    ASSERT_TRUE(item->CreateNewItem(CLSID_VxTestShape));
    auto* shape = new AOleObject(item);
    ASSERT_EQ(page->onInsertChild(shape, nullptr, 0, static_cast<ALayer*>(nullptr)), 1);
    item->updateExtent();
    ASSERT_EQ(view->editSelectAll(), 1);
    ASSERT_EQ(view->editCopy(), 1);
    // Opened only after the copy has succeeded, since each failed ASSERT above returns first.
    std::ofstream out(summaryPath);
    AObList objects;
    page->getAllObjects(objects, 0);
    for (POSITION pos = objects.GetHeadPosition(); pos;) {
        auto* object = static_cast<AObject*>(objects.GetNext(pos));
        AFRect box;
        object->getBoundingBox(&box);
        char text[160];
        // Records end in a semicolon with no newline, and the box order is left, top, right,
        // bottom, unlike rectangle()'s arguments.
        std::snprintf(text, sizeof text, "%s %.3f %.3f %.3f %.3f;", object->getClassName().c_str(), box.left,
                      box.top, box.right, box.bottom);
        out << text;
    }
}
