// Reads another process's figures for scripts/soak.sh, from inside its Wine prefix.
//   SoakProbe.exe figures <image name>
//     answers every line on stdin with one line about the first process of that name:
//     "handles <n> gdi <n> private <bytes>" (-1 where a figure could not be read); handles
//     and GDI objects are the lowest of ten reads 5 ms apart
//   SoakProbe.exe paint <seconds>
//     brings Thermolink's window up as its tray icon's click does, then has it repaint
//     as fast as it will for that long; prints "paints <n>" once a second

#include <veneer/Handles.h>

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr UINT kTrayCallbackMessage = 0x69A;
constexpr UINT kTrayIconId = 109;
constexpr int kReads = 10;
constexpr DWORD kReadPauseMs = 5;

// The system's handle list, as ntdll answers it (the class and layout are not in the SDK).
constexpr ULONG kSystemHandleInformation = 16;
struct SystemHandleEntry {
    USHORT processId;
    USHORT creatorBackTraceIndex;
    UCHAR objectTypeIndex;
    UCHAR handleAttributes;
    USHORT handleValue;
    PVOID object;
    ULONG grantedAccess;
};
struct SystemHandleList {
    ULONG count;
    SystemHandleEntry entries[1];
};

// Wine keeps each process's GDI handle table in its own memory and points the process
// block at it, in the layout of 64-bit Windows on both architectures. A slot in use has
// a type.
constexpr std::size_t kGdiTableOffset = sizeof(void*) == 8 ? 0xF8 : 0x94;
constexpr std::size_t kGdiTableSlots = 0x10000;
struct GdiTableEntry {
    std::uint64_t object;
    std::uint32_t owner;
    std::uint16_t unique;
    std::uint8_t type;
    std::uint8_t flags;
    std::uint64_t user;
};
static_assert(sizeof(GdiTableEntry) == 24);

DWORD FindProcess(const std::wstring& image) {
    const Veneer::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more;
         more = Process32NextW(snapshot.Get(), &entry)) {
        if (_wcsicmp(entry.szExeFile, image.c_str()) == 0)
            return entry.th32ProcessID;
    }
    return 0;
}

// Entries of the system's handle list owned by the process: its kernel-object handles.
long CountHandles(DWORD processId) {
    std::vector<unsigned char> buffer(1 << 20);
    for (;;) {
        ULONG needed = 0;
        const NTSTATUS status = NtQuerySystemInformation(
            static_cast<SYSTEM_INFORMATION_CLASS>(kSystemHandleInformation), buffer.data(),
            static_cast<ULONG>(buffer.size()), &needed);
        if (status == static_cast<NTSTATUS>(0xC0000004)) { // STATUS_INFO_LENGTH_MISMATCH
            buffer.resize(std::max<std::size_t>(needed, buffer.size() * 2));
            continue;
        }
        if (status < 0)
            return -1;
        break;
    }
    const auto* list = reinterpret_cast<const SystemHandleList*>(buffer.data());
    long count = 0;
    for (ULONG i = 0; i < list->count; ++i) {
        if (list->entries[i].processId == processId)
            ++count;
    }
    return count;
}

// Slots in use in the process's GDI handle table, stock objects included.
long CountGdiObjects(HANDLE process) {
    PROCESS_BASIC_INFORMATION basic{};
    if (NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof(basic),
                                  nullptr) < 0)
        return -1;
    std::uintptr_t table = 0;
    if (!ReadProcessMemory(
            process, reinterpret_cast<const unsigned char*>(basic.PebBaseAddress) + kGdiTableOffset,
            &table, sizeof(table), nullptr) ||
        !table)
        return -1;
    std::vector<GdiTableEntry> entries(kGdiTableSlots);
    if (!ReadProcessMemory(process, reinterpret_cast<const void*>(table), entries.data(),
                           entries.size() * sizeof(GdiTableEntry), nullptr))
        return -1;
    long count = 0;
    for (const GdiTableEntry& entry : entries) {
        if (entry.type != 0)
            ++count;
    }
    return count;
}

// Commit charge on Windows; Wine leaves PrivateUsage at 0 and reports resident
// anonymous memory as PagefileUsage.
long long PrivateBytes(HANDLE process) {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof(counters);
    if (!GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                              sizeof(counters)))
        return -1;
    return static_cast<long long>(std::max(counters.PrivateUsage, counters.PagefileUsage));
}

