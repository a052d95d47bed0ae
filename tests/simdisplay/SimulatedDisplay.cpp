/*
 * Models attached displays behind hidapi's C functions, keeping interfaces, sent reports, read
 * counts and open handles in one process-wide State under a single mutex. Tests script it through
 * Reset, Attach and Unplug and read its records back, while code under test reaches the same State
 * through hid_* calls. The first hid_init, hid_enumerate or hid_open_path runs the host's Start
 * once, before any lookup. A feature report read answers only after an accepted send whose first
 * two bytes are 07 FD.
 */
#include "simdisplay/SimulatedDisplay.h"

#include <hidapi.h>
#include <hidapi_winapi.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

// Holds only a copy of the path, so every call looks the interface up again and, after Reset,
// fails.
struct hid_device_ {
    std::string path;
};

namespace simdisplay {
namespace {

// The three maps are keyed by path and filled by operator[], so a path never seen reads as 0 or
// false.
struct State {
    std::mutex lock;
    std::vector<Interface> interfaces;
    std::vector<FeatureReport> sent;
    std::map<std::string, int> reads;
    std::map<std::string, bool> versionAsked;
    std::map<std::string, bool> wrongByteServed;
    int openHandles = 0;
    Host* host = nullptr;
    std::once_flag hostStarted;
};

State& state() {
    static State s;
    return s;
}

// Caller holds s.lock, and the pointer goes stale once Attach or Reset changes the vector. With
// duplicate paths the first attached wins.
Interface* find(State& s, const std::string& path) {
    auto it = std::find_if(s.interfaces.begin(), s.interfaces.end(),
                           [&](const Interface& i) { return i.path == path; });
    return it == s.interfaces.end() ? nullptr : &*it;
}

// Lets the host attach its displays before the caller first looks for them.
void startHost(State& s) {
    // Start runs outside the lock because it calls Attach, which takes the same mutex; other first
    // callers wait in call_once until it returns. The flag is spent even with no host set, and
    // Reset never clears it, so a later SetHost never gets Start.
    std::call_once(s.hostStarted, [&s] {
        Host* host = nullptr;
        {
            std::lock_guard guard(s.lock);
            host = s.host;
        }
        if (host)
            host->Start();
    });
}

// The version request's reply as the display gives it; the filled length, or -1.
int readVersion(State& s, const std::string& path, unsigned char* data, size_t length) {
    // Counted before any check, so refused reads count too.
    ++s.reads[path];
    const Interface* device = find(s, path);
    // versionAsked is never cleared by a read, so one accepted request serves every later read.
    // The length < 3 test keeps the writes below inside the buffer when an interface declares
    // fewer than three bytes.
    if (!device || device->sendFails || !s.versionAsked[path] ||
        length < device->featureReportLength || length < 3 ||
        device->versionReply == VersionReply::Never)
        return -1;
    // The device fills its declared length; the rest of a longer buffer stays.
    const size_t filled = device->featureReportLength;
    std::fill_n(data, filled, 0);
    // Given once per path until Reset; a later version request does not bring it back.
    if (device->versionReply == VersionReply::WrongFirstByteOnce && !s.wrongByteServed[path]) {
        s.wrongByteServed[path] = true;
        data[0] = 0x05;
        data[1] = 0xEE;
        data[2] = 0xEE;
        return static_cast<int>(filled);
    }
    // firmwareVersion 0x0103 yields 07 01 03, and the rest up to the declared length stays zero.
    data[0] = 0x07;
    data[1] = static_cast<unsigned char>(device->firmwareVersion >> 8);
    data[2] = static_cast<unsigned char>(device->firmwareVersion & 0xFF);
    return static_cast<int>(filled);
}

wchar_t* copyWide(const std::wstring& text) {
    auto* copy = new wchar_t[text.size() + 1];
    std::copy(text.begin(), text.end(), copy);
    copy[text.size()] = L'\0';
    return copy;
}

} // namespace

// The host pointer and the once flag survive.
void Reset() {
    State& s = state();
    std::lock_guard guard(s.lock);
    s.interfaces.clear();
    s.sent.clear();
    s.reads.clear();
    s.versionAsked.clear();
    s.wrongByteServed.clear();
    s.openHandles = 0;
}

// Duplicates are kept: enumeration lists each, but lookups by path find the first.
void Attach(const Interface& device) {
    State& s = state();
    std::lock_guard guard(s.lock);
    s.interfaces.push_back(device);
}

// The interface still enumerates and opens, and only its sends and reads fail. An unknown path is
// ignored.
void Unplug(const std::string& path) {
    State& s = state();
    std::lock_guard guard(s.lock);
    if (Interface* device = find(s, path))
        device->sendFails = true;
}

std::vector<FeatureReport> SentReports() {
    State& s = state();
    std::lock_guard guard(s.lock);
    return s.sent;
}

int FeatureReadCount(const std::string& path) {
    State& s = state();
    std::lock_guard guard(s.lock);
    return s.reads[path];
}

int OpenHandleCount() {
    State& s = state();
    std::lock_guard guard(s.lock);
    return s.openHandles;
}

void SetHost(Host* host) {
    State& s = state();
    std::lock_guard guard(s.lock);
    s.host = host;
}

} // namespace simdisplay

using simdisplay::state;

