/*
 * Tests the drag-and-drop side of PaintManager: registering the window as an OLE drop target,
 * which formats and media it accepts, how each dropped medium becomes the host's picture, refusing
 * malformed media, cutting drop bitmaps from a control's drawing, GDI use over many drops, and a
 * full drag with real mouse input. Helper functions build media, and OneFormatData hands them to
 * the manager through IDataObject calls. DropHost records every picture the manager sends with
 * STM_SETIMAGE and every button release. Global environments start GDI+ and OLE before any test,
 * and the fixture makes a topmost host and calls InitDragDrop before each test body.
 */
#include <veneer/CRect.h>
#include <veneer/Handles.h>
#include <veneer/PaintManager.h>
#include "support/GdiGauge.h"
#include "support/GdiplusEnvironment.h"
#include "support/ManagerHost.h"
#include "support/MouseInput.h"
#include "support/RecordingControl.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <ole2.h>
#include <shlobj.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using support::RecordingControl;
using Veneer::CPoint;
using Veneer::CRect;
using Veneer::CSize;
using Veneer::UniqueBitmap;
using Veneer::UniqueDC;
using Veneer::UniqueGdiObject;

using namespace std::chrono_literals;

namespace {

// OLE on the test thread, as the program initialises it before it makes windows.
class OleEnvironment : public ::testing::Environment {
public:
    // RegisterDragDrop needs OLE initialised on the calling thread, so this must succeed before
    // any fixture makes its window.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr))); }
    void TearDown() override { OleUninitialize(); }
};

[[maybe_unused]] ::testing::Environment* const g_gdiplus = support::StartGdiplusForAllTests();
// Registering at static initialisation hands the environment to gtest, which owns it, sets
// environments up in the order they were added and tears them down in reverse.
[[maybe_unused]] ::testing::Environment* const g_ole =
    ::testing::AddGlobalTestEnvironment(new OleEnvironment);

using UniqueGlobal = Veneer::UniqueResource<HGLOBAL, GlobalFree>;
using UniqueEnhMetaFile = Veneer::UniqueResource<HENHMETAFILE, DeleteEnhMetaFile>;

// A host that keeps the picture a drop hands it, as a static picture window
// does: STM_SETIMAGE answers the previous picture, which the caller then owns.
class DropHost : public support::ManagerHost {
public:
    // Each bitmap sent is recorded and adopted as the current picture, and the one it replaces is
    // returned without being freed. The manager is then responsible for deleting it, which the
    // picture test checks with GetObjectType.
    LRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == STM_SETIMAGE && wParam == IMAGE_BITMAP) {
            images.push_back(reinterpret_cast<HBITMAP>(lParam));
            // Release comes before Reset so that Reset does not free the bitmap about to be
            // returned.
            const HBITMAP previous = current.Release();
            current.Reset(reinterpret_cast<HBITMAP>(lParam));
            return reinterpret_cast<LRESULT>(previous);
        }
        // lParam holds the client coordinates of the release, which the picture test compares with
        // the cursor position.
        if (message == WM_LBUTTONUP)
            releases.push_back(lParam);
        return ManagerHost::OnWindowMessage(message, wParam, lParam);
    }

    // Owns only the latest picture; it is freed with the host.
    UniqueBitmap current;
    // Raw handles, not owned: once a later picture replaces one, the manager deletes it, so only
    // the last entry is still a live bitmap.
    std::vector<HBITMAP> images;
    std::vector<LPARAM> releases;
};

// The pixels of a bitmap, read back top-down as 0x00RRGGBB colours.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<DWORD> pixels;

    COLORREF At(int x, int y) const {
        // Rows are top-down and packed, one DWORD per pixel; there is no bounds check, so x and y
        // must lie inside width and height.
        const DWORD bgr = pixels[static_cast<std::size_t>(y * width + x)];
        // Swaps to COLORREF order: a stored 0x00C80A1E becomes RGB(0xC8, 0x0A, 0x1E).
        return RGB((bgr >> 16) & 0xFF, (bgr >> 8) & 0xFF, bgr & 0xFF);
    }
};

