#include <veneer/Handles.h>
#include <veneer/MRender.h>

#include "ImageLimits.h"

#include <shellapi.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <optional>
#include <utility>

namespace Veneer {

namespace {

// No image within the limits needs more than 4 bytes a pixel, plus its metadata.
constexpr ULONGLONG kMaxFileBytes = 4 * kMaxImagePixels + 16 * 1024 * 1024;

// GDI+ may decode an image from its stream only when the pixels are first
// needed, and expects the stream to stay open for as long as the image lives.
// So every loaded image holds its stream, and the stream owns the memory block
// with the image's bytes (it was created to free the block on its last release).
// The holder is the first base: bases are destroyed in reverse order, so ~Image
// disposes of the native image before the stream and its block are let go.
// Callers own the result as a plain Gdiplus::Image* and delete it as one.
class StreamHolder {
protected:
    explicit StreamHolder(ComPtr<IStream> stream) noexcept : m_stream(std::move(stream)) {}

    ComPtr<IStream> m_stream;
};

class StreamImage final : private StreamHolder, public Gdiplus::Bitmap {
public:
    explicit StreamImage(ComPtr<IStream> stream)
        : StreamHolder(std::move(stream)), Gdiplus::Bitmap(m_stream.Get()) {}

    // GDI+'s heap, as for every GDI+ object, but reporting a failed allocation
    // as null instead of constructing at null.
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
        return Gdiplus::DllExports::GdipAlloc(size);
    }
    static void operator delete(void* memory) noexcept { Gdiplus::DllExports::GdipFree(memory); }
    static void operator delete(void* memory, const std::nothrow_t&) noexcept {
        Gdiplus::DllExports::GdipFree(memory);
    }
};

UINT Be16(const BYTE* p) {
    return p[0] << 8 | p[1];
}
UINT Be32(const BYTE* p) {
    return static_cast<UINT>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}
UINT Le16(const BYTE* p) {
    return p[0] | p[1] << 8;
}
UINT Le32(const BYTE* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<UINT>(p[3]) << 24;
}

// Exactly count bytes at offset; false past the end.
bool ReadAt(IStream* stream, ULONGLONG offset, void* out, ULONG count) {
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);
    ULONG read = 0;
    return SUCCEEDED(stream->Seek(position, STREAM_SEEK_SET, nullptr)) &&
           SUCCEEDED(stream->Read(out, count, &read)) && read == count;
}

bool Rewind(IStream* stream) {
    return SUCCEEDED(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr));
}

struct Dimensions {
    ULONGLONG width;
    ULONGLONG height;
};

// The size from the header, once every chunk up to IEND is found inside the
// data: a cut file is refused before GDI+ sees it.
std::optional<Dimensions> PngDimensions(IStream* stream, ULONGLONG size) {
    BYTE header[24];
    if (!ReadAt(stream, 0, header, sizeof header) || Be32(header + 8) != 13 ||
        std::memcmp(header + 12, "IHDR", 4) != 0)
        return std::nullopt;
    for (ULONGLONG offset = 8;;) {
        BYTE chunk[8];
        if (!ReadAt(stream, offset, chunk, sizeof chunk))
            return std::nullopt;
        const ULONGLONG end = offset + 12 + Be32(chunk);
        if (end > size)
            return std::nullopt;
        if (std::memcmp(chunk + 4, "IEND", 4) == 0)
            break;
        offset = end;
    }
    return Dimensions{Be32(header + 16), Be32(header + 20)};
}

