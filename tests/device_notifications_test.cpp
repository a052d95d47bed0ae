#include "device/DeviceNotifications.h"
#include "device/TaskQueue.h"

#include <veneer/Handles.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr wchar_t kVendorInterface[] =
    LR"(\\?\HID#VID_3E5B&PID_6C21&MI_00#7&1a2b3c&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";
constexpr wchar_t kLowerCaseVendorInterface[] =
    LR"(\\?\hid#vid_3e5b&pid_6c21&mi_00#7&1a2b3c&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";
constexpr wchar_t kKeyboardInterface[] =
    LR"(\\?\HID#VID_3E5B&PID_6C21&MI_01&Col01#7&2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";
constexpr wchar_t kUsbDevice[] =
    LR"(\\?\USB#VID_3E5B&PID_6C21#5&abcdef&0&2#{a5dcbf10-6530-11d2-901f-00c04fb951ed})";
constexpr wchar_t kOtherDevice[] =
    LR"(\\?\HID#VID_046D&PID_C52B&MI_00#7&aa&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";

std::vector<std::wstring> probed;

// Only the two vendor-interface paths above are the display's vendor interface.
bool FakeProbe(const wchar_t* path) {
    probed.emplace_back(path);
    return std::wstring(path) == kVendorInterface ||
           std::wstring(path) == kLowerCaseVendorInterface;
}

constexpr size_t kNameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);

size_t WholeDwords(size_t bytes) {
    return (bytes + sizeof(DWORD) - 1) / sizeof(DWORD) * sizeof(DWORD);
}

template <class Record> std::vector<BYTE> BytesOf(const Record& record) {
    const auto* bytes = reinterpret_cast<const BYTE*>(&record);
    return {bytes, bytes + sizeof(record)};
}

// Where an interface record's name ends.
enum class NameEnd {
    Padded,       // terminator, then padding to whole DWORDs
    AtRecordEnd,  // the terminator is the record's last character
    Unterminated, // the record ends with the name's last character
};

std::vector<BYTE> InterfaceRecord(std::wstring_view name, NameEnd end = NameEnd::Padded) {
    const size_t chars = name.size() + (end == NameEnd::Unterminated ? 0 : 1);
    size_t size = kNameOffset + chars * sizeof(wchar_t);
    if (end == NameEnd::Padded)
        size = WholeDwords(size);
    std::vector<BYTE> record(size);
    const DEV_BROADCAST_HDR header{static_cast<DWORD>(size), DBT_DEVTYP_DEVICEINTERFACE, 0};
    std::memcpy(record.data(), &header, sizeof(header));
    std::memcpy(record.data() + kNameOffset, name.data(), name.size() * sizeof(wchar_t));
    return record;
}

// A bare header that claims to be an interface record.
std::vector<BYTE> InterfaceHeaderOnly() {
    return BytesOf(DEV_BROADCAST_HDR{sizeof(DEV_BROADCAST_HDR), DBT_DEVTYP_DEVICEINTERFACE, 0});
}

// Drive E: arrived or went.
std::vector<BYTE> VolumeRecord() {
    return BytesOf(
        DEV_BROADCAST_VOLUME{sizeof(DEV_BROADCAST_VOLUME), DBT_DEVTYP_VOLUME, 0, 1u << 4, 0});
}

// A port whose name puts the vendor interface's path exactly where an interface
// record keeps its name: only the device type tells the two apart.
std::vector<BYTE> PortRecordSpellingTheDisplay() {
    constexpr size_t kPortNameOffset = offsetof(DEV_BROADCAST_PORT_W, dbcp_name);
    const std::wstring name =
        std::wstring((kNameOffset - kPortNameOffset) / sizeof(wchar_t), L'X') + kVendorInterface;
    std::vector<BYTE> record(WholeDwords(kPortNameOffset + (name.size() + 1) * sizeof(wchar_t)));
    const DEV_BROADCAST_HDR header{static_cast<DWORD>(record.size()), DBT_DEVTYP_PORT, 0};
    std::memcpy(record.data(), &header, sizeof(header));
    std::memcpy(record.data() + kPortNameOffset, name.c_str(), name.size() * sizeof(wchar_t));
    return record;
}

void ReleasePages(void* pages) {
    VirtualFree(pages, 0, MEM_RELEASE);
}
using UniquePages = Veneer::UniqueResource<void*, ReleasePages>;

