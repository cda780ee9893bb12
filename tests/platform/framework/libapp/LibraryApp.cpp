// A shared library with an application object of its own, made when the library loads (before
// the test program's own objects).
#include "framework/CWinApp.h"

namespace
{

class LibraryApp : public CWinApp
{
  public:
    LibraryApp() : CWinApp("Library") {}
};

LibraryApp g_libraryApp;

} // namespace

CWinApp* libraryApp()
{
    return &g_libraryApp;
}