// The size from the info header; uncompressed rows must all be in the data.
std::optional<Dimensions> BmpDimensions(IStream* stream, ULONGLONG size) {
    BYTE header[14 + 20];
    if (!ReadAt(stream, 0, header, 18))
        return std::nullopt;
    const UINT pixelOffset = Le32(header + 10);
    const UINT infoSize = Le32(header + 14);
    LONGLONG width = 0;
    LONGLONG height = 0;
    UINT bitCount = 0;
    UINT compression = BI_RGB;
    if (infoSize == sizeof(BITMAPCOREHEADER)) {
        if (!ReadAt(stream, 0, header, 14 + 12))
            return std::nullopt;
        width = Le16(header + 18);
        height = Le16(header + 20);
        bitCount = Le16(header + 24);
    } else if (infoSize >= sizeof(BITMAPINFOHEADER)) {
        if (!ReadAt(stream, 0, header, sizeof header))
            return std::nullopt;
        width = static_cast<LONG>(Le32(header + 18));
        // Negative for rows stored top-down.
        height = std::llabs(static_cast<LONG>(Le32(header + 22)));
        bitCount = Le16(header + 28);
        compression = Le32(header + 30);
    } else {
        return std::nullopt;
    }
    if (width <= 0 || !FitsImageLimits(width, height))
        return std::nullopt;
    if (compression == BI_RGB || compression == BI_BITFIELDS) {
        constexpr UINT depths[] = {1, 4, 8, 16, 24, 32};
        if (std::find(std::begin(depths), std::end(depths), bitCount) == std::end(depths))
            return std::nullopt;
        const ULONGLONG stride = (width * bitCount + 31) / 32 * 4;
        if (pixelOffset + stride * height > size)
            return std::nullopt;
    }
    return Dimensions{static_cast<ULONGLONG>(width), static_cast<ULONGLONG>(height)};
}

// The size in the first frame header, found by walking the segments before it.
std::optional<Dimensions> JpegDimensions(IStream* stream, ULONGLONG size) {
    for (ULONGLONG offset = 2; offset + 4 <= size;) {
        BYTE marker[4];
        if (!ReadAt(stream, offset, marker, sizeof marker) || marker[0] != 0xFF)
            return std::nullopt;
        const BYTE kind = marker[1];
        if (kind == 0xFF) { // fill byte
            ++offset;
            continue;
        }
        if (kind == 0x01 || (kind >= 0xD0 && kind <= 0xD8)) { // markers without a length
            offset += 2;
            continue;
        }
        if (kind == 0xD9 || kind == 0xDA) // end of image or scan data before any frame
            return std::nullopt;
        const UINT length = Be16(marker + 2);
        if (length < 2)
            return std::nullopt;
        // C4, C8 and CC share the range of the frame headers but are not ones.
        const bool frame =
            kind >= 0xC0 && kind <= 0xCF && kind != 0xC4 && kind != 0xC8 && kind != 0xCC;
        if (frame) {
            BYTE header[5]; // precision, height, width
            if (!ReadAt(stream, offset + 4, header, sizeof header))
                return std::nullopt;
            return Dimensions{Be16(header + 3), Be16(header + 1)};
        }
        offset += 2 + length;
    }
    return std::nullopt;
}

// Only formats whose size can be read before decoding are accepted.
bool HasAcceptableHeader(IStream* stream, ULONGLONG size) {
    BYTE magic[10];
    if (!ReadAt(stream, 0, magic, sizeof magic))
        return false;
    std::optional<Dimensions> dimensions;
    if (std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0)
        dimensions = PngDimensions(stream, size);
    else if (magic[0] == 'B' && magic[1] == 'M')
        dimensions = BmpDimensions(stream, size);
    else if (std::memcmp(magic, "GIF87a", 6) == 0 || std::memcmp(magic, "GIF89a", 6) == 0)
        dimensions = Dimensions{Le16(magic + 6), Le16(magic + 8)};
    else if (magic[0] == 0xFF && magic[1] == 0xD8)
        dimensions = JpegDimensions(stream, size);
    return dimensions && FitsImageLimits(dimensions->width, dimensions->height);
}

// A stream that owns a copy of the bytes.
ComPtr<IStream> NewStream(ULONGLONG size) {
    ComPtr<IStream> stream;
    ULARGE_INTEGER length;
    length.QuadPart = size;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.Out())) ||
        FAILED(stream->SetSize(length)))
        return {};
    return stream;
}

bool Append(IStream* stream, const void* bytes, ULONG count) {
    ULONG written = 0;
    return SUCCEEDED(stream->Write(bytes, count, &written)) && written == count;
}

