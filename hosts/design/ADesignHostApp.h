// The design host's application object: a headless application with no windows. It starts the
// core (configuration, class registry, tool engine), registers the shared item classes of the
// reference tables and loads the standard reference library. Documents are made by its document
// template (the design core's framework document); each has a single view, which becomes the
// active view.
#pragma once

#include "tavion/app/AApplication.h"

#include <functional>
#include <memory>
#include <string>

class ADocView;
class AOSDocument;
class CMultiDocTemplate;

class ADesignHostApp : public AApplication
{
  public:
    using Log = std::function<void(const std::string&)>;

    explicit ADesignHostApp(Log log);
    ~ADesignHostApp() override;

    // The shared item classes every document keeps tables of, in table order.
    static const char* const kReferenceClasses[4];

    // The core's start-up, logged. 1 on success.
    int initialize() override;
    // Closes the document, frees the standard reference library, then shuts the core down.
    void cleanup() override;

    // A new empty document (a master page and one page) made by the document template, with one
    // view showing its first page; the view becomes the active view. A document already open is
    // closed first.
    AOSDocument* newDocument();
    // A document read from a native file through the template; null with the reason in error.
    AOSDocument* openDocument(const std::string& path, std::string& error);
    void closeDocument();
    CMultiDocTemplate* getDocTemplate() const { return m_template.get(); }
    AOSDocument* getDocument() const { return m_document.get(); }
    ADocView* getView() const { return m_view.get(); }

  private:
    // Makes a document through the template (not yet filled).
    AOSDocument* makeDocument();

    Log m_log;
    std::unique_ptr<CMultiDocTemplate> m_template;
    std::unique_ptr<AOSDocument> m_document;
    std::unique_ptr<ADocView> m_view;
};
