#pragma once

#include "support/GdiGauge.h"
#include "support/HandleCount.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

// Whole-process figures that the benchmarks print: memory, processor time,
// spreads of timings and the growth of GDI objects, handles and memory.
namespace support {

// The process's private memory. Windows reports its commit charge in both
// fields; Wine leaves PrivateUsage at 0 and puts its resident anonymous memory
// in PagefileUsage.
inline double PrivateKilobytes() {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof(counters);
    if (!GetProcessMemoryInfo(GetCurrentProcess(),
                              reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                              sizeof(counters)))
        return -1;
    return static_cast<double>(std::max(counters.PrivateUsage, counters.PagefileUsage)) / 1024;
}

inline double ProcessCpuSeconds() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return -1;
    const auto ticks = [](FILETIME t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;
}

struct Spread {
    double min, median, max;
};

inline Spread SpreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

struct Sample {
    long gdi;
    HandleCount handles;
    double privateKb;
};

inline Sample TakeSample() {
    return {GdiHighWater(), CountHandles(), PrivateKilobytes()};
}

inline void PrintSampleRow(const char* what, double start, double early, double end,
                           const char* how) {
    std::printf("  %-22s %11.0f %11.0f %11.0f %+11.0f  %s\n", what, start, early, end, end - early,
                how);
}

// The readings at the start, after the first few runs (early, as printed) and
// at the end.
inline void PrintGrowth(const char* early, const Sample& start, const Sample& afterEarly,
                        const Sample& end) {
    const std::string after = std::string("after ") + early;
    const std::string sinceEarly = std::string("end - ") + early;
    std::printf("  %-22s %11s %11s %11s %11s\n", "", "start", after.c_str(), "end",
                sinceEarly.c_str());
    PrintSampleRow("GDI high water (slots)", static_cast<double>(start.gdi),
                   static_cast<double>(afterEarly.gdi), static_cast<double>(end.gdi),
                   "(GdiHighWater)");
    PrintSampleRow("process handles", start.handles.count, afterEarly.handles.count,
                   end.handles.count,
                   end.handles.probed ? "(live values probed)" : "(GetProcessHandleCount)");
    PrintSampleRow("private bytes (KB)", start.privateKb, afterEarly.privateKb, end.privateKb,
                   "(GetProcessMemoryInfo)");
}

} // namespace support
