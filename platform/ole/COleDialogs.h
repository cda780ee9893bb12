// The insert-object and paste-special dialogs. They ask the user agent (linux/AUserAgent.h): the
// insert dialog lists the insertable servers and "Create from file...", which asks for the file's
// path; the paste-special dialog lists the formats it was given that the data offers.
#pragma once

#include "ole/COleDocument.h"

#include <string>
#include <vector>

inline constexpr DWORD IOF_SELECTCREATENEW = 0x4;
inline constexpr DWORD IOF_SELECTCREATEFROMFILE = 0x8;
inline constexpr DWORD PSF_SELECTPASTE = 0x2;
inline constexpr DWORD PSF_SELECTPASTELINK = 0x4;

class COleInsertDialog
{
  public:
    enum Selection { createNewItem = 0, insertFromFile = 1 };

    explicit COleInsertDialog(DWORD flags = IOF_SELECTCREATENEW, CWnd* parent = nullptr);
    // IDOK with a choice made, IDCANCEL otherwise.
    int DoModal();
    UINT GetSelectionType() const { return m_selection; }
    CLSID GetClassID() const { return m_clsid; }
    const std::string& GetPathName() const { return m_path; }
    // Makes the item as chosen: a new object of the server, or the file embedded (its server or
    // the file-package server).
    BOOL CreateItem(COleClientItem* item) const;

  private:
    DWORD m_flags;
    UINT m_selection = createNewItem;
    CLSID m_clsid{};
    std::string m_path;
};

class COlePasteSpecialDialog
{
  public:
    // Reads the clipboard when no data is given.
    explicit COlePasteSpecialDialog(DWORD flags = PSF_SELECTPASTE, COleDataObject* data = nullptr,
                                    CWnd* parent = nullptr);
    // An entry: the name is "<name>\n<help>" (the part before the line break is shown).
    void AddFormat(CLIPFORMAT format, DWORD tymed, const std::string& name, BOOL enableIcon = FALSE,
                   BOOL link = FALSE);
    // The embedded object ("Embed Source"), picture and bitmap presentations.
    void AddStandardFormats(BOOL enableLink = TRUE);
    // IDOK with an entry chosen among those the data offers, IDCANCEL otherwise.
    int DoModal();
    // The index (in the order added) of the chosen entry, -1 before a choice.
    int GetSelection() const { return m_selected; }
    CLIPFORMAT GetSelectedFormat() const;
    COleDataObject& GetDataObject() { return *m_data; }
    // An embedded object or a static picture of the chosen format.
    BOOL CreateItem(COleClientItem* item);

  private:
    struct Entry {
        CLIPFORMAT format;
        std::string name;
    };
    DWORD m_flags;
    COleDataObject m_own;
    COleDataObject* m_data;
    std::vector<Entry> m_entries;
    int m_selected = -1;
};