ComPtr<IStream> ReadFileIntoStream(const CString& path, ULONGLONG& size) {
    const UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    LARGE_INTEGER length{};
    if (!file || !GetFileSizeEx(file.Get(), &length) || length.QuadPart <= 0 ||
        static_cast<ULONGLONG>(length.QuadPart) > kMaxFileBytes)
        return {};
    size = static_cast<ULONGLONG>(length.QuadPart);
    ComPtr<IStream> stream = NewStream(size);
    constexpr DWORD kChunk = 64 * 1024;
    const std::unique_ptr<BYTE[]> chunk(new (std::nothrow) BYTE[kChunk]);
    if (!stream || !chunk)
        return {};
    for (ULONGLONG done = 0; done < size;) {
        const DWORD wanted = static_cast<DWORD>(std::min<ULONGLONG>(kChunk, size - done));
        DWORD read = 0;
        if (!ReadFile(file.Get(), chunk.get(), wanted, &read, nullptr) || read != wanted ||
            !Append(stream.Get(), chunk.get(), read))
            return {};
        done += read;
    }
    return stream;
}

// The image in the stream, checked from its header first. Reading its last
// pixel makes GDI+ decode it (it may otherwise wait until the image is drawn),
// so that a damaged image is refused here rather than failing later.
Gdiplus::Image* ImageFromStream(ComPtr<IStream> stream, ULONGLONG size) {
    if (!HasAcceptableHeader(stream.Get(), size) || !Rewind(stream.Get()))
        return nullptr;
    std::unique_ptr<StreamImage> image(new (std::nothrow) StreamImage(std::move(stream)));
    if (!image || image->GetLastStatus() != Gdiplus::Ok)
        return nullptr;
    const UINT width = image->GetWidth();
    const UINT height = image->GetHeight();
    Gdiplus::Color last;
    if (!FitsImageLimits(width, height) ||
        image->GetPixel(static_cast<INT>(width - 1), static_cast<INT>(height - 1), &last) !=
            Gdiplus::Ok)
        return nullptr;
    return image.release();
}

// Two opposite borders, scaled down in proportion when together they exceed
// the span, so that no piece between them gets a negative size.
std::pair<int, int> FitBorders(int first, int second, int span) {
    first = std::max(first, 0);
    second = std::max(second, 0);
    span = std::max(span, 0);
    const long long sum = static_cast<long long>(first) + second;
    if (sum <= span)
        return {first, second};
    const int fitted = static_cast<int>(first * static_cast<long long>(span) / sum);
    return {fitted, span - fitted};
}

void FillGradient(HDC dc, const CRect& area, DWORD from, DWORD to, bool vertical) {
    const auto vertex = [](LONG x, LONG y, DWORD argb) {
        const auto channel = [argb](int shift) {
            return static_cast<COLOR16>((argb >> shift & 0xFF) << 8);
        };
        return TRIVERTEX{x, y, channel(16), channel(8), channel(0), 0};
    };
    TRIVERTEX vertices[] = {vertex(area.left, area.top, from), vertex(area.right, area.bottom, to)};
    GRADIENT_RECT mesh{0, 1};
    ::GradientFill(dc, vertices, 2, &mesh, 1,
                   vertical ? GRADIENT_FILL_RECT_V : GRADIENT_FILL_RECT_H);
}

// Opacity of a transparency percentage, clamped to 0..100.
double OpacityOf(int percent) {
    return std::trunc(255.0 * (100 - std::clamp(percent, 0, 100)) / 100);
}

// Blends src onto dst one row (or column) at a time, the constant alpha running
// from the first percentage to the second.
int DrawTransition(HDC dst, HDC src, const CRect& dstRect, const CRect& srcRect, int firstPercent,
                   int lastPercent, bool rows) {
    // An empty rectangle has no line to draw, whichever side is empty.
    if (dstRect.IsRectEmpty())
        return 255;
    const int lines = rows ? dstRect.Height() : dstRect.Width();
    const double first = OpacityOf(firstPercent);
    const double step = (OpacityOf(lastPercent) - first) / lines;
    int alpha = 255;
    for (int i = 0; i < lines; ++i) {
        alpha = static_cast<int>(std::trunc(first + i * step));
        const BLENDFUNCTION blend{AC_SRC_OVER, 0, static_cast<BYTE>(alpha), 0};
        if (rows)
            ::AlphaBlend(dst, dstRect.left, dstRect.top + i, dstRect.Width(), 1, src, srcRect.left,
                         srcRect.top + i, dstRect.Width(), 1, blend);
        else
            ::AlphaBlend(dst, dstRect.left + i, dstRect.top, 1, dstRect.Height(), src,
                         srcRect.left + i, srcRect.top, 1, dstRect.Height(), blend);
    }
    return alpha;
}

