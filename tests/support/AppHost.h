// A headless application for the design-core tests: on a fresh registry hive in memory, the
// application is initialised, and a new document is open in a view that is the active one.
// Fixtures derive from it and call the steps they need in their own order; the default SetUp and
// TearDown run all of them.
#pragma once

#include "support/ActiveViewScope.h"
#include "tavion/app/AApplication.h"
#include "tavion/app/ADocView.h"
#include "tavion/app/AOSDocument.h"
#include "tavion/model/ADatabase.h"
#include "tavion/model/ALayer.h"
#include "tavion/model/AUndoRedoManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace vxtest
{

class AppHost : public ::testing::Test
{
  public:
    void SetUp() override;
    void TearDown() override;

  protected:
    // A new, empty registry hive in memory (what the application reads and writes).
    void freshRegistry();
    // Starts the application, under the given registry key and profile name when they are given.
    // A restart (stopApp, startApp) keeps the registry hive and so what the application stored.
    void startApp(const char* registryKey = nullptr, const char* profileName = nullptr);
    // Makes the tables of the registered reference classes and loads the standard library, so that new
    // documents take their tables from it. Between startApp and openDocument.
    void useReferenceTables();
    // A new document in a new view that becomes the active one; page is its first database.
    // Without 'initialize' the document stays as constructed (no pages).
    void openDocument(bool initialize = true);
    // Ends the active view, the view and the document (nothing when none is open).
    void closeDocument();
    // Ends the application and unloads what useReferenceTables loaded.
    void stopApp();

    // Whether openDocument keeps what a new document starts with (its layers, current layer and
    // fill); by default they are taken out, so that tests build their own.
    bool keepNewDocumentContent = false;
    // Takes out what a new document starts with: its layers, current layer and fill.
    static void makeBare(ADocument* document);
    // Called by openDocument on the new document before its view is made.
    virtual void onNewDocument() {}
    // The view openDocument makes.
    virtual std::unique_ptr<ADocView> makeView(AOSDocument* document);

    // A new layer at the front of the page, owned by the page.
    ALayer* addLayer();
    AUndoRedoManager* history() { return doc->getUndoRedoManager(); }

    std::unique_ptr<AApplication> app;
    std::unique_ptr<AOSDocument> doc;
    std::unique_ptr<ADocView> view;
    ADatabase* page = nullptr;

  private:
    std::optional<ActiveViewScope> m_active;
    // The design main frame's window; the frame deletes itself with it (a test may close it).
    HWND m_mainWnd = nullptr;
    bool m_referenceTables = false;
};

} // namespace vxtest
