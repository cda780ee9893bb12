/*
 * Embeds a file as its name and raw bytes and shows it as a small document icon. An object starts
 * empty, from a file on disk or from a stored stream; InitFromFile and Load leave the name and
 * bytes alone until all their checks have passed. Save writes the same layout that Load reads, and
 * Draw needs just the name.
 */
#include "ole/OlePackage.h"

#include "gdi/CDC.h"
#include "gdi/CGdiObject.h"
#include "vxutil/AComPtr.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const char* const kPackageStream = "\001Ole10Native";
constexpr uint32_t kMaxName = 1024;
} // namespace

COleServerObject* AfxOleCreatePackage(const CLSID& clsid)
{
    return clsid == CLSID_VxPackage ? new COlePackage : nullptr;
}

BOOL COlePackage::InitNew(IStorage*)
{
    m_name.clear();
    m_bytes.clear();
    return TRUE;
}

BOOL COlePackage::InitFromFile(LPCSTR path, IStorage*)
{
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and O_NOFOLLOW fails when the
    // last path component is a symbolic link. Type and size are then checked on the open
    // descriptor, so they belong to the very file that is read.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return FALSE;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= kOlePackageMaxSize;
    std::vector<uint8_t> bytes;
    if (ok) {
        bytes.resize(std::size_t(st.st_size));
        std::size_t done = 0;
        while (ok && done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            // Zero means the file has become shorter since fstat, and counts as a failure like a
            // read error.
            if (n <= 0)
                ok = false;
            else
                done += std::size_t(n);
        }
    }
    ::close(fd);
    if (!ok)
        return FALSE;
    std::string name(path);
    if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos)
        name = name.substr(slash + 1);
    if (name.size() > kMaxName)
        name.resize(kMaxName);
    m_name = name;
    m_bytes = std::move(bytes);
    return TRUE;
}

BOOL COlePackage::Load(IStorage* storage)
{
    AComPtr<IStream> stream;
    if (!storage || FAILED(storage->OpenStream(kPackageStream, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                                               stream.put())))
        return FALSE;
    STATSTG stat;
    // The flag 1 asks Stat to leave out the stream's name, which would otherwise have to be freed
    // here. Eight bytes is the smallest stream: two lengths, no name, no contents.
    if (FAILED(stream->Stat(&stat, 1)) || stat.cbSize < 8 || stat.cbSize > kOlePackageMaxSize + kMaxName + 8)
        return FALSE;
    std::vector<uint8_t> all(std::size_t(stat.cbSize));
    ULONG read = 0;
    if (FAILED(stream->Read(all.data(), ULONG(all.size()), &read)) || read != all.size())
        return FALSE;
    uint32_t nameLength = 0, length = 0;
    std::memcpy(&nameLength, all.data(), 4);
    if (nameLength > kMaxName || 8 + uint64_t(nameLength) > all.size())
        return FALSE;
    std::memcpy(&length, all.data() + 4 + nameLength, 4);
    // The parts must fill the stream exactly, added in 64 bits so that a large length cannot wrap.
    // A 5-byte name and 3 bytes of contents make 16, with the second length at 9 and the contents
    // at 13.
    if (8 + uint64_t(nameLength) + length != all.size())
        return FALSE;
    m_name.assign(reinterpret_cast<const char*>(all.data() + 4), nameLength);
    m_bytes.assign(all.begin() + 8 + nameLength, all.end());
    return TRUE;
}

BOOL COlePackage::Save(IStorage* storage)
{
    if (!storage)
        return FALSE;
    std::vector<uint8_t> all(8 + m_name.size() + m_bytes.size());
    const uint32_t nameLength = uint32_t(m_name.size()), length = uint32_t(m_bytes.size());
    std::memcpy(all.data(), &nameLength, 4);
    std::memcpy(all.data() + 4, m_name.data(), m_name.size());
    std::memcpy(all.data() + 4 + m_name.size(), &length, 4);
    if (!m_bytes.empty())
        std::memcpy(all.data() + 8 + m_name.size(), m_bytes.data(), m_bytes.size());
    // The first save finds no stream to remove, so the result is not looked at.
    storage->DestroyElement(kPackageStream);
    AComPtr<IStream> stream;
    if (FAILED(storage->CreateStream(kPackageStream, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                     0, stream.put())))
        return FALSE;
    ULONG written = 0;
    return SUCCEEDED(stream->Write(all.data(), ULONG(all.size()), &written)) && written == all.size();
}

BOOL COlePackage::GetExtent(SIZE* himetric)
{
    // An icon with a line of text below it: 1 × 0.75 inch.
    himetric->cx = 2540;
    himetric->cy = 1905;
    return TRUE;
}

void COlePackage::Draw(CDC* dc, const ARect& rect)
{
    const int w = rect.Width(), h = rect.Height();
    if (w <= 0 || h <= 0)
        return;
    // A sheet with a folded corner in the upper two thirds, the name below.
    const int side = std::max(1, std::min(w / 2, h * 2 / 3 - 2));
    // In a 96 by 72 rectangle at the origin side is min(48, 46) = 46, so the sheet is 34 wide,
    // from x 31 to 65 and y 1 to 47, and the name starts at y 48.
    const int left = rect.left + (w - side * 3 / 4) / 2, top = rect.top + 1;
    const int right = left + side * 3 / 4, bottom = top + side, fold = std::max(1, side / 4);
    CPen pen(PS_SOLID, 1, RGB(0, 0, 0));
    CBrush sheet(RGB(255, 255, 255));
    CPen* oldPen = dc->SelectObject(&pen);
    CBrush* oldBrush = dc->SelectObject(&sheet);
    const APoint outline[] = {
        {left, top}, {right - fold, top}, {right, top + fold}, {right, bottom}, {left, bottom}};
    dc->Polygon(outline, 5);
    const APoint corner[] = {{right - fold, top}, {right - fold, top + fold}, {right, top + fold}};
    dc->Polyline(corner, 3);
    ARect text(rect.left, bottom + 1, rect.right, rect.bottom);
    dc->SetBkMode(TRANSPARENT);
    dc->DrawText(m_name.c_str(), int(m_name.size()), &text, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
    // The pen and the brush are destroyed on return, so the context must let go of them first.
    dc->SelectObject(oldPen);
    dc->SelectObject(oldBrush);
}
