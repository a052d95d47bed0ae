/*
 * Talks to the attached displays through hidapi. One process-wide DisplayLink holds the filters,
 * the open device handles and the opened flag. ReconnectDisplays refills it: it sets the filter to
 * the display's ids, closes every device, reopens each matching enumerated interface, then marks
 * the link opened. SendReport and QueryFirmwareVersion pad the 64-byte reports built here to the
 * 65-byte feature length. Both refuse while the link is closed.
 */
#include "device/DisplayLink.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr DWORD kVersionQueryPauseMs = 16;
constexpr size_t kMaxDevicePathLength = 1023;
constexpr size_t kProductNameChars = 512;

using HidDeviceList = Veneer::UniqueResource<hid_device_info*, hid_free_enumeration>;
using FeatureReportBuffer = std::array<unsigned char, kDisplayFeatureReportLength>;

// The 64 bytes of a report followed by zeros up to the declared length.
FeatureReportBuffer ToFeatureReport(const unsigned char report[64]) {
    FeatureReportBuffer buffer{};
    std::copy_n(report, 64, buffer.begin());
    return buffer;
}

} // namespace

DisplayReport BuildTemperatureReport(int displayTemperature) {
    DisplayReport report{};
    report[0] = kDisplayReportId;
    report[1] = 0xFF;
    report[2] = 0xFF;
    // For 57, bytes 3 to 5 become 0, 5, 7. From 1000 up, only the last three digits are sent, and
    // 0 leaves all three zero.
    if (displayTemperature > 0) {
        report[3] = static_cast<unsigned char>(displayTemperature / 100 % 10);
        report[4] = static_cast<unsigned char>(displayTemperature / 10 % 10);
        report[5] = static_cast<unsigned char>(displayTemperature % 10);
    }
    return report;
}

DisplayReport BuildVersionRequest() {
    DisplayReport request{};
    request[0] = kDisplayReportId;
    request[1] = 0xFD;
    return request;
}

// A function-local static: built on first use, so hid_init runs once, and destroyed at process
// exit, which closes the devices before hid_exit.
DisplayLink& DisplayLink::Instance() {
    static DisplayLink link;
    return link;
}

DisplayLink::DisplayLink() {
    // A failed start leaves a link that finds no devices.
    hid_init();
}

DisplayLink::~DisplayLink() {
    CloseAll();
    // Handles of a pass that never finished still close before the library ends.
    m_devices.clear();
    hid_exit();
}

void DisplayLink::ClearFilters() {
    m_filters.clear();
}

void DisplayLink::AddFilter(int vendorId, int productId) {
    m_filters.push_back({vendorId, productId});
}

void DisplayLink::CloseAll() {
    if (!m_opened)
        return;
    // The count drops to 0 before the list is cleared. Clearing destroys each HidDeviceHandle,
    // which closes its device through hid_close.
    m_opened = 0;
    m_deviceCount = 0;
    m_devices.clear();
}

const DisplayFilter* DisplayLink::FindFilter(unsigned short vendorId,
                                             unsigned short productId) const {
    auto match = std::find_if(m_filters.begin(), m_filters.end(), [&](const DisplayFilter& f) {
        return f.vendorId == vendorId && f.productId == productId;
    });
    return match == m_filters.end() ? nullptr : &*match;
}

void DisplayLink::OpenMatching() {
    // Vendor and product 0 enumerate every HID device; the filters pick the display's. The list is
    // freed at the end of this pass.
    const HidDeviceList devices(hid_enumerate(0, 0));
    for (const hid_device_info* entry = devices.Get(); entry; entry = entry->next) {
        if (!FindFilter(entry->vendor_id, entry->product_id) || !entry->path)
            continue;
        // A truncated path would name another device, or none.
        if (std::strlen(entry->path) > kMaxDevicePathLength)
            continue;
        HidDeviceHandle handle(hid_open_path(entry->path));
        if (!handle)
            continue;
        // Entries for the same device with other usages are skipped, and the handle just opened
        // closes as it leaves scope.
        if (entry->usage_page != kDisplayUsagePage || entry->usage != kDisplayUsage)
            continue;

        std::wstring productName;
        wchar_t name[kProductNameChars] = {};
        // A return of 0 means success. The last character is forced to a terminator in case the
        // name filled the buffer; on failure the name stays empty.
        if (hid_get_product_string(handle.Get(), name, kProductNameChars) == 0) {
            name[kProductNameChars - 1] = L'\0';
            productName = name;
        }
        // The index is the device's position in the list. The count follows each append, so
        // DeviceCount grows as devices open.
        m_devices.push_back({static_cast<int>(m_devices.size()), entry->vendor_id,
                             entry->product_id, entry->path, std::move(productName),
                             std::move(handle), entry->release_number});
        m_deviceCount = static_cast<int>(m_devices.size());
    }
}

bool DisplayLink::SendReport(const unsigned char report[64]) {
    if (!m_opened)
        return false;
    const FeatureReportBuffer buffer = ToFeatureReport(report);
    for (const DisplayDevice& device : m_devices) {
        if (device.handle)
            hid_send_feature_report(device.handle.Get(), buffer.data(), buffer.size());
    }
    return true;
}

bool DisplayLink::QueryFirmwareVersion(int& version) {
    if (!m_opened || m_devices.empty() || !m_devices.front().handle)
        return false;
    hid_device* handle = m_devices.front().handle.Get();
    // Like the temperature report, the request is padded to the declared length.
    const FeatureReportBuffer request = ToFeatureReport(BuildVersionRequest().data());

    // The device is given 16 ms before the request and again before each read.
    Sleep(kVersionQueryPauseMs);
    if (hid_send_feature_report(handle, request.data(), request.size()) <= 0)
        return false;

    // The reply buffer starts as the request so that report 7 is asked for. A
    // read that fails leaves that request in the buffer, which is no version.
    FeatureReportBuffer reply;
    const auto readReply = [&] {
        reply = request;
        return hid_get_feature_report(handle, reply.data(), reply.size()) > 0 &&
               reply[0] == kDisplayReportId;
    };
    Sleep(kVersionQueryPauseMs);
    if (!readReply()) {
        Sleep(kVersionQueryPauseMs);
        if (!readReply())
            return false;
    }
    // Bytes 1 and 2 hold the version, high byte first: a reply 07 01 02 gives 258.
    version = reply[1] * 256 + reply[2];
    return true;
}

int DisplayLink::DeviceCount() const {
    return m_deviceCount;
}

void ReconnectDisplays(DisplayLink& link) {
    link.ClearFilters();
    link.AddFilter(kDisplayVendorId, kDisplayProductId);
    link.CloseAll();
    link.OpenMatching();
    // Opened is set only after the list is rebuilt, so SendReport and QueryFirmwareVersion see the
    // new devices.
    link.SetOpened(true);
}
