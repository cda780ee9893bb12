// Tiny plug-in libraries for the class registry tests; PLUGIN_CASE picks which one is built.
#include "tavion/app/APlugInLib.h"
#include "vxutil/AStringTable.h"

namespace
{

// Objects made by this library that still live.
int g_live = 0;

template <int N> class PlugObject : public ARoot
{
  public:
    PlugObject() { ++g_live; }
    ~PlugObject() override { --g_live; }
    unsigned getDisplayNameID() const override { return 30000 + N; }
    static ARoot* create() { return new PlugObject<N>(); }
};

[[maybe_unused]] unsigned nameOf1()
{
    return 30001;
}
[[maybe_unused]] unsigned iconOf1()
{
    return 7;
} // below 20: counts as none
[[maybe_unused]] unsigned nameOf2()
{
    return 30002;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int plugLiveObjects()
{
    return g_live;
}

#if PLUGIN_CASE == 1 // default tool, overrides, a drag handler and a reference class
static const AStringTable s_strings("PlugA", {{30001, "&Zoom"}, {30003, "Shapes/Star"}});
static APlugInClassEntry s_table[] = {
    {2, "PlugToolZoom", nullptr, 0x8, &PlugObject<1>::create, &nameOf1, &iconOf1},
    {7, "AGroup", "PlugGroupEditor", 0, nullptr, nullptr, nullptr},
    {7, "NoSuchClass", "PlugNothing", 0, nullptr, nullptr, nullptr},
    {6, "PlugToolZoom", nullptr, 0x10, nullptr, nullptr, nullptr},
    {6, "NoSuchTool", nullptr, 0x20, nullptr, nullptr, nullptr},
    {1, "PlugStar", "PlugToolZoom", 0x4 | 0x10, &PlugObject<3>::create, nullptr, nullptr},
    {0, nullptr, nullptr, 0, nullptr, nullptr, nullptr},
};
#elif PLUGIN_CASE == 2 // a second default tool, in a sub-folder
static const AStringTable s_strings("PlugB", {{30002, "Arc"}});
static APlugInClassEntry s_table[] = {
    {2, "PlugToolArc", nullptr, 0x8, &PlugObject<2>::create, &nameOf2, nullptr},
    {4, "PlugImport", nullptr, 0x20, &PlugObject<4>::create, nullptr, nullptr},
    {0, nullptr, nullptr, 0, nullptr, nullptr, nullptr},
};
#elif PLUGIN_CASE == 3 // flags only: registers nothing
static APlugInClassEntry s_table[] = {
    {3, nullptr, nullptr, 0x1, nullptr, nullptr, nullptr},
    {0, nullptr, nullptr, 0, nullptr, nullptr, nullptr},
};
#elif PLUGIN_CASE == 4 // may be unloaded while none of its classes is in use
static APlugInClassEntry s_table[] = {
    {3, nullptr, nullptr, 0x1, nullptr, nullptr, nullptr},
    {1, "PlugUnloadable", "NoEditTool", 0x80, &PlugObject<5>::create, nullptr, nullptr},
    {0, nullptr, nullptr, 0, nullptr, nullptr, nullptr},
};
#endif

#if PLUGIN_CASE >= 1 && PLUGIN_CASE <= 4
extern "C" __attribute__((visibility("default"))) APlugInClassEntry* APlugInExportGetList()
{
    return s_table;
}
#elif PLUGIN_CASE == 5 // a null table
extern "C" __attribute__((visibility("default"))) APlugInClassEntry* APlugInExportGetList()
{
    return nullptr;
}
#endif
// PLUGIN_CASE 6: no entry at all.