Picture Read(HBITMAP bitmap) {
    Picture picture;
    BITMAP info{};
    // A null or invalid handle gives an empty picture of size 0 by 0.
    if (!bitmap || GetObjectW(bitmap, sizeof(info), &info) != sizeof(info))
        return picture;
    picture.width = info.bmWidth;
    picture.height = info.bmHeight;
    picture.pixels.resize(static_cast<std::size_t>(info.bmWidth * info.bmHeight));
    BITMAPINFO format{};
    // A negative height asks GetDIBits for top-down rows, and 32-bit BI_RGB rows need no padding,
    // so the copy fits the vector exactly.
    format.bmiHeader = {
        sizeof(BITMAPINFOHEADER), info.bmWidth, -info.bmHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    const Veneer::WindowDC screen(nullptr);
    // If fewer than every row is copied, the whole picture is reset to empty rather than left
    // partly filled.
    if (GetDIBits(screen.Get(), bitmap, 0, static_cast<UINT>(info.bmHeight), picture.pixels.data(),
                  &format, DIB_RGB_COLORS) != info.bmHeight)
        picture = {};
    return picture;
}

// A packed bottom-up DIB of one colour; topDown flips the row order.
std::vector<BYTE> SolidDib(int width, int height, COLORREF colour, WORD depth = 32,
                           bool topDown = false) {
    // Rows round up to a multiple of 4 bytes: a width of 9 at 24 bits gives (216 + 31) / 32 * 4 =
    // 28 bytes, 27 of them used.
    const int stride = (width * depth + 31) / 32 * 4;
    // No colour table is written, so only 24- and 32-bit depths give a well-formed DIB.
    std::vector<BYTE> dib(sizeof(BITMAPINFOHEADER) + static_cast<std::size_t>(stride * height));
    const BITMAPINFOHEADER header = {sizeof(BITMAPINFOHEADER),
                                     width,
                                     topDown ? -height : height,
                                     1,
                                     depth,
                                     BI_RGB,
                                     0,
                                     0,
                                     0,
                                     0,
                                     0};
    std::memcpy(dib.data(), &header, sizeof(header));
    // Bytes go in blue, green, red order; at 24 bits only the first three are copied, so the 0xFF
    // is dropped.
    const BYTE pixel[4] = {GetBValue(colour), GetGValue(colour), GetRValue(colour), 0xFF};
    for (int y = 0; y < height; ++y) {
        BYTE* row = dib.data() + sizeof(header) + static_cast<std::size_t>(y * stride);
        for (int x = 0; x < width; ++x)
            std::memcpy(row + x * depth / 8, pixel, depth / 8u);
    }
    return dib;
}

HGLOBAL GlobalOf(const void* bytes, std::size_t size) {
    // On any failure the function returns nullptr and UniqueGlobal frees the block. On success
    // ownership passes to the caller, and from there to whoever receives the medium.
    UniqueGlobal block(GlobalAlloc(GMEM_MOVEABLE, size));
    void* to = block ? GlobalLock(block.Get()) : nullptr;
    if (!to)
        return nullptr;
    std::memcpy(to, bytes, size);
    GlobalUnlock(block.Get());
    return block.Release();
}

STGMEDIUM Global(HGLOBAL block) {
    // pUnkForRelease stays null, so the receiver of the medium frees the block with
    // ReleaseStgMedium.
    STGMEDIUM medium{};
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = block;
    return medium;
}

STGMEDIUM DibMedium(const std::vector<BYTE>& dib) {
    return Global(GlobalOf(dib.data(), dib.size()));
}

// A DIB whose header was changed after it was made.
STGMEDIUM BrokenDib(std::function<void(BITMAPINFOHEADER&)> change, std::size_t keep = 0) {
    // An 8 by 8 DIB at 32 bits is a 40-byte header plus 8 rows of 32 bytes, 296 bytes in all.
    std::vector<BYTE> dib = SolidDib(8, 8, RGB(1, 2, 3));
    BITMAPINFOHEADER header;
    std::memcpy(&header, dib.data(), sizeof(header));
    change(header);
    std::memcpy(dib.data(), &header, sizeof(header));
    // A nonzero keep truncates the block: keep = 20 leaves less than the 40-byte header.
    return Global(GlobalOf(dib.data(), keep ? keep : dib.size()));
}

STGMEDIUM BitmapMedium(int width, int height, COLORREF colour) {
    const std::vector<BYTE> dib = SolidDib(width, height, colour);
    const Veneer::WindowDC screen(nullptr);
    STGMEDIUM medium{};
    medium.tymed = TYMED_GDI;
    // Converts the DIB to a screen-compatible bitmap; if CreateDIBitmap fails, the medium carries
    // a null handle.
    medium.hBitmap =
        CreateDIBitmap(screen.Get(), reinterpret_cast<const BITMAPINFOHEADER*>(dib.data()),
                       CBM_INIT, dib.data() + sizeof(BITMAPINFOHEADER),
                       reinterpret_cast<const BITMAPINFO*>(dib.data()), DIB_RGB_COLORS);
    return medium;
}

STGMEDIUM MetafileMedium(int width, int height, COLORREF colour) {
    STGMEDIUM medium{};
    medium.tymed = TYMED_ENHMF;
    // With a null reference DC the screen is the reference, and a null frame lets GDI compute the
    // bounds from what is drawn.
    const HDC recorder = CreateEnhMetaFileW(nullptr, nullptr, nullptr, nullptr);
    const RECT area = {0, 0, width, height};
    const Veneer::UniqueBrush brush(CreateSolidBrush(colour));
    FillRect(recorder, &area, brush.Get());
    // The brush is freed when the function returns, after the fill has been recorded into the
    // metafile.
    medium.hEnhMetaFile = CloseEnhMetaFile(recorder);
    return medium;
}

// A file list naming paths, in wide or narrow characters, with its list at offset.
STGMEDIUM FileListMedium(const std::wstring& path, DWORD offset = sizeof(DROPFILES)) {
    // The +2 characters stay zero in the vector: one ends the path and one ends the list.
    std::vector<BYTE> block(sizeof(DROPFILES) + (path.size() + 2) * sizeof(wchar_t));
    DROPFILES header{};
    // pFiles is where the receiver looks for the list; the default points just past the header,
    // while 1 << 20 points far beyond a block this size.
    header.pFiles = offset;
    header.fWide = TRUE;
    std::memcpy(block.data(), &header, sizeof(header));
    std::memcpy(block.data() + sizeof(header), path.c_str(), path.size() * sizeof(wchar_t));
    return Global(GlobalOf(block.data(), block.size()));
}

// A .bmp file of one colour in the test's temporary folder.
std::wstring BitmapFile(int width, int height, COLORREF colour) {
    const std::vector<BYTE> dib = SolidDib(width, height, colour, 24);
    // Every call writes the same name, so each call overwrites the last file; the test that uses
    // it removes the file at its end.
    const auto path = std::filesystem::temp_directory_path() / L"veneer_dragdrop_test.bmp";
    BITMAPFILEHEADER header{};
    header.bfType = 0x4D42;
    // Pixels start right after the two headers because there is no colour table.
    header.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    header.bfSize = static_cast<DWORD>(sizeof(header) + dib.size());
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(&header), sizeof(header));
    file.write(reinterpret_cast<const char*>(dib.data()), static_cast<std::streamsize>(dib.size()));
    return path.wstring();
}

