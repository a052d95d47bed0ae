#pragma once

#include "support/ScreenPixels.h"

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace support {

// Saves what the screen shows over rect as a PNG with alpha, straight colours
// (the screen holds premultiplied ones). GDI+ must be running. False when the
// screen cannot be read or the file cannot be written.
inline bool SaveScreenPng(const RECT& rect, const std::wstring& path) {
    std::vector<std::uint32_t> pixels = ScreenPixels(rect);
    if (pixels.empty())
        return false;
    for (std::uint32_t& pixel : pixels) {
        const std::uint32_t alpha = pixel >> 24;
        if (alpha == 0 || alpha == 255)
            continue;
        auto unpremultiply = [alpha](std::uint32_t channel) {
            return std::min<std::uint32_t>(255, (channel * 255 + alpha / 2) / alpha);
        };
        pixel = alpha << 24 | unpremultiply(pixel >> 16 & 0xFF) << 16 |
                unpremultiply(pixel >> 8 & 0xFF) << 8 | unpremultiply(pixel & 0xFF);
    }
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    Gdiplus::Bitmap image(width, height, width * 4, PixelFormat32bppARGB,
                          reinterpret_cast<BYTE*>(pixels.data()));
    // The system's PNG encoder.
    const CLSID png = {
        0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
    return image.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
}

} // namespace support