// A corner radius between 0 and half the side, so that corner arcs never cross.
float FitRadius(float radius, float side) {
    return std::clamp(radius, 0.0f, std::max(side, 0.0f) / 2);
}

// Top edge, top-right arc, right edge, bottom-right arc, bottom edge,
// bottom-left arc, left edge, top-left arc.
void AddRoundPath(Gdiplus::GraphicsPath& path, float x, float y, float w, float h, float rx,
                  float ry) {
    const float dx = 2 * rx;
    const float dy = 2 * ry;
    const bool arcs = dx > 0 && dy > 0;
    path.AddLine(x + rx, y, x + w - rx, y);
    if (arcs)
        path.AddArc(x + w - dx, y, dx, dy, 270, 90);
    path.AddLine(x + w, y + ry, x + w, y + h - ry);
    if (arcs)
        path.AddArc(x + w - dx, y + h - dy, dx, dy, 0, 90);
    path.AddLine(x + w - rx, y + h, x + rx, y + h);
    if (arcs)
        path.AddArc(x, y + h - dy, dx, dy, 90, 90);
    path.AddLine(x, y + h - ry, x, y + ry);
    if (arcs)
        path.AddArc(x, y, dx, dy, 180, 90);
    path.CloseFigure();
}

// v rounded up: 1 added when it has a fractional part, then truncated.
int RoundUp(double v) {
    const double whole = std::trunc(v);
    return static_cast<int>(whole != v ? whole + 1 : whole);
}

// trunc(v + fractionalAddend) when v has a fractional part, else v + 1.
int LineRounding(double v, double fractionalAddend) {
    return static_cast<int>(std::trunc(v) != v ? std::trunc(v + fractionalAddend) : v + 1);
}

struct TextMeasure {
    Gdiplus::RectF bounds;
    double lineHeight;
};

TextMeasure MeasureText(const Gdiplus::Font& font, const Gdiplus::StringFormat& format, int width,
                        const CString& text) {
    Gdiplus::FontFamily family;
    font.GetFamily(&family);
    Gdiplus::GraphicsPath path;
    path.AddString(text.c_str(), static_cast<INT>(text.GetLength()), &family, font.GetStyle(),
                   font.GetSize(), Gdiplus::RectF(0, 0, static_cast<Gdiplus::REAL>(width), 0),
                   &format);
    TextMeasure measure{{}, font.GetHeight(0.0f)};
    path.GetBounds(&measure.bounds);
    return measure;
}

bool WriteAll(HANDLE file, const void* bytes, DWORD count) {
    DWORD written = 0;
    return WriteFile(file, bytes, count, &written, nullptr) && written == count;
}

} // namespace

HICON MRender::LoadIconFromFile(CString path) {
    // The system may write a program's path into the buffer it is given: it
    // gets a private copy with room for at least MAX_PATH characters.
    const std::size_t length = path.GetLength();
    const std::size_t capacity = std::max<std::size_t>(length + 1, MAX_PATH);
    const std::unique_ptr<wchar_t[]> buffer(new (std::nothrow) wchar_t[capacity]());
    if (!buffer)
        return nullptr;
    std::copy_n(path.c_str(), length, buffer.get());
    WORD index = 0;
    return ExtractAssociatedIconW(nullptr, buffer.get(), &index);
}

Gdiplus::Image* MRender::LoadImageFromFile(CString path) {
    ULONGLONG size = 0;
    ComPtr<IStream> stream = ReadFileIntoStream(path, size);
    return stream ? ImageFromStream(std::move(stream), size) : nullptr;
}