// Data that offers exactly one format and makes a fresh medium of it on each request.
class OneFormatData : public IDataObject {
public:
    // Built without make, it can only answer format queries, which is all the acceptance test asks
    // of it.
    OneFormatData(CLIPFORMAT format, DWORD tymed, std::function<STGMEDIUM()> make = {})
        : m_format(format), m_tymed(tymed), m_make(std::move(make)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_IDataObject) {
            *object = static_cast<IDataObject*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on the test's stack.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
        // GetData checks the request with the same rules as QueryGetData. Each successful call
        // hands over a freshly made medium, which the caller must free.
        if (QueryGetData(format) != S_OK)
            return DV_E_FORMATETC;
        *medium = m_make();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
        // A request passes only with the exact format, at least one shared medium bit, content
        // aspect and lindex -1, so a CF_BITMAP request on TYMED_HGLOBAL is refused.
        return format->cfFormat == m_format && (format->tymed & m_tymed) != 0 &&
                       format->dwAspect == DVASPECT_CONTENT && format->lindex == -1
                   ? S_OK
                   : DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }

private:
    CLIPFORMAT m_format;
    DWORD m_tymed;
    std::function<STGMEDIUM()> m_make;
};

// Effects most cases offer as the source; the target picks one of them.
constexpr DWORD kCopyOrMove = DROPEFFECT_COPY | DROPEFFECT_MOVE;

class DragDropTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Real input must reach this window: it stays on top, away from where
        // tests running at the same time put theirs.
        ASSERT_NE(host.CreateHost(CRect(1200, 500, 1520, 740), true, WS_EX_TOPMOST), nullptr);
        // InitDragDrop returns 1 once the window is registered as a drop target.
        ASSERT_EQ(manager.InitDragDrop(), 1);
    }

    // Drops data as OLE would: over the window, then let go; the effect the target answered.
    DWORD DropOnce(IDataObject& data) {
        const POINTL point = {10, 10};
        DWORD effect = kCopyOrMove;
        EXPECT_EQ(manager.DragEnter(&data, MK_LBUTTON, point, &effect), S_OK);
        // DragEnter overwrites effect with its answer, so Drop must be offered the same allowed
        // set again. A key state of 0 at the drop means the button has been released.
        effect = kCopyOrMove;
        EXPECT_EQ(manager.Drop(&data, 0, point, &effect), S_OK);
        return effect;
    }

    DropHost host;
    Veneer::PaintManager& manager = host.manager;
};

TEST_F(DragDropTest, InitDragDropRegistersTheWindowOnceUntilRevoked) {
    const HWND window = host.GetSafeHwnd();
    // Our own registration already holds: no second target for the window.
    Veneer::CIDropTarget second;
    // RegisterDragDrop is refused because the manager already holds the registration, and a second
    // InitDragDrop still reports success.
    EXPECT_EQ(RegisterDragDrop(window, &second), DRAGDROP_E_ALREADYREGISTERED);
    EXPECT_EQ(manager.InitDragDrop(), 1);

    // OLE holds references while the window is registered; revoking gives
    // every one back, leaving the count the object was made with.
    EXPECT_GT(manager.AddRef(), 2u);
    manager.Release();
    manager.Revoke();
    // NOTREGISTERED shows that Revoke already removed the registration.
    EXPECT_EQ(RevokeDragDrop(window), DRAGDROP_E_NOTREGISTERED);
    // A count of 2 after AddRef means only the object's starting reference remains.
    EXPECT_EQ(manager.AddRef(), 2u);
    manager.Release();

    // Without a window there is nothing to register.
    Veneer::PaintManager unbound;
    // A manager without a window has nothing to register, so InitDragDrop returns 0.
    EXPECT_EQ(unbound.InitDragDrop(), 0);
}

