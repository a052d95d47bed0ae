/*
 * Watches the system's device broadcasts for the display. RegisterDeviceNotifications asks for
 * interface arrivals and removals of four classes. OnDeviceInterfaceEvent takes each
 * WM_DEVICECHANGE record, accepts only a complete interface record, and matches its name
 * case-insensitively against the display's vendor and product ids. On a match it queues reconnects
 * on the worker's task queue. IsDisplayInterface is the default probe: it opens the path and
 * compares the HID capabilities with the display's vendor usage.
 */
#include "device/DeviceNotifications.h"

#include "device/DisplayLink.h"
#include "device/TaskQueue.h"

#include <veneer/Handles.h>

extern "C" {
#include <hidsdi.h>
#include <hidpi.h>
}

#include <algorithm>
#include <cstddef>
#include <cwctype>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr GUID kUsbDeviceInterface = {
    0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
constexpr GUID kDiskInterface = {
    0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
constexpr GUID kHidInterface = {
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
constexpr GUID kNetInterface = {
    0xAD498944, 0x762F, 0x11D0, {0x8D, 0xCB, 0x00, 0xC0, 0x4F, 0xC3, 0x35, 0x8C}};

constexpr wchar_t kDisplayIds[] = L"VID_3E5B&PID_6C21";

// The filter record the system expects: header, class and an empty name.
static_assert(sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) == 32);

// Header and class; the name follows, as long as the record's size says.
constexpr size_t kInterfaceNameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);

using UniquePreparsedData = Veneer::UniqueResource<PHIDP_PREPARSED_DATA, HidD_FreePreparsedData>;

// The interface name of a broadcast, or nothing when the broadcast is not an
// interface record or its name does not end inside the record.
std::optional<std::wstring_view> InterfaceName(const DEV_BROADCAST_HDR& broadcast) {
    // A record shorter than the header and class is rejected before the cast reads past it. A
    // record of exactly that size has no room for a name and fails the search below.
    if (broadcast.dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE ||
        broadcast.dbch_size < kInterfaceNameOffset)
        return std::nullopt;
    const wchar_t* name =
        reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W&>(broadcast).dbcc_name;
    // Only characters that fit inside the record are searched. With the name at offset N, a size
    // of N+10 bytes gives 5 characters, and an odd leftover byte is dropped.
    const wchar_t* recordEnd =
        name + (broadcast.dbch_size - kInterfaceNameOffset) / sizeof(wchar_t);
    const wchar_t* nameEnd = std::find(name, recordEnd, L'\0');
    if (nameEnd == recordEnd)
        return std::nullopt;
    return std::wstring_view(name, nameEnd - name);
}

} // namespace

void RegisterDeviceNotifications(HWND window) {
    // Each class gets a fresh filter whose size covers only the header, the class and an empty
    // name.
    for (const GUID& interfaceClass :
         {kUsbDeviceInterface, kDiskInterface, kHidInterface, kNetInterface}) {
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof(filter);
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = interfaceClass;
        RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    }
}

bool IsDisplayInterface(const wchar_t* path) {
    // Shared read and write access lets the probe open an interface that is also open elsewhere. A
    // path that will not open counts as no display.
    const Veneer::UniqueHandle file(CreateFileW(path, GENERIC_READ | GENERIC_WRITE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
    if (!file)
        return false;

    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof(attributes);
    HidD_GetAttributes(file.Get(), &attributes);

    UniquePreparsedData preparsed;
    // The preparsed data is freed by its owner on every return below.
    if (!HidD_GetPreparsedData(file.Get(), preparsed.Out()))
        return false;
    HIDP_CAPS caps{};
    return HidP_GetCaps(preparsed.Get(), &caps) == HIDP_STATUS_SUCCESS &&
           caps.UsagePage == kDisplayUsagePage && caps.Usage == kDisplayUsage;
}

void OnDeviceInterfaceEvent(const DEV_BROADCAST_HDR* broadcast, unsigned event, TaskQueue& tasks,
                            InterfaceProbe isDisplayInterface) {
    if (!broadcast)
        return;
    const std::optional<std::wstring_view> name = InterfaceName(*broadcast);
    if (!name)
        return;
    // The upper-cased copy serves only the id match, which therefore ignores case.
    std::wstring upperName(*name);
    std::transform(upperName.begin(), upperName.end(), upperName.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
    if (upperName.find(kDisplayIds) == std::wstring::npos)
        return;
    // The name ends inside the record, so the record's own text can be passed on.
    if (event == DBT_DEVICEARRIVAL && isDisplayInterface(name->data()))
        tasks.Push(kReconnectTask);
    // Every matching event queues this reconnect, whether arrival, removal or any other. An
    // arriving vendor interface has already queued one more just before.
    tasks.Push(kReconnectTask);
}
