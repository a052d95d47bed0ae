#pragma once

#include <veneer/CPoint.h>
#include <veneer/CRect.h>
#include <veneer/CString.h>
#include <veneer/VeneerApi.h>

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

namespace Veneer {

// Stateless loading and drawing helpers over GDI, GDI+ and the system alpha
// blend; never instantiated. Whatever an operation creates (image, icon, bitmap,
// DC) belongs to the caller. Colours are COLORREF for the GDI operations and
// ARGB for the GDI+ ones; transparency percentages run from 0 (opaque) to 100.
class VENEER_API MRender {
public:
    MRender() = delete;

    static HICON LoadIconFromFile(CString path);
    // The image loaders return null for what is missing, not PNG, BMP, GIF or
    // JPEG, damaged, or larger than 16384 pixels on a side or 64 Mpixel in all.
    static Gdiplus::Image* LoadImageFromFile(CString path);
    // A width × height copy of the image (0 × 0: its own size; any other size
    // must be positive and within the limits).
    static Gdiplus::Image* LoadImageFromFileEx(CString path, int width, int height);
    static Gdiplus::Image* LoadImageFromIDResource(UINT id, CString type, HINSTANCE module);

    // Nine-grid draws of the source rectangle into dest. Borders wider than the
    // destination (or the source) are scaled down to fit; empty pieces are skipped.
    static void DrawImageFrame(Gdiplus::Graphics& g, Gdiplus::Image* img, const CRect& dest,
                               int srcX, int srcY, int srcW, int srcH, int border);
    static void DrawImageFrameMID(Gdiplus::Graphics& g, Gdiplus::Image* img, const CRect& dest,
                                  int srcX, int srcY, int srcW, int srcH, int left, int top,
                                  int right, int bottom);

    static HDC CreateCompatibleDC(HDC dc);
    static HBITMAP CreateCompatibleBitmap(HDC dc, int w, int h);
    // A bottom-up 32-bit DIB section; its pixels are returned through bits.
    static HBITMAP CreateARGB32Bitmap(HDC dc, int w, int h, unsigned char** bits);
    static BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy);
    static BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop);
    // The DC's background colour is left set to c.
    static void FillSolidRect(HDC& dc, const RECT* r, COLORREF c);
    static void FillSolidRect(HDC& dc, int x, int y, int w, int h, COLORREF c);
    // Draws nothing when the alpha byte is 0.
    static void DrawColor(HDC dc, const RECT& r, DWORD argb);
    // Null text leaves the DC untouched; the text itself is never written to.
    static void DrawTextW(HDC dc, CRect& r, const wchar_t* text, COLORREF colour, HFONT font,
                          UINT format);
    // Drawn with the mean of the two alphas as the opacity of the whole fill.
    static void DrawGradient(HDC dc, const RECT& r, DWORD argbFrom, DWORD argbTo, bool vertical,
                             int steps);
    static void DrawRoundRectange(Gdiplus::Graphics& g, float x, float y, float w, float h, float r,
                                  Gdiplus::Color fill);
    static void DrawRoundRectange(Gdiplus::Graphics& g, float x, float y, float w, float h, float k,
                                  Gdiplus::Color pen, float penWidth, bool fill,
                                  Gdiplus::Color fillColour);
    static void AddRoundedRectangle(Gdiplus::GraphicsPath& path, float x, float y, float w, float h,
                                    float r);

    // Blend src onto dst one row (column) at a time, the transparency running
    // from the first percentage to the second; return the last line's alpha,
    // 255 when there is no line.
    static int DrawVerticalTransition(HDC& dst, HDC& src, const CRect& dstRect,
                                      const CRect& srcRect, int topPercent, int bottomPercent);
    static int DrawHorizontalTransition(HDC& dst, HDC& src, const CRect& dstRect,
                                        const CRect& srcRect, int leftPercent, int rightPercent);
    // Fades the size × size square at the bottom-right of r, with the DCs'
    // origin at r's top-left; colour is not used.
    static void DrawRightBottomTransition(HDC& dst, HDC& src, CRect r, int size, DWORD colour);

    static Gdiplus::Size GetTextBounds(const Gdiplus::Font& font, const CString& text);
    static Gdiplus::Size GetTextBounds(const Gdiplus::Font& font,
                                       const Gdiplus::StringFormat& format, const CString& text);
    static Gdiplus::Size GetTextBounds(const Gdiplus::Font& font,
                                       const Gdiplus::StringFormat& format, int width,
                                       const CString& text);
    // Alignment codes: horizontal 0 left, 1 centre, 2 right; vertical 0 top,
    // 4 centre, 8 bottom.
    static CPoint GetOriginPoint(int areaW, int areaH, int w, int h, UINT hAlign, UINT vAlign);
    static CPoint GetOriginPoint(CRect area, int w, int h, UINT hAlign, UINT vAlign);
    // The image scaled down to fit target, aspect kept, centred; empty at the
    // target's centre when either has no area.
    static CRect GetImageRect(int imgW, int imgH, CRect target);
    static void RotatePoint(Gdiplus::PointF& p, float degrees, const Gdiplus::PointF& centre);
    // Writes a 24-bit uncompressed BMP; 0 (and no file left) when that fails.
    static int SaveBitmapToFile(HBITMAP bmp, CString path);
    static void CheckAlphaColor(DWORD& colour);
};

} // namespace Veneer
