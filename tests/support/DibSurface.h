/*
 * Wraps a 32-bit top-down DIB section selected into a memory DC, so tests can draw on it with GDI
 * and read the pixels straight from its bits. The constructor creates the bitmap and the DC,
 * selects one into the other, then fills. Fill, Pixel and AllPixelsAre call GdiFlush before
 * touching the bits.
 */
#pragma once

#include <veneer/Handles.h>

#include <windows.h>

#include <algorithm>
#include <optional>

namespace support {

// A top-down 32-bit DIB in a memory DC; pixels read as 0xAARRGGBB.
class DibSurface {
public:
    DibSurface(int width, int height, DWORD fill = 0) : m_width(width), m_height(height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        // A negative height makes rows run top-down, so row y starts at index y * width.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        m_bitmap.Reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
        m_pixels = static_cast<DWORD*>(bits);
        m_dc.Reset(CreateCompatibleDC(nullptr));
        m_handle = m_dc.Get();
        // Declared after the DC and bitmap, so it is destroyed before both of them.
        m_selected.emplace(m_handle, m_bitmap.Get());
        Fill(fill);
    }

    // The helpers take the DC by reference.
    HDC& Dc() { return m_handle; }
    bool Ready() const { return m_pixels && m_dc; }

    void Fill(DWORD argb) {
        // Flushing lets batched GDI drawing reach the bits before they are overwritten or read.
        GdiFlush();
        if (m_pixels)
            std::fill_n(m_pixels, m_width * m_height, argb);
    }
    DWORD Pixel(int x, int y) const {
        GdiFlush();
        // On a surface 4 pixels wide, the pixel at (1, 2) is index 2 * 4 + 1 = 9.
        return m_pixels[y * m_width + x];
    }
    // The pixel as a COLORREF (0x00BBGGRR), whatever its alpha.
    COLORREF ColourAt(int x, int y) const {
        const DWORD pixel = Pixel(x, y);
        // For example, 0xFF112233 becomes RGB(0x11, 0x22, 0x33), which is 0x00332211.
        return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
    }
    bool AllPixelsAre(DWORD argb) const {
        GdiFlush();
        return std::all_of(m_pixels, m_pixels + m_width * m_height,
                           [argb](DWORD p) { return p == argb; });
    }

private:
    int m_width;
    int m_height;
    DWORD* m_pixels = nullptr;
    Veneer::UniqueDC m_dc;
    Veneer::UniqueBitmap m_bitmap;
    HDC m_handle = nullptr;
    std::optional<Veneer::SelectedObject> m_selected;
};

} // namespace support
