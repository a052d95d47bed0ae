#pragma once

#include <windows.h>

namespace Veneer {

// Largest picture the library takes in, from a file, a resource or a drop: a
// decoded 64-Mpixel image already takes 256 MB.
inline constexpr ULONGLONG kMaxImageSide = 16384;
inline constexpr ULONGLONG kMaxImagePixels = 64ull * 1024 * 1024;

inline bool FitsImageLimits(ULONGLONG width, ULONGLONG height) {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

} // namespace Veneer
