/*
 * Builds and takes down the environment for model tests, and turns object trees into short strings
 * that tests can compare. Setup runs from registry to application, reference classes, document and
 * view, since each stage uses the one before. Teardown goes in reverse.
 */
#include "Model2Host.h"

VX_IMPLEMENT_PERSISTENT(TestBox)

TestBox::TestBox(const char* name, double x, double y)
{
    setName(name);
    AQuickMatrix m(1, 0, 0, 1, x, y);
    setMatrix(&m);
}

// Both cached boxes get the same rectangle, with no allowance for pen width: a box at (3, 2) spans
// 3 to 4 and 2 to 3. The valid flag is set last, once the boxes hold it.
void TestBox::updateBoundingBox()
{
    AQuickMatrix m;
    getMatrix(&m);
    AFRect box = m.transformBoundingBox(AFRect(0, 0, 1, 1));
    setCachedBoxes(box, box);
    m_flags |= OF_BBOX_VALID;
}

void registerReferenceClasses(AConfig* config, const char* const* names, int count)
{
    for (int i = 0; i < count; ++i) {
        AClassItem item;
        item.name = names[i];
        item.type = 1;
        item.flags = 0x4;
        config->addClassItem(item);
    }
    AReferTableSet::onInitialize();
}

void Model2Host::SetUp()
{
    // Must precede the application, so that registry access during start-up stays in memory.
    ARegistry::useMemoryHive();
    app = std::make_unique<AApplication>();
    // A failure here returns at once and skips the test body, but TearDown still runs, with
    // document and view null.
    ASSERT_EQ(app->initialize(), 1);
    const char* names[] = {"ALayerItem", "APenItem", "AColorItem", "ASolidBrushItem"};
    registerReferenceClasses(app->getConfig(), names, 4);
    AReferenceManager::createStdLibrary();
    doc = std::make_unique<AOSDocument>();
    doc->initializeNewDocument();
    doc->setCurrentLayerItem(layerItem("Layer 1"));
    view = std::make_unique<ADocView>(doc.get());
    ADocView::SetActiveView(view.get());
    page = doc->getDatabase(0);
}

void Model2Host::TearDown()
{
    // Cleared first, so the active view never points at a destroyed object.
    ADocView::SetActiveView(nullptr);
    view.reset();
    doc.reset();
    AReferenceManager::freeStdReference();
    // The class list is static and outlives the fixture, so it is emptied for the next test.
    AReferTableSet::setReferTypes(AStringArray());
    app.reset();
}

// Groups recurse into parentheses without their own name, and unnamed objects become "*": "a (b *)
// c".
std::string childNames(const AParent& parent)
{
    std::string names;
    const AObList& list = parent.getChildrenList();
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        if (!names.empty())
            names += ' ';
        auto* object = static_cast<AObject*>(list.GetNext(pos));
        // A layer is listed by name, even where it also counts as a group.
        if (auto* g = dynamic_cast<AGroup*>(object); g && !dynamic_cast<ALayer*>(object))
            names += "(" + childNames(*g) + ")";
        else
            names += object->getName().IsEmpty() ? std::string("*") : object->getName().str();
    }
    return names;
}

std::string layerNames(const AObList& layers)
{
    std::string names;
    for (POSITION pos = layers.GetHeadPosition(); pos;) {
        auto* layer = static_cast<ALayer*>(layers.GetNext(pos));
        if (!names.empty())
            names += ' ';
        names += layer->getLayerItem() ? layer->getLayerItem()->getItemName() : "?";
    }
    return names;
}