extern "C" {

int hid_init(void) {
    // Made before the caller's link, the model is destroyed after it, so the
    // link's closing handles at exit still find it.
    simdisplay::startHost(state());
    return 0;
}

int hid_exit(void) {
    return 0;
}

// A zero id matches any, so enumerate(0, 0) lists every interface in attach order, appended
// through tail. Every allocation here is released by hid_free_enumeration.
hid_device_info* hid_enumerate(unsigned short vendor_id, unsigned short product_id) {
    auto& s = state();
    simdisplay::startHost(s);
    std::lock_guard guard(s.lock);
    hid_device_info* head = nullptr;
    hid_device_info** tail = &head;
    for (const simdisplay::Interface& device : s.interfaces) {
        if ((vendor_id && vendor_id != device.vendorId) ||
            (product_id && product_id != device.productId))
            continue;
        auto* info = new hid_device_info{};
        info->path = new char[device.path.size() + 1];
        std::memcpy(info->path, device.path.c_str(), device.path.size() + 1);
        info->vendor_id = device.vendorId;
        info->product_id = device.productId;
        info->serial_number = simdisplay::copyWide(L"");
        info->release_number = device.releaseNumber;
        info->manufacturer_string = simdisplay::copyWide(L"");
        info->product_string = simdisplay::copyWide(device.productName);
        info->usage_page = device.usagePage;
        info->usage = device.usage;
        info->interface_number = -1;
        info->bus_type = HID_API_BUS_USB;
        *tail = info;
        tail = &info->next;
    }
    return head;
}

void hid_free_enumeration(hid_device_info* devices) {
    while (devices) {
        hid_device_info* next = devices->next;
        delete[] devices->path;
        delete[] devices->serial_number;
        delete[] devices->manufacturer_string;
        delete[] devices->product_string;
        delete devices;
        devices = next;
    }
}

// An unplugged interface still opens; only openFails or an unknown path fails here.
hid_device* hid_open_path(const char* path) {
    auto& s = state();
    simdisplay::startHost(s);
    std::lock_guard guard(s.lock);
    const simdisplay::Interface* device = simdisplay::find(s, path);
    if (!device || device->openFails)
        return nullptr;
    ++s.openHandles;
    return new hid_device{path};
}

void hid_close(hid_device* dev) {
    if (!dev)
        return;
    auto& s = state();
    {
        std::lock_guard guard(s.lock);
        --s.openHandles;
    }
    delete dev;
}

// Copies at most maxlen - 1 characters and terminates: maxlen 3 with the default name gives L"US",
// while maxlen 0 leaves no room and fails.
int hid_get_product_string(hid_device* dev, wchar_t* string, size_t maxlen) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    const simdisplay::Interface* device = simdisplay::find(s, dev->path);
    if (!device || device->productNameFails || maxlen == 0)
        return -1;
    const size_t count = std::min(device->productName.size(), maxlen - 1);
    std::copy_n(device->productName.begin(), count, string);
    string[count] = L'\0';
    return 0;
}

// Accepted only for a present, not unplugged interface and exactly its declared length, so 64
// bytes to the default 65-byte one is refused. Refused sends are still recorded or passed to the
// host.
int hid_send_feature_report(hid_device* dev, const unsigned char* data, size_t length) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    const simdisplay::Interface* device = simdisplay::find(s, dev->path);
    const bool accepted = device && !device->sendFails && length == device->featureReportLength;
    simdisplay::FeatureReport report{dev->path, std::vector<unsigned char>(data, data + length),
                                     std::chrono::steady_clock::now(), accepted};
    // A host logs the traffic instead: kept here, it would grow for as long as a
    // program runs.
    if (s.host)
        s.host->Sent(report);
    else
        s.sent.push_back(std::move(report));
    if (!accepted)
        return -1;
    // Only an accepted send marks the version as asked.
    if (length >= 2 && data[0] == 0x07 && data[1] == 0xFD)
        s.versionAsked[dev->path] = true;
    return static_cast<int>(length);
}

int hid_get_feature_report(hid_device* dev, unsigned char* data, size_t length) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    const int filled = simdisplay::readVersion(s, dev->path, data, length);
    if (s.host) {
        // A failed read hands the host an empty reply.
        const size_t replied = filled > 0 ? static_cast<size_t>(filled) : 0;
        s.host->Read(dev->path, std::vector<unsigned char>(data, data + replied), filled > 0);
    }
    return filled;
}

// The rest of hidapi, which the displays' vendor interface does not use: the
// calls fail the way hidapi reports failure, so a drop-in library offers the
// same functions as the real one.

const hid_api_version* hid_version(void) {
    static const hid_api_version version{HID_API_VERSION_MAJOR, HID_API_VERSION_MINOR,
                                         HID_API_VERSION_PATCH};
    return &version;
}

const char* hid_version_str(void) {
    return HID_API_VERSION_STR;
}

hid_device* hid_open(unsigned short, unsigned short, const wchar_t*) {
    return nullptr;
}

int hid_write(hid_device*, const unsigned char*, size_t) {
    return -1;
}

int hid_read_timeout(hid_device*, unsigned char*, size_t, int) {
    return -1;
}

int hid_read(hid_device*, unsigned char*, size_t) {
    return -1;
}

int hid_set_nonblocking(hid_device*, int) {
    return -1;
}

int hid_get_input_report(hid_device*, unsigned char*, size_t) {
    return -1;
}

int hid_get_manufacturer_string(hid_device*, wchar_t*, size_t) {
    return -1;
}

int hid_get_serial_number_string(hid_device*, wchar_t*, size_t) {
    return -1;
}

hid_device_info* hid_get_device_info(hid_device*) {
    return nullptr;
}

int hid_get_indexed_string(hid_device*, int, wchar_t*, size_t) {
    return -1;
}

int hid_winapi_get_container_id(hid_device*, GUID*) {
    return -1;
}

const wchar_t* hid_error(hid_device*) {
    return L"The simulated display refused the call";
}

} // extern "C"
