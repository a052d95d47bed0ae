#pragma once

#include <windows.h>

#include <cstdint>

namespace support {

// The process's handle count and how it was taken. Wine's GetProcessHandleCount
// answers 0, so then the handle table is probed for live values.
struct HandleCount {
    DWORD count;
    bool probed;
};

inline HandleCount CountHandles() {
    DWORD reported = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &reported) && reported > 0)
        return {reported, false};
    constexpr std::uintptr_t kProbedValues = 1 << 16;
    DWORD count = 0;
    for (std::uintptr_t value = 4; value < kProbedValues; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags))
            ++count;
    }
    return {count, true};
}

} // namespace support