TEST_F(DragDropTest, AcceptsExactlyTheFourFormatsOnTheirMedia) {
    struct Case {
        const char* name;
        CLIPFORMAT format;
        DWORD tymed;
        DWORD allowed;
        DWORD effect;
    };
    // Accepted: GDI bitmaps, HGLOBAL DIBs and file lists, and enhanced metafiles. Copy is
    // preferred when the source allows it, move is used when only move is allowed, and link is
    // never chosen. The same formats on other media are refused.
    const Case cases[] = {
        {"bitmap", CF_BITMAP, TYMED_GDI, kCopyOrMove, DROPEFFECT_COPY},
        {"dib", CF_DIB, TYMED_HGLOBAL, kCopyOrMove, DROPEFFECT_COPY},
        {"files", CF_HDROP, TYMED_HGLOBAL, kCopyOrMove, DROPEFFECT_COPY},
        {"metafile", CF_ENHMETAFILE, TYMED_ENHMF, kCopyOrMove, DROPEFFECT_COPY},
        {"move only", CF_DIB, TYMED_HGLOBAL, DROPEFFECT_MOVE, DROPEFFECT_MOVE},
        {"link only", CF_DIB, TYMED_HGLOBAL, DROPEFFECT_LINK, DROPEFFECT_NONE},
        {"text", CF_UNICODETEXT, TYMED_HGLOBAL, kCopyOrMove, DROPEFFECT_NONE},
        {"bitmap in memory", CF_BITMAP, TYMED_HGLOBAL, kCopyOrMove, DROPEFFECT_NONE},
        {"dib in a stream", CF_DIB, TYMED_ISTREAM, kCopyOrMove, DROPEFFECT_NONE},
        {"old metafile", CF_METAFILEPICT, TYMED_MFPICT, kCopyOrMove, DROPEFFECT_NONE},
    };
    // No GetData happens here; the decision rests on format queries alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OneFormatData data(c.format, c.tymed);
        DWORD effect = c.allowed;
        EXPECT_EQ(manager.DragEnter(&data, MK_LBUTTON, {5, 5}, &effect), S_OK);
        EXPECT_EQ(effect, c.effect);
        effect = c.allowed;
        // DragOver gets no data object, so its answer must come from what DragEnter decided.
        EXPECT_EQ(manager.DragOver(MK_LBUTTON, {6, 6}, &effect), S_OK);
        EXPECT_EQ(effect, c.effect);
        // DragLeave ends each case so the next DragEnter starts fresh.
        EXPECT_EQ(manager.DragLeave(), S_OK);
    }
}

TEST_F(DragDropTest, EachDroppedFormatBecomesTheWindowsPicture) {
    struct Case {
        const char* name;
        CLIPFORMAT format;
        DWORD tymed;
        std::function<STGMEDIUM()> make;
        int width;
        int height;
        COLORREF colour;
    };
    // Written once; the file case's lambda captures it by reference.
    const std::wstring file = BitmapFile(21, 13, RGB(40, 90, 200));
    const Case cases[] = {
        {"dib", CF_DIB, TYMED_HGLOBAL, [] { return DibMedium(SolidDib(30, 20, RGB(200, 10, 30))); },
         30, 20, RGB(200, 10, 30)},
        {"top-down dib", CF_DIB, TYMED_HGLOBAL,
         [] { return DibMedium(SolidDib(9, 31, RGB(7, 150, 9), 24, true)); }, 9, 31,
         RGB(7, 150, 9)},
        {"bitmap", CF_BITMAP, TYMED_GDI, [] { return BitmapMedium(17, 11, RGB(10, 220, 120)); }, 17,
         11, RGB(10, 220, 120)},
        {"file", CF_HDROP, TYMED_HGLOBAL, [&] { return FileListMedium(file); }, 21, 13,
         RGB(40, 90, 200)},
        {"metafile", CF_ENHMETAFILE, TYMED_ENHMF,
         [] { return MetafileMedium(25, 15, RGB(250, 200, 5)); }, 25, 15, RGB(250, 200, 5)},
    };
    POINT cursor{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OneFormatData data(c.format, c.tymed, c.make);
        const std::size_t before = host.images.size();
        const HBITMAP previous = host.current.Get();
        // The release the drop sends is expected at the cursor, converted to client coordinates.
        ASSERT_TRUE(GetCursorPos(&cursor));
        ScreenToClient(host.GetSafeHwnd(), &cursor);

        // Each drop must send exactly one new picture.
        EXPECT_EQ(DropOnce(data), static_cast<DWORD>(DROPEFFECT_COPY));
        ASSERT_EQ(host.images.size(), before + 1);
        const Picture picture = Read(host.images.back());
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
        // When Read fails the size checks above already report it, and At must not index an empty
        // vector.
        if (!picture.pixels.empty()) {
            EXPECT_EQ(picture.At(c.width / 2, c.height / 2), c.colour);
        }
        // The picture it replaced was handed back and deleted.
        if (previous) {
            // GetObjectType returns 0 for a handle that no longer names an object. The first case
            // has no previous picture.
            EXPECT_EQ(GetObjectType(previous), 0u);
        }
        // The drop first ended the press, at the cursor.
        ASSERT_FALSE(host.releases.empty());
        // MAKELPARAM puts x in the low word and y in the high word, as WM_LBUTTONUP carries them.
        EXPECT_EQ(host.releases.back(), MAKELPARAM(cursor.x, cursor.y));
    }
    std::filesystem::remove(file);
}

