// The file a document is being read from, while it is read: a document takes its own path only
// once the read succeeded, but objects read with it look for their files beside it (linked
// pictures moved together with their document).
#pragma once

#include "vxutil/AFilePath.h"

class ADocument;

class ADocumentLoadingScope
{
  public:
    ADocumentLoadingScope(const ADocument* document, const AFilePath& path);
    ~ADocumentLoadingScope();
    ADocumentLoadingScope(const ADocumentLoadingScope&) = delete;
    ADocumentLoadingScope& operator=(const ADocumentLoadingScope&) = delete;

    // The file the document is being read from; empty when it is not being read.
    static AFilePath pathOf(const ADocument* document);

  private:
    const ADocument* m_document;
    AFilePath m_path;
    ADocumentLoadingScope* m_outer;
};
