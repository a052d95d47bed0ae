// Drag and drop of the renderer: a separate part of PaintManager's implementation.
#include <veneer/PaintManager.h>

#include <veneer/Handles.h>
#include <veneer/MControl.h>
#include <veneer/MRender.h>

#include "ImageLimits.h"

#include <windows.h>
#include <ole2.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Veneer {

namespace {

using UniqueEnhMetaFile = UniqueResource<HENHMETAFILE, DeleteEnhMetaFile>;
using UniqueGlobal = UniqueResource<HGLOBAL, GlobalFree>;
// A GlobalLock that succeeded, undone at scope end.
using GlobalLockHold = UniqueResource<HGLOBAL, GlobalUnlock>;

// Each format asks for the whole content (lindex -1) with no target device, the fields SameFormat
// compares against a request.
FORMATETC Format(CLIPFORMAT format, DWORD tymed) {
    return {format, nullptr, DVASPECT_CONTENT, -1, tymed};
}

// The formats a window accepts, in the order they are preferred.
const std::array<FORMATETC, 4> kDropFormats = {
    Format(CF_BITMAP, TYMED_GDI), Format(CF_DIB, TYMED_HGLOBAL), Format(CF_HDROP, TYMED_HGLOBAL),
    Format(CF_ENHMETAFILE, TYMED_ENHMF)};

// The formats our own drag offers.
const std::array<FORMATETC, 2> kDragFormats = {Format(CF_BITMAP, TYMED_GDI),
                                               Format(CF_ENHMETAFILE, TYMED_ENHMF)};

// A null handle or a failed query gives 0 by 0, which every caller here treats as failure.
CSize BitmapSize(HBITMAP bitmap) {
    BITMAP info{};
    if (!bitmap || GetObjectW(bitmap, sizeof(info), &info) != sizeof(info))
        return CSize(0, 0);
    return CSize(info.bmWidth, info.bmHeight);
}

// A 32-bit DIB section of the given size filled with one colour, drawn on through dc.
UniqueBitmap FilledBitmap(HDC dc, CSize size, COLORREF colour) {
    // The fill happens while the bitmap is selected into dc. The returned bitmap is null if
    // creation fails.
    UniqueBitmap bitmap(MRender::CreateARGB32Bitmap(dc, size.cx, size.cy, nullptr));
    if (!bitmap)
        return {};
    const SelectedObject selected(dc, bitmap.Get());
    HDC target = dc;
    MRender::FillSolidRect(target, 0, 0, size.cx, size.cy, colour);
    return bitmap;
}

// A 32-bit DIB section holding the pixels of any bitmap, or null.
UniqueBitmap CopyBitmap(HBITMAP source) {
    // Empty or oversized sources are refused before anything is allocated, so the later
    // CreateARGB32Bitmap never sees a size outside the image limits.
    const CSize size = BitmapSize(source);
    if (size.cx <= 0 || size.cy <= 0 ||
        !FitsImageLimits(static_cast<ULONGLONG>(size.cx), static_cast<ULONGLONG>(size.cy)))
        return {};
    // Two DCs are needed because a bitmap can be selected into only one DC at a time; the copy is
    // 32-bit whatever the source's depth.
    const UniqueDC from(CreateCompatibleDC(nullptr));
    const UniqueDC to(CreateCompatibleDC(nullptr));
    if (!from || !to)
        return {};
    UniqueBitmap copy(MRender::CreateARGB32Bitmap(to.Get(), size.cx, size.cy, nullptr));
    if (!copy)
        return {};
    const SelectedObject selectedFrom(from.Get(), source);
    const SelectedObject selectedTo(to.Get(), copy.Get());
    if (!::BitBlt(to.Get(), 0, 0, size.cx, size.cy, from.Get(), 0, 0, SRCCOPY))
        return {};
    return copy;
}

// An enhanced metafile that draws the bitmap at the origin in its own size.
UniqueEnhMetaFile MetafileOf(HBITMAP bitmap) {
    // Records one BitBlt of the bitmap into a metafile with no reference DC and no frame, so GDI
    // works out the frame from what is drawn.
    const CSize size = BitmapSize(bitmap);
    const UniqueDC source(CreateCompatibleDC(nullptr));
    if (size.cx <= 0 || size.cy <= 0 || !source)
        return {};
    const SelectedObject selected(source.Get(), bitmap);
    const HDC recorder = CreateEnhMetaFileW(nullptr, nullptr, nullptr, nullptr);
    if (!recorder)
        return {};
    ::BitBlt(recorder, 0, 0, size.cx, size.cy, source.Get(), 0, 0, SRCCOPY);
    // Closing the recorder both ends recording and yields the metafile handle; a null result
    // leaves the wrapper empty.
    return UniqueEnhMetaFile(CloseEnhMetaFile(recorder));
}

// A copy of a global memory block, or null.
HGLOBAL CopyGlobal(HGLOBAL source) {
    // An empty block or a failed lock of the source gives null before anything is allocated.
    const SIZE_T size = source ? GlobalSize(source) : 0;
    const void* from = size ? GlobalLock(source) : nullptr;
    if (!from)
        return nullptr;
    // Unlocks the source on every return path from here on.
    const GlobalLockHold fromHold(source);
    UniqueGlobal copy(GlobalAlloc(GMEM_MOVEABLE, size));
    void* to = copy ? GlobalLock(copy.Get()) : nullptr;
    // On this failure the wrapper frees the new block.
    if (!to)
        return nullptr;
    std::memcpy(to, from, size);
    // The copy is unlocked before ownership passes to the caller, who then owns the returned
    // block.
    GlobalUnlock(copy.Get());
    return copy.Release();
}

// tymed is compared as a bit set, so a request for TYMED_HGLOBAL|TYMED_ISTREAM matches a format
// offered on TYMED_HGLOBAL; ptd is not compared.
bool SameFormat(const FORMATETC& a, const FORMATETC& b) {
    return a.cfFormat == b.cfFormat && (a.tymed & b.tymed) != 0 && a.dwAspect == b.dwAspect &&
           a.lindex == b.lindex;
}

// Reference counting and QueryInterface of a COM object of one interface that
// lives on the heap until its last reference goes.
template <class Interface, const IID& kInterfaceId> class HeapComObject : public Interface {
public:
    // Only IUnknown and the one interface are answered, both with the same pointer.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == kInterfaceId) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Interlocked, so references may be taken and dropped from any thread.
    ULONG STDMETHODCALLTYPE AddRef() override {
        return static_cast<ULONG>(InterlockedIncrement(&m_refs));
    }
    // The count is read from the local copy, never from the object, since delete may already have
    // run.
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&m_refs);
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }

protected:
    // Protected so that only Release can destroy the object.
    virtual ~HeapComObject() = default;

private:
    // Starts at 1: the creator holds the first reference, so a new object is put into a ComPtr
    // without an extra AddRef, as StartOleDrag does.
    LONG m_refs = 1;
};

// The data of our own drag: the picture as a bitmap and as an enhanced
// metafile, each handed out as a fresh copy that the receiver releases. It
// also keeps the global-memory formats that a drag-image helper stores on it.
class DragData final : public HeapComObject<IDataObject, IID_IDataObject> {
public:
    // Takes ownership of both handles; GetData never gives them out, only copies of them.
    DragData(UniqueBitmap bitmap, UniqueEnhMetaFile metafile)
        : m_bitmap(std::move(bitmap)), m_metafile(std::move(metafile)) {}

    // The medium is cleared first so that a failure leaves no stale handle. pUnkForRelease stays
    // null, so the receiver frees each copy itself.
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (!format || !medium)
            return E_INVALIDARG;
        *medium = {};
        if (SameFormat(*format, kDragFormats[0])) {
            medium->tymed = TYMED_GDI;
            medium->hBitmap = CopyBitmap(m_bitmap.Get()).Release();
            return medium->hBitmap ? S_OK : E_OUTOFMEMORY;
        }
        if (SameFormat(*format, kDragFormats[1])) {
            medium->tymed = TYMED_ENHMF;
            medium->hEnhMetaFile = CopyEnhMetaFileW(m_metafile.Get(), nullptr);
            return medium->hEnhMetaFile ? S_OK : E_OUTOFMEMORY;
        }
        // Formats set through SetData are served only after the two fixed ones, from their own
        // blocks.
        for (const Stored& stored : m_stored) {
            if (SameFormat(*format, stored.format)) {
                medium->tymed = TYMED_HGLOBAL;
                medium->hGlobal = CopyGlobal(stored.data.Get());
                return medium->hGlobal ? S_OK : E_OUTOFMEMORY;
            }
        }
        return DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    // Uses the same matching as GetData, so a format reported here is one GetData serves.
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
        if (!format)
            return E_INVALIDARG;
        for (const FORMATETC& offered : kDragFormats) {
            if (SameFormat(*format, offered))
                return S_OK;
        }
        for (const Stored& stored : m_stored) {
            if (SameFormat(*format, stored.format))
                return S_OK;
        }
        return DV_E_FORMATETC;
    }
    // out->ptd is cleared before the not-implemented result so the caller never reads a leftover
    // device pointer.
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
        if (out)
            out->ptd = nullptr;
        return E_NOTIMPL;
    }
    // Only global memory with no target device is kept; every other medium is refused.
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override {
        if (!format || !medium)
            return E_INVALIDARG;
        if (format->tymed != TYMED_HGLOBAL || medium->tymed != TYMED_HGLOBAL || !medium->hGlobal ||
            format->ptd)
            return E_NOTIMPL;
        // With release set the block itself is taken over; otherwise the caller keeps it and a
        // copy is stored.
        UniqueGlobal data(release ? medium->hGlobal : CopyGlobal(medium->hGlobal));
        if (!data)
            return E_OUTOFMEMORY;
        // Taken over: what the caller handed us is ours to free now.
        if (release && medium->pUnkForRelease)
            medium->pUnkForRelease->Release();
        // A second SetData of an already stored format replaces the old block, which the wrapper
        // then frees, so each format is stored once.
        for (Stored& stored : m_stored) {
            if (SameFormat(*format, stored.format)) {
                stored.data = std::move(data);
                return S_OK;
            }
        }
        m_stored.push_back({*format, std::move(data)});
        return S_OK;
    }
    // Only the get direction is listed: the fixed formats first, then the stored ones in the order
    // they were first set.
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) override {
        if (!formats)
            return E_INVALIDARG;
        *formats = nullptr;
        if (direction != DATADIR_GET)
            return E_NOTIMPL;
        std::vector<FORMATETC> offered(kDragFormats.begin(), kDragFormats.end());
        for (const Stored& stored : m_stored)
            offered.push_back(stored.format);
        return SHCreateStdEnumFmtEtc(static_cast<UINT>(offered.size()), offered.data(), formats);
    }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }

private:
    // One format set by a caller, with the global block this object now owns.
    struct Stored {
        FORMATETC format;
        UniqueGlobal data;
    };

    // Private, so only Release can destroy it.
    ~DragData() = default;

    UniqueBitmap m_bitmap;
    UniqueEnhMetaFile m_metafile;
    std::vector<Stored> m_stored;
};

// Ends the drag with a drop when the left button goes up, and cancels it on Escape.
class DragSource final : public HeapComObject<IDropSource, IID_IDropSource> {
public:
    // Escape wins over the button state; while the left button is held the drag goes on, and
    // releasing it drops.
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD keys) override {
        if (escape)
            return DRAGDROP_S_CANCEL;
        return keys & MK_LBUTTON ? S_OK : DRAGDROP_S_DROP;
    }
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

private:
    ~DragSource() = default;
};

// Shows the picture under the cursor during the drag, centred on it, where
// the system offers a drag-image helper; without one the drag goes on bare.
void AttachDragImage(IDataObject* data, HBITMAP bitmap) {
    // No helper means no drag image; the drag still runs.
    ComPtr<IDragSourceHelper> helper;
    if (FAILED(CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IDragSourceHelper, helper.VoidOut())))
        return;
    // The helper gets its own copy, so the caller's bitmap is never handed over.
    UniqueBitmap image = CopyBitmap(bitmap);
    if (!image)
        return;
    const CSize size = BitmapSize(image.Get());
    SHDRAGIMAGE drag{};
    drag.sizeDragImage = size;
    // The cursor sits at the image centre: a 200 by 100 image gets offset (100, 50).
    drag.ptOffset = {size.cx / 2, size.cy / 2};
    drag.hbmpDragImage = image.Get();
    // Pixels of the window colour are treated as the colour key of the drag image.
    drag.crColorKey = GetSysColor(COLOR_WINDOW);
    // The helper owns the image once it has accepted it.
    if (SUCCEEDED(helper->InitializeFromBitmap(&drag, data)))
        image.Release();
}