Gdiplus::Image* MRender::LoadImageFromFileEx(CString path, int width, int height) {
    // 0 x 0 asks for the image's own size; any other size must be a sound one.
    const bool ownSize = width == 0 && height == 0;
    if (!ownSize && (width < 0 || height < 0 || !FitsImageLimits(width, height)))
        return nullptr;
    const std::unique_ptr<Gdiplus::Image> image(LoadImageFromFile(path));
    if (!image)
        return nullptr;
    if (ownSize) {
        width = static_cast<int>(image->GetWidth());
        height = static_cast<int>(image->GetHeight());
    }
    return image->GetThumbnailImage(width, height, nullptr, nullptr);
}

Gdiplus::Image* MRender::LoadImageFromIDResource(UINT id, CString type, HINSTANCE module) {
    // Integer names are 16 bits wide; a larger id must not alias a smaller one.
    if (id == 0 || id > 0xFFFF)
        return nullptr;
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type.c_str());
    const DWORD size = found ? SizeofResource(module, found) : 0;
    HGLOBAL loaded = size ? LoadResource(module, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes || size > kMaxFileBytes)
        return nullptr;
    // Resource memory is only mapped: the image decodes from a copy of its own.
    ComPtr<IStream> stream = NewStream(size);
    if (!stream || !Append(stream.Get(), bytes, size))
        return nullptr;
    return ImageFromStream(std::move(stream), size);
}

void MRender::DrawImageFrame(Gdiplus::Graphics& g, Gdiplus::Image* img, const CRect& dest, int srcX,
                             int srcY, int srcW, int srcH, int border) {
    DrawImageFrameMID(g, img, dest, srcX, srcY, srcW, srcH, border, border, border, border);
}

void MRender::DrawImageFrameMID(Gdiplus::Graphics& g, Gdiplus::Image* img, const CRect& dest,
                                int srcX, int srcY, int srcW, int srcH, int left, int top,
                                int right, int bottom) {
    if (!img)
        return;
    const int x = dest.left;
    const int y = dest.top;
    const int w = dest.Width();
    const int h = dest.Height();
    // Borders are fitted separately to the destination and to the source.
    const auto [l, r] = FitBorders(left, right, w);
    const auto [t, b] = FitBorders(top, bottom, h);
    const auto [sl, sr] = FitBorders(left, right, srcW);
    const auto [st, sb] = FitBorders(top, bottom, srcH);
    const int midW = w - l - r;
    const int midH = h - t - b;
    const int srcMidW = srcW - sl - sr;
    const int srcMidH = srcH - st - sb;
    struct Piece {
        Gdiplus::Rect to;
        Gdiplus::Rect from;
    };
    const Piece pieces[] = {
        {{x, y, l, t}, {srcX, srcY, sl, st}},
        {{x, y + t, l, midH}, {srcX, srcY + st, sl, srcMidH}},
        {{x, y + h - b, l, b}, {srcX, srcY + srcH - sb, sl, sb}},
        {{x + l, y, midW, t}, {srcX + sl, srcY, srcMidW, st}},
        {{x + w - r, y, r, t}, {srcX + srcW - sr, srcY, sr, st}},
        {{x + w - r, y + t, r, midH}, {srcX + srcW - sr, srcY + st, sr, srcMidH}},
        {{x + w - r, y + h - b, r, b}, {srcX + srcW - sr, srcY + srcH - sb, sr, sb}},
        {{x + l, y + h - b, midW, b}, {srcX + sl, srcY + srcH - sb, srcMidW, sb}},
        {{x + l, y + t, midW, midH}, {srcX + sl, srcY + st, srcMidW, srcMidH}},
    };
    for (const Piece& piece : pieces) {
        // A piece less than a pixel wide or high, here or in the source, is left out.
        if (piece.to.Width < 1 || piece.to.Height < 1 || piece.from.Width < 1 ||
            piece.from.Height < 1)
            continue;
        g.DrawImage(img, piece.to, piece.from.X, piece.from.Y, piece.from.Width, piece.from.Height,
                    Gdiplus::UnitPixel);
    }
}

HDC MRender::CreateCompatibleDC(HDC dc) {
    return ::CreateCompatibleDC(dc);
}

HBITMAP MRender::CreateCompatibleBitmap(HDC dc, int w, int h) {
    return ::CreateCompatibleBitmap(dc, w, h);
}

