#pragma once

// A scriptable stand-in for attached displays behind the hidapi interface.
// Code under test calls the usual hid_* functions; tests describe the attached
// interfaces here and read back every feature report that reached them.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace simdisplay {

enum class VersionReply {
    Valid,              // 07, version high byte, version low byte
    WrongFirstByteOnce, // the first read after a request carries another report id
    Never,              // every read fails
};

struct Interface {
    std::string path;
    unsigned short vendorId = 0x3E5B;
    unsigned short productId = 0x6C21;
    unsigned short usagePage = 0xFF01;
    unsigned short usage = 0x0001;
    unsigned short releaseNumber = 0x0100;
    std::wstring productName = L"USB Temperature Display";
    bool openFails = false;
    bool productNameFails = false;
    bool sendFails = false; // as after the display was unplugged
    VersionReply versionReply = VersionReply::Valid;
    unsigned short firmwareVersion = 0x0103;
    // The feature report length the interface declares (report id included).
    // Like a real device it refuses a send of any other length and a read into
    // a shorter buffer.
    size_t featureReportLength = 65;
};

struct FeatureReport {
    std::string path;
    std::vector<unsigned char> bytes;
    std::chrono::steady_clock::time_point sentAt;
    bool accepted = false; // false when the interface refused the send
};

// Forgets every interface, report and counter.
void Reset();
void Attach(const Interface& device);
// Later sends to the interface fail, as for a display that was pulled out.
void Unplug(const std::string& path);

// Every feature report sent, in order, failed sends included (none while a host
// is set, which is told of them instead).
std::vector<FeatureReport> SentReports();
// Feature report reads asked of the interface.
int FeatureReadCount(const std::string& path);
// Handles opened and not yet closed.
int OpenHandleCount();

// Whoever hosts the model outside a test: the drop-in hidapi.dll attaches the
// displays of its configuration when the caller starts and logs the traffic.
class Host {
public:
    virtual ~Host() = default;
    // Once per process, at the first hid_init, hid_enumerate or hid_open_path.
    virtual void Start() = 0;
    // Every send (refused ones too) and every feature report read, in the order
    // they happen. Called with the model locked: no calls back into it.
    virtual void Sent(const FeatureReport& report) = 0;
    // The bytes the read filled, none when it failed.
    virtual void Read(const std::string& path, const std::vector<unsigned char>& reply,
                      bool accepted) = 0;
};
// Null for none, as in the tests.
void SetHost(Host* host);

} // namespace simdisplay