// A packed DIB that lies wholly inside its block as a bitmap, or null.
UniqueBitmap BitmapFromDib(HGLOBAL block) {
    // Every read below stays inside GlobalSize of the block, so a short or lying block is refused
    // instead of overread.
    const SIZE_T size = block ? GlobalSize(block) : 0;
    if (size < sizeof(BITMAPINFOHEADER))
        return {};
    const auto* bytes = static_cast<const BYTE*>(GlobalLock(block));
    if (!bytes)
        return {};
    const GlobalLockHold hold(block);
    BITMAPINFOHEADER header;
    // Copied out, not cast, since the block start gives no alignment promise for the header.
    std::memcpy(&header, bytes, sizeof(header));
    // A header claiming to be smaller than BITMAPINFOHEADER or larger than the whole block is
    // refused.
    if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biSize > size || header.biPlanes != 1)
        return {};
    // A non-positive width becomes 0. A negative height marks a top-down DIB, and its size is
    // taken by unsigned negation, which cannot overflow even for the smallest LONG.
    const ULONGLONG width = header.biWidth > 0 ? static_cast<ULONGLONG>(header.biWidth) : 0;
    const ULONGLONG height =
        header.biHeight < 0 ? 0 - static_cast<ULONGLONG>(header.biHeight) : header.biHeight;
    if (!FitsImageLimits(width, height))
        return {};
    const ULONGLONG depth = header.biBitCount;
    // Bit-field masks are accepted only with 16 or 32 bits per pixel; any other compression is
    // refused.
    const bool masked = header.biCompression == BI_BITFIELDS && (depth == 16 || depth == 32);
    if (header.biCompression != BI_RGB && !masked)
        return {};
    if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32)
        return {};
    // At 8 bits or fewer a count of 0 means a full table: 8 bits gives 256 entries. Above 8 bits
    // the optional table may hold at most 256 entries.
    ULONGLONG colours = header.biClrUsed;
    if (depth <= 8) {
        const ULONGLONG most = 1ull << depth;
        if (colours == 0)
            colours = most;
        if (colours > most)
            return {};
    } else if (colours > 256) {
        return {};
    }
    // A plain header is followed by its three colour masks; larger ones hold them.
    const ULONGLONG masks = masked && header.biSize == sizeof(BITMAPINFOHEADER) ? 12 : 0;
    // Rows are padded to 4 bytes: 3 pixels at 24 bits give (72 + 31) / 32 * 4 = 12 bytes.
    const ULONGLONG stride = (width * depth + 31) / 32 * 4;
    // Pixels follow the header, the masks and the colour table: an 8-bit DIB with a 40-byte header
    // and 256 colours starts its pixels at 40 + 1024 = 1064.
    const ULONGLONG offset = header.biSize + masks + colours * sizeof(RGBQUAD);
    // The whole pixel array must fit in the block before CreateDIBitmap reads it.
    if (offset + stride * height > size)
        return {};
    // The result is a device bitmap compatible with the screen, built from the checked pixels.
    const WindowDC screen(nullptr);
    return UniqueBitmap(CreateDIBitmap(screen.Get(), &header, CBM_INIT, bytes + offset,
                                       reinterpret_cast<const BITMAPINFO*>(bytes), DIB_RGB_COLORS));
}

// The first path of a file list, read within its block only.
std::wstring FirstDroppedFile(HGLOBAL block) {
    // The names must start after the header and inside the block.
    const SIZE_T size = block ? GlobalSize(block) : 0;
    if (size < sizeof(DROPFILES))
        return {};
    const auto* bytes = static_cast<const BYTE*>(GlobalLock(block));
    if (!bytes)
        return {};
    const GlobalLockHold hold(block);
    DROPFILES header;
    std::memcpy(&header, bytes, sizeof(header));
    if (header.pFiles < sizeof(DROPFILES) || header.pFiles >= size)
        return {};
    const BYTE* names = bytes + header.pFiles;
    const SIZE_T room = size - header.pFiles;
    // Wide names are read two bytes at a time up to the first null. With 7 bytes of room only
    // offsets 0, 2 and 4 are read, and a name with no null inside the block gives an empty string.
    if (header.fWide) {
        std::wstring path;
        for (SIZE_T i = 0; i + 1 < room; i += 2) {
            wchar_t c;
            std::memcpy(&c, names + i, sizeof(c));
            if (c == L'\0')
                return path;
            path.push_back(c);
        }
        return {};
    }
    // The search for the null is bounded by the block, and an empty first name gives an empty
    // string.
    const auto* text = reinterpret_cast<const char*>(names);
    const void* end = std::memchr(text, '\0', room);
    if (!end || end == text)
        return {};
    const int length = static_cast<int>(static_cast<const char*>(end) - text);
    std::wstring path(static_cast<std::size_t>(length), L'\0');
    // A conversion that does not yield exactly one wide character per byte counts as failure.
    if (MultiByteToWideChar(CP_ACP, 0, text, length, path.data(), length) != length)
        return {};
    return path;
}