TEST_F(DragDropTest, MalformedMediaAreRefused) {
    struct Case {
        const char* name;
        CLIPFORMAT format;
        DWORD tymed;
        std::function<STGMEDIUM()> make;
    };
    // The formats all match their requests, so each refusal must come from checking the medium
    // itself. For example, a height of 9000 needs 288,000 bytes of pixels in a 296-byte block.
    const Case cases[] = {
        {"header larger than the block", CF_DIB, TYMED_HGLOBAL,
         [] {
             return BrokenDib([](BITMAPINFOHEADER& h) { h.biSize = 4096; });
         }},
        {"block shorter than the header", CF_DIB, TYMED_HGLOBAL,
         [] {
             return BrokenDib([](BITMAPINFOHEADER&) {}, 20);
         }},
        {"pixels beyond the block", CF_DIB, TYMED_HGLOBAL,
         [] {
             return BrokenDib([](BITMAPINFOHEADER& h) { h.biHeight = 9000; });
         }},
        {"colour table beyond the block", CF_DIB, TYMED_HGLOBAL,
         [] {
             return BrokenDib([](BITMAPINFOHEADER& h) { h.biClrUsed = 100000; });
         }},
        {"negative width", CF_DIB, TYMED_HGLOBAL,
         [] {
             return BrokenDib([](BITMAPINFOHEADER& h) { h.biWidth = -8; });
         }},
        {"odd depth", CF_DIB, TYMED_HGLOBAL,
         [] {
             return BrokenDib([](BITMAPINFOHEADER& h) { h.biBitCount = 7; });
         }},
        {"null block", CF_DIB, TYMED_HGLOBAL,
         [] {
             return Global(nullptr);
         }},
        {"dib on the wrong medium", CF_DIB, TYMED_HGLOBAL,
         [] {
             return BitmapMedium(4, 4, 0);
         }},
        {"null bitmap", CF_BITMAP, TYMED_GDI,
         [] {
             STGMEDIUM medium{};
             medium.tymed = TYMED_GDI;
             return medium;
         }},
        {"file list beyond its block", CF_HDROP, TYMED_HGLOBAL,
         [] {
             return FileListMedium(L"C:\\x.bmp", 1 << 20);
         }},
        {"missing file", CF_HDROP, TYMED_HGLOBAL,
         [] {
             return FileListMedium(L"C:\\no such folder\\none.bmp");
         }},
        {"null metafile", CF_ENHMETAFILE, TYMED_ENHMF,
         [] {
             STGMEDIUM medium{};
             medium.tymed = TYMED_ENHMF;
             return medium;
         }},
    };
    // images must stay empty after every case: no malformed medium may produce a picture.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OneFormatData data(c.format, c.tymed, c.make);
        EXPECT_EQ(DropOnce(data), static_cast<DWORD>(DROPEFFECT_NONE));
        EXPECT_TRUE(host.images.empty());
    }
}