HBITMAP MRender::CreateARGB32Bitmap(HDC dc, int w, int h, unsigned char** bits) {
    if (bits)
        *bits = nullptr;
    if (w <= 0 || h <= 0)
        return nullptr;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (bitmap && bits)
        *bits = static_cast<unsigned char*>(pixels);
    return bitmap;
}

BOOL MRender::BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy) {
    return ::BitBlt(dst, x, y, w, h, src, sx, sy, SRCCOPY);
}

BOOL MRender::BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop) {
    return ::BitBlt(dst, x, y, w, h, src, sx, sy, rop);
}

void MRender::FillSolidRect(HDC& dc, const RECT* r, COLORREF c) {
    SetBkColor(dc, c);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, r, nullptr, 0, nullptr);
}

void MRender::FillSolidRect(HDC& dc, int x, int y, int w, int h, COLORREF c) {
    const RECT r{x, y, x + w, y + h};
    FillSolidRect(dc, &r, c);
}

void MRender::DrawColor(HDC dc, const RECT& r, DWORD argb) {
    const CRect area(r);
    if (argb <= 0x00FFFFFF || !dc || area.IsRectEmpty())
        return;
    Gdiplus::Graphics g(dc);
    const Gdiplus::SolidBrush brush{Gdiplus::Color(argb)};
    g.FillRectangle(&brush, static_cast<INT>(area.left), area.top, area.Width(), area.Height());
}

void MRender::DrawTextW(HDC dc, CRect& r, const wchar_t* text, COLORREF colour, HFONT font,
                        UINT format) {
    if (!text)
        return;
    // With DT_MODIFYSTRING the system writes the text as shown (up to four
    // characters longer) back into its buffer: it draws from a copy.
    const std::size_t length = std::wcslen(text);
    const std::unique_ptr<wchar_t[]> copy(new (std::nothrow) wchar_t[length + 5]());
    if (!copy)
        return;
    std::copy_n(text, length, copy.get());
    SetBkMode(dc, TRANSPARENT);
    const COLORREF previous = SetTextColor(dc, colour);
    {
        const SelectedObject selected(dc, font);
        ::DrawTextW(dc, copy.get(), -1, &r, format);
    }
    SetTextColor(dc, previous);
}

// GradientFill and AlphaBlend are linked from msimg32 directly: every system
// this runs on has them. The step count only sized the solid bands of a
// fallback for systems without GradientFill, so it goes unused.
void MRender::DrawGradient(HDC dc, const RECT& r, DWORD argbFrom, DWORD argbTo, bool vertical,
                           int /*steps*/) {
    const CRect area(r);
    const auto opacity = static_cast<BYTE>(((argbFrom >> 24) + (argbTo >> 24)) / 2);
    if (!dc || area.IsRectEmpty() || opacity == 0)
        return;
    if (opacity == 255) {
        FillGradient(dc, area, argbFrom, argbTo, vertical);
        return;
    }
    // Drawn off-screen, then blended onto dc with the constant opacity.
    const int w = area.Width();
    const int h = area.Height();
    const UniqueDC memory(::CreateCompatibleDC(dc));
    const UniqueBitmap surface(CreateARGB32Bitmap(dc, w, h, nullptr));
    if (!memory || !surface)
        return;
    const SelectedObject selected(memory.Get(), surface.Get());
    FillGradient(memory.Get(), CRect(0, 0, w, h), argbFrom, argbTo, vertical);
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, opacity, 0};
    ::AlphaBlend(dc, area.left, area.top, w, h, memory.Get(), 0, 0, w, h, blend);
}

void MRender::DrawRoundRectange(Gdiplus::Graphics& g, float x, float y, float w, float h, float r,
                                Gdiplus::Color fill) {
    const float radius = FitRadius(r, std::min(w, h));
    Gdiplus::GraphicsPath path;
    AddRoundPath(path, x, y, w, h, radius, radius);
    const Gdiplus::SolidBrush brush(fill);
    g.FillPath(&brush, &path);
}

