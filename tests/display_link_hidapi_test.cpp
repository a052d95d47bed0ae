#include "device/DisplayLink.h"

#include <gtest/gtest.h>

namespace {

// Linked against the real hidapi. Under Wine its start-up fails for want of a
// device-property call, and on a machine without the display it finds nothing:
// either way the link must stay usable and report no display.
TEST(DisplayLinkWithSystemHid, FindsNoDisplayAndStaysUsable) {
    DisplayLink& link = DisplayLink::Instance();
    ReconnectDisplays(link);

    EXPECT_EQ(link.DeviceCount(), 0);
    EXPECT_TRUE(link.SendReport(BuildTemperatureReport(42).data()));
    int version = -1;
    EXPECT_FALSE(link.QueryFirmwareVersion(version));
    EXPECT_EQ(version, -1);
}

} // namespace
