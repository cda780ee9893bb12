#include "tavion/app/ADocumentLoading.h"

#include <mutex>

namespace
{
// Reads nest (a document read while another is read); the innermost scope is first.
std::mutex s_lock;
ADocumentLoadingScope* s_innermost = nullptr;
} // namespace

ADocumentLoadingScope::ADocumentLoadingScope(const ADocument* document, const AFilePath& path)
    : m_document(document), m_path(path)
{
    std::lock_guard<std::mutex> guard(s_lock);
    m_outer = s_innermost;
    s_innermost = this;
}

ADocumentLoadingScope::~ADocumentLoadingScope()
{
    std::lock_guard<std::mutex> guard(s_lock);
    // Scopes end in the reverse order of their start on one thread; unlink wherever it stands.
    for (ADocumentLoadingScope** link = &s_innermost; *link; link = &(*link)->m_outer)
        if (*link == this) {
            *link = m_outer;
            break;
        }
}

AFilePath ADocumentLoadingScope::pathOf(const ADocument* document)
{
    std::lock_guard<std::mutex> guard(s_lock);
    for (const ADocumentLoadingScope* scope = s_innermost; scope; scope = scope->m_outer)
        if (scope->m_document == document)
            return scope->m_path;
    return AFilePath();
}