void MRender::DrawRoundRectange(Gdiplus::Graphics& g, float x, float y, float w, float h, float k,
                                Gdiplus::Color pen, float penWidth, bool fill,
                                Gdiplus::Color fillColour) {
    // k divides the sides into corner diameters; no divisor gives square corners.
    float rx = k > 0 ? w / k * 0.5f : 0.0f;
    float ry = k > 0 ? h / k * 0.5f : 0.0f;
    if (std::fabs(rx - ry) > 10.0f)
        rx = ry = std::min(rx, ry);
    Gdiplus::GraphicsPath path;
    AddRoundPath(path, x, y, w, h, FitRadius(rx, w), FitRadius(ry, h));
    if (fill) {
        const Gdiplus::SolidBrush brush(fillColour);
        g.FillPath(&brush, &path);
    }
    const Gdiplus::Pen outline(pen, penWidth);
    g.DrawPath(&outline, &path);
}

void MRender::AddRoundedRectangle(Gdiplus::GraphicsPath& path, float x, float y, float w, float h,
                                  float r) {
    const float d = 2 * FitRadius(r, std::min(w, h));
    if (d <= 0) {
        path.AddRectangle(Gdiplus::RectF(x, y, w, h));
        return;
    }
    path.StartFigure();
    path.AddArc(x, y, d, d, 180, 90);
    path.AddArc(x + w - d, y, d, d, 270, 90);
    path.AddArc(x + w - d, y + h - d, d, d, 0, 90);
    path.AddArc(x, y + h - d, d, d, 90, 90);
    path.CloseFigure();
}

int MRender::DrawVerticalTransition(HDC& dst, HDC& src, const CRect& dstRect, const CRect& srcRect,
                                    int topPercent, int bottomPercent) {
    return DrawTransition(dst, src, dstRect, srcRect, topPercent, bottomPercent, true);
}

int MRender::DrawHorizontalTransition(HDC& dst, HDC& src, const CRect& dstRect,
                                      const CRect& srcRect, int leftPercent, int rightPercent) {
    return DrawTransition(dst, src, dstRect, srcRect, leftPercent, rightPercent, false);
}

void MRender::DrawRightBottomTransition(HDC& dst, HDC& src, CRect r, int size, DWORD /*colour*/) {
    size = std::min({size, static_cast<int>(r.Width()), static_cast<int>(r.Height())});
    if (size <= 0)
        return;
    const int left = r.Width() - size;
    const int top = r.Height() - size;
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column) {
            const double distance = std::hypot(column, row);
            const auto alpha = static_cast<BYTE>(
                std::trunc(255.0 - 255.0 / size * std::min<double>(size, distance)));
            const BLENDFUNCTION blend{AC_SRC_OVER, 0, alpha, 0};
            ::AlphaBlend(dst, left + column, top + row, 1, 1, src, left + column, top + row, 1, 1,
                         blend);
        }
    }
}

