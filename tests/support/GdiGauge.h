#pragma once

#include <veneer/Handles.h>

#include <windows.h>

#include <algorithm>
#include <vector>

namespace support {

// A GDI leak gauge for where GetGuiResources cannot help (it answers 0 under
// Wine). Freed handle slots are handed out again before new ones, so a burst of
// fresh brushes first takes the free slots; the highest handle index of the
// burst, less its size, then rises with every object that stays alive and
// never falls. Read it before and after many cycles of the code under test: a
// leak of one object per cycle raises it by about the number of cycles.
inline long GdiHighWater() {
    constexpr int kBurst = 4000;
    std::vector<Veneer::UniqueBrush> brushes;
    brushes.reserve(kBurst);
    long highest = 0;
    for (int i = 0; i < kBurst; ++i) {
        brushes.emplace_back(CreateSolidBrush(RGB(i % 256, 0, 0)));
        highest =
            std::max<long>(highest, LOWORD(reinterpret_cast<ULONG_PTR>(brushes.back().Get())));
    }
    return highest - kBurst;
}

} // namespace support
