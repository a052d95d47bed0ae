#pragma once

#include "device/DisplayLink.h"
#include "simdisplay/SimulatedDisplay.h"

#include <string>
#include <vector>

namespace support {

// Interface paths of two displays of the same model, as enumeration reports them.
inline constexpr char kDisplayPathA[] =
    R"(\\?\hid#vid_3e5b&pid_6c21&mi_00#7&1a2b3c&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";
inline constexpr char kDisplayPathB[] =
    R"(\\?\hid#vid_3e5b&pid_6c21&mi_00#7&4d5e6f&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";

// A display's vendor interface at the path, with every other property as shipped.
inline simdisplay::Interface DisplayAt(const std::string& path) {
    simdisplay::Interface device;
    device.path = path;
    return device;
}

// Every feature report that reached the interface at the path, in order.
inline std::vector<simdisplay::FeatureReport> ReportsTo(const std::string& path) {
    std::vector<simdisplay::FeatureReport> result;
    for (const auto& report : simdisplay::SentReports())
        if (report.path == path)
            result.push_back(report);
    return result;
}

// The link outlives each test: opens it so that closing takes effect, closes
// it, and forgets every simulated display.
inline void ResetDisplays() {
    ReconnectDisplays(DisplayLink::Instance());
    DisplayLink::Instance().CloseAll();
    simdisplay::Reset();
}

} // namespace support