// A copy of a broadcast that ends just before a page that cannot be read. It
// starts on a DWORD boundary, as the system's records do; the few bytes between
// its end and the guard page hold no terminator, so a read past the record's
// size runs into the guard and faults.
class GuardedBroadcast {
public:
    explicit GuardedBroadcast(const std::vector<BYTE>& record) {
        SYSTEM_INFO system{};
        GetSystemInfo(&system);
        const size_t page = system.dwPageSize;
        m_pages.Reset(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        auto* base = static_cast<BYTE*>(m_pages.Get());
        DWORD previous = 0;
        if (!base || !VirtualProtect(base + page, page, PAGE_NOACCESS, &previous))
            return;
        BYTE* start = base + page - WholeDwords(record.size());
        std::fill(start, base + page, BYTE{0xFF});
        std::memcpy(start, record.data(), record.size());
        m_broadcast = reinterpret_cast<const DEV_BROADCAST_HDR*>(start);
    }

    const DEV_BROADCAST_HDR* Get() const { return m_broadcast; }

private:
    UniquePages m_pages;
    const DEV_BROADCAST_HDR* m_broadcast = nullptr;
};

int Drain(TaskQueue& tasks) {
    int reconnects = 0;
    while (auto code = tasks.Pop()) {
        EXPECT_EQ(*code, kReconnectTask);
        ++reconnects;
    }
    return reconnects;
}

TEST(DeviceNotifications, QueuesReconnectsForTheDisplaysInterfaces) {
    struct Case {
        const char* what;
        std::vector<BYTE> record;
        unsigned event;
        int reconnects;
    };
    const Case cases[] = {
        {"vendor interface", InterfaceRecord(kVendorInterface), DBT_DEVICEARRIVAL, 2},
        {"lower-case vendor interface", InterfaceRecord(kLowerCaseVendorInterface),
         DBT_DEVICEARRIVAL, 2},
        {"keyboard interface", InterfaceRecord(kKeyboardInterface), DBT_DEVICEARRIVAL, 1},
        {"USB device", InterfaceRecord(kUsbDevice), DBT_DEVICEARRIVAL, 1},
        {"vendor interface", InterfaceRecord(kVendorInterface), DBT_DEVICEREMOVECOMPLETE, 1},
        {"lower-case vendor interface", InterfaceRecord(kLowerCaseVendorInterface),
         DBT_DEVICEREMOVECOMPLETE, 1},
        {"keyboard interface", InterfaceRecord(kKeyboardInterface), DBT_DEVICEREMOVECOMPLETE, 1},
        {"other device", InterfaceRecord(kOtherDevice), DBT_DEVICEARRIVAL, 0},
        {"other device", InterfaceRecord(kOtherDevice), DBT_DEVICEREMOVECOMPLETE, 0},
        {"name ending at the record's end", InterfaceRecord(kVendorInterface, NameEnd::AtRecordEnd),
         DBT_DEVICEARRIVAL, 2},
        {"name not ending inside the record",
         InterfaceRecord(kVendorInterface, NameEnd::Unterminated), DBT_DEVICEARRIVAL, 0},
        {"name not ending inside the record",
         InterfaceRecord(kVendorInterface, NameEnd::Unterminated), DBT_DEVICEREMOVECOMPLETE, 0},
        {"class but no room for a name", InterfaceRecord(L"", NameEnd::Unterminated),
         DBT_DEVICEARRIVAL, 0},
        {"interface header only", InterfaceHeaderOnly(), DBT_DEVICEARRIVAL, 0},
        {"volume", VolumeRecord(), DBT_DEVICEARRIVAL, 0},
        {"volume", VolumeRecord(), DBT_DEVICEREMOVECOMPLETE, 0},
        {"port", PortRecordSpellingTheDisplay(), DBT_DEVICEARRIVAL, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TaskQueue tasks;
        const GuardedBroadcast broadcast(c.record);
        ASSERT_NE(broadcast.Get(), nullptr);
        OnDeviceInterfaceEvent(broadcast.Get(), c.event, tasks, FakeProbe);
        EXPECT_EQ(Drain(tasks), c.reconnects) << std::hex << c.event;
    }
}

TEST(DeviceNotifications, ProbesOnlyArrivalsWithTheNameAsReceived) {
    probed.clear();
    TaskQueue tasks;
    for (unsigned event : {DBT_DEVICEARRIVAL, DBT_DEVICEREMOVECOMPLETE}) {
        const GuardedBroadcast broadcast(InterfaceRecord(kLowerCaseVendorInterface));
        OnDeviceInterfaceEvent(broadcast.Get(), event, tasks, FakeProbe);
    }
    ASSERT_EQ(probed.size(), 1u);
    EXPECT_EQ(probed[0], kLowerCaseVendorInterface);
}

TEST(DeviceNotifications, ANullBroadcastQueuesNothing) {
    TaskQueue tasks;
    OnDeviceInterfaceEvent(nullptr, DBT_DEVICEARRIVAL, tasks, FakeProbe);
    EXPECT_TRUE(tasks.Empty());
}

TEST(DeviceNotifications, APathThatCannotBeOpenedIsNotTheDisplay) {
    EXPECT_FALSE(IsDisplayInterface(kVendorInterface));
    EXPECT_FALSE(IsDisplayInterface(L"C:\\no-such-folder\\no-such-device"));
}

TEST(TaskQueue, TakesCodesInTheOrderTheyCame) {
    TaskQueue tasks;
    EXPECT_FALSE(tasks.Pop());
    for (int code : {5, 1, 6})
        tasks.Push(code);
    EXPECT_EQ(tasks.Pop(), 5);
    EXPECT_EQ(tasks.Pop(), 1);
    EXPECT_EQ(tasks.Pop(), 6);
    EXPECT_TRUE(tasks.Empty());
}

} // namespace