TEST_F(DragDropTest, GetDropBitmapCutsTheControlsDrawing) {
    constexpr COLORREF kControl = RGB(10, 200, 30);
    constexpr COLORREF kBack = RGB(1, 2, 3);
    auto* control = new RecordingControl(&host, 7, CRect(40, 30, 140, 90), kControl);
    manager.AddControl(control);
    struct Case {
        CRect cut;
        CPoint point;
        COLORREF colour;
    };
    // The control covers (40, 30) to (140, 90). Point (5, 5) in the cut at (120, 70) is window
    // point (125, 75), inside the control, while (40, 30) is (160, 100), outside it. The last
    // cut's point, (350, 250), lies beyond the client area.
    const Case cases[] = {
        {CRect(50, 40, 100, 80), {0, 0}, kControl},
        {CRect(50, 40, 100, 80), {49, 39}, kControl},
        {CRect(120, 70, 180, 110), {5, 5}, kControl},
        {CRect(120, 70, 180, 110), {40, 30}, kBack},
        {CRect(0, 0, 40, 30), {20, 15}, kBack},
        // Beyond the client area there is only the background.
        {CRect(300, 200, 360, 260), {50, 50}, kBack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.cut));
        // The result is a cut-sized, 32-bit DIB section, freed at the end of each pass.
        const UniqueBitmap cut(manager.GetDropBitmap(control, c.cut, kBack));
        const Picture picture = Read(cut.Get());
        ASSERT_EQ(picture.width, c.cut.Width());
        ASSERT_EQ(picture.height, c.cut.Height());
        DIBSECTION section{};
        EXPECT_EQ(GetObjectW(cut.Get(), sizeof(section), &section), sizeof(section));
        EXPECT_EQ(section.dsBm.bmBitsPixel, 32);
        EXPECT_EQ(picture.At(c.point.x, c.point.y), c.colour);
    }
    // A null control or an empty rectangle, here 0 wide, gives no bitmap.
    EXPECT_EQ(manager.GetDropBitmap(nullptr, CRect(0, 0, 10, 10), kBack), nullptr);
    EXPECT_EQ(manager.GetDropBitmap(control, CRect(10, 10, 10, 20), kBack), nullptr);
}

TEST_F(DragDropTest, NoGdiObjectIsLostOverManyCutsAndDrops) {
    auto* control = new RecordingControl(&host, 7, CRect(0, 0, 100, 60), RGB(9, 9, 9));
    manager.AddControl(control);
    OneFormatData dib(CF_DIB, TYMED_HGLOBAL, [] { return DibMedium(SolidDib(16, 16, 0)); });
    OneFormatData bitmap(CF_BITMAP, TYMED_GDI, [] { return BitmapMedium(16, 16, 0); });
    OneFormatData metafile(CF_ENHMETAFILE, TYMED_ENHMF, [] { return MetafileMedium(16, 16, 0); });
    // Each cycle makes one cut and three drops; each drop replaces the picture, so old pictures
    // and used media must be freed.
    constexpr int kCycles = 150;
    const long before = support::GdiHighWater();
    for (int i = 0; i < kCycles; ++i) {
        const UniqueBitmap cut(manager.GetDropBitmap(control, CRect(10, 10, 50, 50), 0));
        ASSERT_TRUE(cut);
        ASSERT_EQ(DropOnce(dib), static_cast<DWORD>(DROPEFFECT_COPY));
        ASSERT_EQ(DropOnce(bitmap), static_cast<DWORD>(DROPEFFECT_COPY));
        ASSERT_EQ(DropOnce(metafile), static_cast<DWORD>(DROPEFFECT_COPY));
    }
    // The allowed growth is 150 / 3 = 50 objects, while leaking even one object per cycle would
    // add 150.
    EXPECT_LT(support::GdiHighWater() - before, kCycles / 3);
}

} // namespace