// Only raster images are taken; a file that loads as a metafile is refused. GetHBITMAP fills
// transparent areas with transparent black.
UniqueBitmap BitmapFromFile(const std::wstring& path) {
    if (path.empty())
        return {};
    const std::unique_ptr<Gdiplus::Image> image(MRender::LoadImageFromFile(path.c_str()));
    if (!image || image->GetType() != Gdiplus::ImageTypeBitmap)
        return {};
    HBITMAP bitmap = nullptr;
    if (static_cast<Gdiplus::Bitmap*>(image.get())
            ->GetHBITMAP(Gdiplus::Color(0, 0, 0, 0), &bitmap) != Gdiplus::Ok)
        return {};
    return UniqueBitmap(bitmap);
}

// The metafile played into a bitmap of its bounds, on the window colour.
UniqueBitmap BitmapFromMetafile(HENHMETAFILE metafile) {
    // A metafile whose header cannot be read whole is refused.
    ENHMETAHEADER header{};
    if (!metafile || GetEnhMetaFileHeader(metafile, sizeof(header), &header) != sizeof(header))
        return {};
    // The bounds are inclusive, hence +1: bounds 0 to 99 give 100 pixels. The arithmetic is done
    // in 64 bits so extreme bounds cannot overflow.
    const LONGLONG width =
        static_cast<LONGLONG>(header.rclBounds.right) - header.rclBounds.left + 1;
    const LONGLONG height =
        static_cast<LONGLONG>(header.rclBounds.bottom) - header.rclBounds.top + 1;
    if (width <= 0 || height <= 0 ||
        !FitsImageLimits(static_cast<ULONGLONG>(width), static_cast<ULONGLONG>(height)))
        return {};
    const CSize size(static_cast<LONG>(width), static_cast<LONG>(height));
    const UniqueDC dc(CreateCompatibleDC(nullptr));
    if (!dc)
        return {};
    // Prefilled with the window colour, which shows wherever the metafile draws nothing.
    UniqueBitmap bitmap = FilledBitmap(dc.Get(), size, GetSysColor(COLOR_WINDOW));
    if (!bitmap)
        return {};
    const SelectedObject selected(dc.Get(), bitmap.Get());
    // The picture's own origin lands on the bitmap's.
    const RECT frame = {0, 0, size.cx, size.cy};
    if (!PlayEnhMetaFile(dc.Get(), metafile, &frame))
        return {};
    return bitmap;
}

// Whatever picture the medium holds, as a bitmap of our own; the medium is
// checked against the format before anything in it is touched.
UniqueBitmap BitmapFromMedium(const FORMATETC& format, const STGMEDIUM& medium) {
    // Each case checks the medium type before reading that member of its union. The caller's
    // medium is only read, never adopted, so the caller still releases it.
    switch (format.cfFormat) {
    case CF_DIB:
        return medium.tymed == TYMED_HGLOBAL ? BitmapFromDib(medium.hGlobal) : UniqueBitmap();
    case CF_BITMAP:
        return medium.tymed == TYMED_GDI && GetObjectType(medium.hBitmap) == OBJ_BITMAP
                   ? CopyBitmap(medium.hBitmap)
                   : UniqueBitmap();
    case CF_HDROP:
        return medium.tymed == TYMED_HGLOBAL ? BitmapFromFile(FirstDroppedFile(medium.hGlobal))
                                             : UniqueBitmap();
    case CF_ENHMETAFILE:
        return medium.tymed == TYMED_ENHMF ? BitmapFromMetafile(medium.hEnhMetaFile)
                                           : UniqueBitmap();
    default:
        return {};
    }
}

} // namespace

// Returns 0 unless the window exists and Register succeeds; after that the accepted formats are
// set in kDropFormats' order of preference.
int PaintManager::InitDragDrop() {
    if (!m_hwnd || !IsWindow(m_hwnd) || !Register(m_hwnd))
        return 0;
    SetTargetWnd(m_hwnd);
    m_formats.assign(kDropFormats.begin(), kDropFormats.end());
    return 1;
}

