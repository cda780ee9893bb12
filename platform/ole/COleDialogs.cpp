/*
 * Puts two choosers before the user and turns the answers into embedded items. Each works in two
 * steps: DoModal asks and records the choice in members, then CreateItem calls the matching
 * creation method of the client item. The insert dialog records a class id or a path, the paste
 * dialog an index into its entries, so formats have to be added before DoModal runs. A cancelled
 * DoModal leaves the earlier record unchanged.
 */
#include "ole/COleDialogs.h"

#include "linux/AUserAgent.h"
#include "ole/OleDataFormats.h"
#include "ole/OleServers.h"
#include "ui/AMessageBox.h"

COleInsertDialog::COleInsertDialog(DWORD flags, CWnd*) : m_flags(flags) {}

int COleInsertDialog::DoModal()
{
    const std::vector<AOleServerInfo> servers = AfxOleListServers();
    std::vector<std::string> choices;
    for (const AOleServerInfo& server : servers)
        choices.push_back(server.userType.empty() ? server.progId : server.userType);
    choices.push_back("Create from file...");
    // The file entry comes after the servers, so its index equals servers.size(): with three
    // servers, 0 to 2 pick a server and 3 asks for a file.
    const int preset = (m_flags & IOF_SELECTCREATEFROMFILE) ? int(servers.size()) : 0;
    const int chosen = AUserAgent::current().choose("Insert Object", choices, preset);
    if (chosen < 0 || chosen > int(servers.size()))
        return IDCANCEL;
    if (chosen < int(servers.size())) {
        m_selection = createNewItem;
        m_clsid = servers[std::size_t(chosen)].clsid;
        return IDOK;
    }
    const auto path = AUserAgent::current().askText("Insert Object: file", "");
    if (!path || path->empty())
        return IDCANCEL;
    m_selection = insertFromFile;
    m_clsid = CLSID_NULL;
    m_path = *path;
    return IDOK;
}

BOOL COleInsertDialog::CreateItem(COleClientItem* item) const
{
    if (!item)
        return FALSE;
    if (m_selection == createNewItem)
        return item->CreateNewItem(m_clsid);
    return item->CreateFromFile(m_path.c_str(), m_clsid);
}

// A caller's data object is only pointed to, so it must outlive the dialog.
COlePasteSpecialDialog::COlePasteSpecialDialog(DWORD flags, COleDataObject* data, CWnd*)
    : m_flags(flags), m_data(data ? data : &m_own)
{
    if (!data)
        m_own.AttachClipboard();
}

void COlePasteSpecialDialog::AddFormat(CLIPFORMAT format, DWORD, const std::string& name, BOOL, BOOL)
{
    m_entries.push_back({format, name});
}

void COlePasteSpecialDialog::AddStandardFormats(BOOL)
{
    AddFormat(AfxOleEmbedSourceFormat(), TYMED_HGLOBAL,
              "Object\nInserts the contents of the Clipboard as an object.");
    AddFormat(CLIPFORMAT(CF_METAFILEPICT), TYMED_HGLOBAL,
              "Picture (Metafile)\nInserts the contents of the Clipboard as a picture.");
    AddFormat(CLIPFORMAT(CF_DIB), TYMED_HGLOBAL,
              "Device Independent Bitmap\nInserts the contents of the Clipboard as a bitmap.");
}

int COlePasteSpecialDialog::DoModal()
{
    std::vector<std::string> names;
    std::vector<int> indexes;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (!m_data->IsDataAvailable(m_entries[i].format))
            continue;
        const std::string& name = m_entries[i].name;
        // A name without a line break is shown whole, because find then gives npos.
        names.push_back(name.substr(0, name.find('\n')));
        // Skipped entries make a row differ from its entry index. If only entries 0 and 2 are
        // available, indexes is {0, 2}, and choosing row 1 selects entry 2.
        indexes.push_back(int(i));
    }
    if (names.empty())
        return IDCANCEL;
    const int chosen = AUserAgent::current().choose("Paste Special", names, 0);
    if (chosen < 0 || chosen >= int(names.size()))
        return IDCANCEL;
    m_selected = indexes[std::size_t(chosen)];
    return IDOK;
}

CLIPFORMAT COlePasteSpecialDialog::GetSelectedFormat() const
{
    return m_selected >= 0 ? m_entries[std::size_t(m_selected)].format : CLIPFORMAT(0);
}

BOOL COlePasteSpecialDialog::CreateItem(COleClientItem* item)
{
    if (!item || m_selected < 0)
        return FALSE;
    const CLIPFORMAT format = GetSelectedFormat();
    if (format == AfxOleEmbedSourceFormat() || format == AfxOleEmbeddedObjectFormat())
        return item->CreateFromData(m_data);
    return item->CreateStaticFromData(m_data);
}