namespace {

// A drag-enabled control that offers a picture of one colour.
class DraggableControl : public RecordingControl {
public:
    DraggableControl(Veneer::MObject* parent, CRect rect, CSize picture, COLORREF colour)
        : RecordingControl(parent, 9, rect, colour), m_picture(picture) {
        // Enables dragging, so a press and move on this control starts an OLE drag.
        SetDragDrop(1);
    }
    HBITMAP GetControlDropBitmap() override {
        // A new GDI bitmap of the picture size, not the control's size, in the control's colour.
        // The caller receives the handle.
        return BitmapMedium(m_picture.cx, m_picture.cy, colour).hBitmap;
    }

private:
    CSize m_picture;
};

using support::PumpUntil;
using support::SendMouse;

} // namespace

// The whole gesture with real input: a press on a drag-enabled control, a
// move, and the release over the same window, which accepts its own drag.
TEST_F(DragDropTest, DraggingAControlsPictureOntoTheWindowDropsIt) {
    constexpr COLORREF kPicture = RGB(120, 30, 200);
    manager.AddControl(
        new DraggableControl(&host, CRect(20, 20, 120, 80), CSize(40, 30), kPicture));
    POINT origin = {0, 0};
    ClientToScreen(host.GetSafeHwnd(), &origin);
    // Converts client coordinates to the screen coordinates SendInput needs.
    const auto at = [&](int x, int y) {
        return POINT{origin.x + x, origin.y + y};
    };
    std::atomic<bool> released = false;
    std::thread user([&] {
        // The press at (51, 50) lands inside the control at (20, 20) to (120, 80); the moves stay
        // over the same window, and 250 ms gaps let each event be handled.
        const std::pair<POINT, DWORD> steps[] = {
            {at(50, 50), 0}, {at(51, 50), 0}, {at(51, 50), MOUSEEVENTF_LEFTDOWN}, {at(60, 58), 0},
            {at(75, 66), 0}, {at(90, 70), 0}, {at(90, 70), MOUSEEVENTF_LEFTUP},
        };
        for (const auto& [point, flags] : steps) {
            SendMouse(point, flags);
            std::this_thread::sleep_for(250ms);
        }
        // Escape ends a drag loop that missed the release, so a failure cannot hang.
        std::this_thread::sleep_for(1s);
        for (const DWORD flags : {DWORD{0}, DWORD{KEYEVENTF_KEYUP}}) {
            INPUT key{};
            key.type = INPUT_KEYBOARD;
            key.ki.wVk = VK_ESCAPE;
            key.ki.dwFlags = flags;
            SendInput(1, &key, sizeof(key));
        }
        released = true;
    });
    // The test thread must keep pumping messages, since both the drag loop and the drop run on it.
    const bool dropped = PumpUntil([&] { return !host.images.empty(); }, 10s);
    // Waits until the input thread has finished sending, so join does not block a thread that is
    // still pumping.
    PumpUntil([&] { return released.load(); }, 10s);
    user.join();
    ASSERT_TRUE(dropped);
    const Picture picture = Read(host.images.back());
    // The drop carries the control's 40 by 30 picture, not its 100 by 60 rectangle.
    EXPECT_EQ(picture.width, 40);
    EXPECT_EQ(picture.height, 30);
    ASSERT_FALSE(picture.pixels.empty());
    EXPECT_EQ(picture.At(20, 15), kPicture);
    // Lifts any cursor confinement so that later tests' input is not limited.
    ClipCursor(nullptr);
}