// Without a format or a live window nothing happens and the drop reports failure.
bool PaintManager::OnDrop(FORMATETC* format, STGMEDIUM& medium, DWORD*) {
    if (!format || !m_hwnd || !IsWindow(m_hwnd))
        return false;
    // The drop ends whatever press began it, here as for the drag source.
    POINT cursor{};
    // Converted to client coordinates and cut to 16 bits each, the same packing mouse messages
    // use, so negative coordinates stay as two's complement.
    GetCursorPos(&cursor);
    ScreenToClient(m_hwnd, &cursor);
    SendMessageW(WM_LBUTTONUP, 0,
                 MAKELPARAM(static_cast<WORD>(cursor.x), static_cast<WORD>(cursor.y)));
    // An unreadable or unsupported medium fails the drop, but the button-up has already been sent.
    UniqueBitmap bitmap = BitmapFromMedium(*format, medium);
    if (!bitmap)
        return false;
    // Released into the message, because after STM_SETIMAGE the window owns the new bitmap.
    const LPARAM image = reinterpret_cast<LPARAM>(bitmap.Release());
    // The window keeps the new picture and hands back the one it had.
    const UniqueBitmap previous(
        reinterpret_cast<HBITMAP>(SendMessageW(STM_SETIMAGE, IMAGE_BITMAP, image)));
    // previous frees the replaced bitmap when it goes out of scope, and a null previous one is
    // fine.
    return true;
}

// Same result as GenerateBitmap; the caller owns the returned bitmap.
HBITMAP PaintManager::GetDropBitmap(MControl* control, const CRect& rect, COLORREF background) {
    return GenerateBitmap(control, rect, background);
}

// Draws the control on a canvas the size of the client area, then cuts rect out of it. rect is in
// client coordinates: (10, 20, 110, 70) gives a 100 by 50 bitmap copied from canvas point (10,
// 20).
HBITMAP PaintManager::GenerateBitmap(MControl* control, const CRect& rect, COLORREF background) {
    CRect client;
    GetClientRect(client);
    const CSize cut(rect.Width(), rect.Height());
    if (!control || client.IsRectEmpty() || cut.cx <= 0 || cut.cy <= 0 ||
        !FitsImageLimits(static_cast<ULONGLONG>(cut.cx), static_cast<ULONGLONG>(cut.cy)))
        return nullptr;
    const UniqueDC canvasDC(CreateCompatibleDC(nullptr));
    const UniqueDC cutDC(CreateCompatibleDC(nullptr));
    if (!canvasDC || !cutDC)
        return nullptr;
    const UniqueBitmap canvas =
        FilledBitmap(canvasDC.Get(), CSize(client.Width(), client.Height()), background);
    UniqueBitmap result = FilledBitmap(cutDC.Get(), cut, background);
    // Both surfaces start as the background colour, so parts the control leaves undrawn show it.
    if (!canvas || !result)
        return nullptr;
    {
        const SelectedObject selectedCanvas(canvasDC.Get(), canvas.Get());
        const SelectedObject selectedResult(cutDC.Get(), result.Get());
        HDC drawn = canvasDC.Get();
        control->Draw(drawn, client);
        ::BitBlt(cutDC.Get(), 0, 0, cut.cx, cut.cy, canvasDC.Get(), rect.left, rect.top, SRCCOPY);
    }
    return result.Release();
}

// Confines the cursor to the window for the drag and gives up capture so the OLE drag loop gets
// the mouse.
void PaintManager::StartOleDrag() {
    if (!m_hwnd || !IsWindow(m_hwnd)) {
        m_drag_pending = 0;
        return;
    }
    CRect window;
    GetWindowRect(window);
    ClipCursor(&window);
    ReleaseCapture();
    // If either picture fails there is no drag, but the press state and the cursor clip are still
    // reset below.
    UniqueBitmap picture = CopyBitmap(m_drag_bitmap.Get());
    UniqueEnhMetaFile metafile = MetafileOf(picture.Get());
    if (picture && metafile) {
        ComPtr<IDataObject> data;
        *data.Out() = new DragData(std::move(picture), std::move(metafile));
        ComPtr<IDropSource> source;
        *source.Out() = new DragSource;
        // Uses the live bitmap; AttachDragImage makes its own copy.
        AttachDragImage(data.Get(), m_drag_bitmap.Get());
        DWORD effect = DROPEFFECT_NONE;
        // Blocks until the drop or cancel; the effect is not used. data is freed only when its
        // last reference, possibly the receiver's, is released.
        DoDragDrop(data.Get(), source.Get(), DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect);
    }
    // The button went up inside the drag loop: the press is over.
    m_drag_pending = 0;
    m_lbutton_down = 0;
    ClipCursor(nullptr);
}

} // namespace Veneer