// The GDI gauge must see this process's own new objects, or its figures mean nothing.
bool GdiGaugeWorks() {
    constexpr long kBrushes = 100;
    const long before = CountGdiObjects(GetCurrentProcess());
    std::vector<Veneer::UniqueBrush> brushes;
    for (long i = 0; i < kBrushes; ++i)
        brushes.emplace_back(CreateSolidBrush(RGB(i, 0, 0)));
    const long during = CountGdiObjects(GetCurrentProcess());
    brushes.clear();
    const long after = CountGdiObjects(GetCurrentProcess());
    return before >= 0 && during - before == kBrushes && after == before;
}

// Likewise the handle count must see this process's own new handles.
bool HandleCountWorks() {
    constexpr long kEvents = 10;
    const DWORD self = GetCurrentProcessId();
    const long before = CountHandles(self);
    std::vector<Veneer::UniqueHandle> events;
    for (long i = 0; i < kEvents; ++i)
        events.emplace_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const long during = CountHandles(self);
    events.clear();
    return before >= 0 && during - before == kEvents && CountHandles(self) == before;
}

int Figures(const std::wstring& image) {
    const bool gdiWorks = GdiGaugeWorks();
    const bool handlesWork = HandleCountWorks();
    std::printf("ready gdi-gauge %s handle-count %s\n", gdiWorks ? "checked" : "failed",
                handlesWork ? "checked" : "failed");
    std::fflush(stdout);
    std::string request;
    while (std::getline(std::cin, request)) {
        const DWORD id = FindProcess(image);
        const Veneer::UniqueHandle process(
            id ? OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id) : nullptr);
        if (!process) {
            std::printf("handles -1 gdi -1 private -1\n");
        } else {
            // The lowest of a few reads: objects the program holds only while it paints
            // or sends a report are not what it keeps.
            long handles = handlesWork ? CountHandles(id) : -1L;
            long gdi = gdiWorks ? CountGdiObjects(process.Get()) : -1L;
            for (int i = 1; i < kReads; ++i) {
                Sleep(kReadPauseMs);
                if (handlesWork)
                    handles = std::min(handles, CountHandles(id));
                if (gdiWorks)
                    gdi = std::min(gdi, CountGdiObjects(process.Get()));
            }
            std::printf("handles %ld gdi %ld private %lld\n", handles, gdi,
                        PrivateBytes(process.Get()));
        }
        std::fflush(stdout);
    }
    return 0;
}

bool WaitVisible(HWND window) {
    for (int i = 0; i < 50 && !IsWindowVisible(window); ++i)
        Sleep(100);
    return IsWindowVisible(window) != FALSE;
}

// A paint is reached when the window's update region is empty again after an
// invalidation: its WM_PAINT went through BeginPaint and EndPaint.
int Paint(int seconds) {
    HWND window = nullptr;
    for (int i = 0; i < 100 && !(window = FindWindowW(nullptr, L"DIGITAL")); ++i)
        Sleep(100);
    if (!window) {
        std::fprintf(stderr, "SoakProbe: the program's window was not found\n");
        return 1;
    }
    PostMessageW(window, kTrayCallbackMessage, kTrayIconId, WM_LBUTTONDOWN);
    if (!WaitVisible(window)) {
        std::fprintf(stderr, "SoakProbe: the program's window did not come up\n");
        return 1;
    }
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    auto nextPrint = Clock::now() + std::chrono::seconds(1);
    long long paints = 0;
    while (Clock::now() < end && IsWindow(window)) {
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        while (GetUpdateRect(window, nullptr, FALSE) && Clock::now() < end)
            Sleep(1);
        if (!GetUpdateRect(window, nullptr, FALSE))
            ++paints;
        if (Clock::now() >= nextPrint) {
            std::printf("paints %lld\n", paints);
            std::fflush(stdout);
            nextPrint += std::chrono::seconds(1);
        }
    }
    std::printf("paints %lld\n", paints);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && std::wcscmp(argv[1], L"figures") == 0)
        return Figures(argv[2]);
    if (argc == 3 && std::wcscmp(argv[1], L"paint") == 0)
        return Paint(_wtoi(argv[2]));
    std::fprintf(stderr, "usage: SoakProbe.exe figures <image name> | paint <seconds>\n");
    return 2;
}
