// Data objects over the clipboard: a data source collects global memory by format and puts it on
// the clipboard; a data object reads what the clipboard offers.
#pragma once

#include "ui/clipboard/WinClipboard.h"

#include <string>
#include <utility>
#include <vector>

inline constexpr DWORD DVASPECT_CONTENT = 1;
inline constexpr DWORD TYMED_HGLOBAL = 1;

struct DVTARGETDEVICE;
struct FORMATETC {
    CLIPFORMAT cfFormat;
    DVTARGETDEVICE* ptd;
    DWORD dwAspect;
    LONG lindex;
    DWORD tymed;
};
using LPFORMATETC = FORMATETC*;

class COleDropSource;

class COleDataSource
{
  public:
    COleDataSource() = default;
    virtual ~COleDataSource();
    COleDataSource(const COleDataSource&) = delete;
    COleDataSource& operator=(const COleDataSource&) = delete;

    // Keeps `data` (owned from now on) for `format`, replacing earlier data of that format.
    void CacheGlobalData(CLIPFORMAT format, HGLOBAL data, LPFORMATETC formatEtc = nullptr);
    // Frees everything cached.
    void Empty();
    // Puts every cached format on the clipboard (rendered at once) in the order cached. The
    // clipboard takes the data source: it is deleted here, so it must have been made with new.
    void SetClipboard();
    // Runs the modal drag loop with the cached formats (ui/dragdrop/DragDrop.h) and returns the
    // effect of the drop (DROPEFFECT_NONE when cancelled or refused). `startRect` (screen
    // coordinates): the drag starts only once the pointer leaves it. Without `source` a default
    // drop source is used.
    DWORD DoDragDrop(DWORD allowed = 7, LPCRECT startRect = nullptr, COleDropSource* source = nullptr);
    // The cached formats rendered to bytes, in the order cached.
    std::vector<std::pair<CLIPFORMAT, std::vector<BYTE>>> renderedFormats() const;

  private:
    std::vector<std::pair<CLIPFORMAT, HGLOBAL>> m_cache;
};

class COleDataObject
{
  public:
    COleDataObject() = default;
    ~COleDataObject();
    COleDataObject(const COleDataObject&) = delete;
    COleDataObject& operator=(const COleDataObject&) = delete;

    // Takes what the clipboard holds now (one consistent set); FALSE when it cannot be read.
    BOOL AttachClipboard();
    // Takes the formats of a drag (copies of their bytes). `fromOtherProcess`: the bytes came
    // from another process and are plain data (no address in them may be used).
    void attachFormats(std::vector<std::pair<CLIPFORMAT, std::vector<BYTE>>> formats, bool fromOtherProcess);
    bool isFromOtherProcess() const { return m_foreign; }
    // Forgets the attached data.
    void Release();
    BOOL IsDataAvailable(CLIPFORMAT format, LPFORMATETC formatEtc = nullptr) const;
    // A new block with the data of `format` (the caller frees it); null when there is none.
    HGLOBAL GetGlobalData(CLIPFORMAT format, LPFORMATETC formatEtc = nullptr) const;
    // Walks the offered formats in the order set.
    void BeginEnumFormats();
    BOOL GetNextFormat(LPFORMATETC formatEtc);

  private:
    bool m_attached = false;
    bool m_foreign = false;
    std::vector<std::pair<CLIPFORMAT, std::vector<BYTE>>> m_data;
    std::size_t m_next = 0;
};