Gdiplus::Size MRender::GetTextBounds(const Gdiplus::Font& font, const CString& text) {
    Gdiplus::StringFormat format(Gdiplus::StringFormatFlagsNoWrap |
                                 Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
    format.SetAlignment(Gdiplus::StringAlignmentNear);
    return GetTextBounds(font, format, text);
}

Gdiplus::Size MRender::GetTextBounds(const Gdiplus::Font& font, const Gdiplus::StringFormat& format,
                                     const CString& text) {
    const TextMeasure measure = MeasureText(font, format, 0, text);
    return {RoundUp(measure.bounds.Width), LineRounding(measure.lineHeight, 4)};
}

Gdiplus::Size MRender::GetTextBounds(const Gdiplus::Font& font, const Gdiplus::StringFormat& format,
                                     int width, const CString& text) {
    const TextMeasure measure = MeasureText(font, format, width, text);
    const int line = LineRounding(measure.lineHeight, 2);
    const int laidOut = LineRounding(measure.bounds.Height, 2);
    return {RoundUp(measure.bounds.Width), laidOut > line ? laidOut + 5 : line + 1};
}

CPoint MRender::GetOriginPoint(int areaW, int areaH, int w, int h, UINT hAlign, UINT vAlign) {
    const long long spareW = static_cast<long long>(areaW) - w;
    const long long spareH = static_cast<long long>(areaH) - h;
    const long long x = hAlign == 1 ? spareW / 2 : hAlign == 2 ? spareW : 0;
    const long long y = vAlign == 4 ? spareH / 2 : vAlign == 8 ? spareH : 0;
    return {static_cast<LONG>(x), static_cast<LONG>(y)};
}

CPoint MRender::GetOriginPoint(CRect area, int w, int h, UINT hAlign, UINT vAlign) {
    const CPoint offset = GetOriginPoint(area.Width(), area.Height(), w, h, hAlign, vAlign);
    return {area.left + offset.x, area.top + offset.y + 2};
}

CRect MRender::GetImageRect(int imgW, int imgH, CRect target) {
    const long long tw = target.Width();
    const long long th = target.Height();
    if (tw <= 0 || th <= 0 || imgW <= 0 || imgH <= 0) {
        const CPoint centre(target.left + static_cast<LONG>(std::max(tw, 0ll) / 2),
                            target.top + static_cast<LONG>(std::max(th, 0ll) / 2));
        return {centre.x, centre.y, centre.x, centre.y};
    }
    long long w = imgW;
    long long h = imgH;
    const bool wider = w > tw;
    const bool taller = h > th;
    // Aspect ratios compared as cross products: imgW / imgH > tw / th.
    const bool widthLimited = wider && (!taller || w * th > tw * h);
    if (widthLimited) {
        h = h * tw / w;
        w = tw;
    } else if (taller) {
        w = w * th / h;
        h = th;
    }
    const LONG left = target.left + static_cast<LONG>((tw - w) / 2);
    const LONG top = target.top + static_cast<LONG>((th - h) / 2);
    return {left, top, left + static_cast<LONG>(w), top + static_cast<LONG>(h)};
}

void MRender::RotatePoint(Gdiplus::PointF& p, float degrees, const Gdiplus::PointF& centre) {
    const double a = degrees * 3.1415926 / 180;
    const double dx = p.X - centre.X;
    const double dy = p.Y - centre.Y;
    p.X = static_cast<Gdiplus::REAL>(dx * std::cos(a) - dy * std::sin(a) + centre.X);
    p.Y = static_cast<Gdiplus::REAL>(dy * std::cos(a) + dx * std::sin(a) + centre.Y);
}

int MRender::SaveBitmapToFile(HBITMAP bmp, CString path) {
    // Always 24 bits a pixel, whatever the display's depth: no palette to write.
    constexpr WORD kDepth = 24;
    BITMAP bitmap{};
    if (!bmp || GetObjectW(bmp, sizeof bitmap, &bitmap) != sizeof bitmap || bitmap.bmWidth <= 0 ||
        bitmap.bmHeight <= 0)
        return 0;
    const ULONGLONG stride = (static_cast<ULONGLONG>(kDepth) * bitmap.bmWidth + 31) / 32 * 4;
    const ULONGLONG imageSize = stride * bitmap.bmHeight;
    constexpr DWORD kHeaders = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    if (imageSize > MAXDWORD - kHeaders)
        return 0;

    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = bitmap.bmWidth;
    info.biHeight = bitmap.bmHeight;
    info.biPlanes = 1;
    info.biBitCount = kDepth;
    info.biCompression = BI_RGB;
    const std::unique_ptr<BYTE[]> pixels(new (std::nothrow) BYTE[imageSize]);
    BITMAPINFO request{};
    request.bmiHeader = info;
    const UniqueDC dc(::CreateCompatibleDC(nullptr));
    if (!pixels || !dc ||
        GetDIBits(dc.Get(), bmp, 0, bitmap.bmHeight, pixels.get(), &request, DIB_RGB_COLORS) !=
            bitmap.bmHeight)
        return 0;

    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42; // "BM"
    file.bfSize = static_cast<DWORD>(imageSize) + kHeaders;
    file.bfOffBits = kHeaders;
    UniqueHandle out(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!out)
        return 0;
    if (!WriteAll(out.Get(), &file, sizeof file) || !WriteAll(out.Get(), &info, sizeof info) ||
        !WriteAll(out.Get(), pixels.get(), static_cast<DWORD>(imageSize))) {
        // No partial file is left behind.
        out.Reset();
        DeleteFileW(path.c_str());
        return 0;
    }
    return 1;
}

void MRender::CheckAlphaColor(DWORD& colour) {
    if ((colour & 0x00FFFFFF) == 0)
        colour += 1;
}

} // namespace Veneer
