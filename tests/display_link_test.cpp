#include "device/DisplayLink.h"
#include "simdisplay/SimulatedDisplay.h"
#include "support/SimulatedDisplays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using simdisplay::Interface;
using simdisplay::VersionReply;

using support::kDisplayPathA;
using support::kDisplayPathB;
using support::ReportsTo;
using support::ResetDisplays;

class DisplayLinkTest : public ::testing::Test {
protected:
    void SetUp() override { ResetDisplays(); }
    void TearDown() override { ResetDisplays(); }
    void Reconnect() { ReconnectDisplays(link); }

    DisplayLink& link = DisplayLink::Instance();
};

TEST(DisplayReports, TemperatureReportCarriesThreeDigits) {
    struct Case {
        int temperature;
        unsigned char hundreds, tens, units;
    };
    const Case cases[] = {{7, 0, 0, 7},  {42, 0, 4, 2}, {0, 0, 0, 0},
                          {99, 0, 9, 9}, {-3, 0, 0, 0}, {-42, 0, 0, 0}};
    for (const Case& c : cases) {
        const DisplayReport report = BuildTemperatureReport(c.temperature);
        EXPECT_EQ(report[0], 0x07);
        EXPECT_EQ(report[1], 0xFF);
        EXPECT_EQ(report[2], 0xFF);
        EXPECT_EQ(report[3], c.hundreds) << c.temperature;
        EXPECT_EQ(report[4], c.tens) << c.temperature;
        EXPECT_EQ(report[5], c.units) << c.temperature;
        EXPECT_TRUE(std::all_of(report.begin() + 6, report.end(), [](auto b) { return b == 0; }));
    }
}

// The link's tests lean on the simulated display being as strict as a real
// device: it takes a feature report only of exactly its declared length, and
// fills a reply buffer only when that is long enough.
TEST(SimulatedDisplay, HoldsFeatureReportsToTheDeclaredLength) {
    struct Case {
        size_t declared;
        size_t length;
        int sent;
        int read;
    };
    const Case cases[] = {
        {65, 65, 65, 65}, {65, 64, -1, -1}, {65, 66, -1, 65}, {65, 1, -1, -1},
        {64, 64, 64, 64}, {64, 65, -1, 64}, {64, 63, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.declared << " declared, " << c.length << " given");
        simdisplay::Reset();
        Interface display = support::DisplayAt(kDisplayPathA);
        display.featureReportLength = c.declared;
        simdisplay::Attach(display);
        const HidDeviceHandle device(hid_open_path(kDisplayPathA));
        ASSERT_TRUE(device);

        const auto versionRequest = [](size_t length) {
            std::vector<unsigned char> request(length);
            request[0] = kDisplayReportId;
            if (length > 1)
                request[1] = 0xFD;
            return request;
        };
        const auto request = versionRequest(c.length);
        EXPECT_EQ(hid_send_feature_report(device.Get(), request.data(), request.size()), c.sent);
        // A request the display takes, so that it has a reply ready.
        const auto accepted = versionRequest(c.declared);
        ASSERT_EQ(hid_send_feature_report(device.Get(), accepted.data(), accepted.size()),
                  static_cast<int>(c.declared));
        auto reply = versionRequest(c.length);
        EXPECT_EQ(hid_get_feature_report(device.Get(), reply.data(), reply.size()), c.read);

        const auto sent = simdisplay::SentReports();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].bytes.size(), c.length);
        EXPECT_EQ(sent[0].accepted, c.sent > 0);
        EXPECT_TRUE(sent[1].accepted);
    }
    simdisplay::Reset();
}

TEST_F(DisplayLinkTest, SendsTheSixtyFiveByteReportToEveryDisplay) {
    simdisplay::Attach(support::DisplayAt(kDisplayPathA));
    simdisplay::Attach(support::DisplayAt(kDisplayPathB));
    Reconnect();
    ASSERT_EQ(link.DeviceCount(), 2);

    EXPECT_TRUE(link.SendReport(BuildTemperatureReport(7).data()));
    EXPECT_TRUE(link.SendReport(BuildTemperatureReport(42).data()));

    const std::vector<unsigned char> seven = {0x07, 0xFF, 0xFF, 0, 0, 7};
    const std::vector<unsigned char> fortyTwo = {0x07, 0xFF, 0xFF, 0, 4, 2};
    for (const char* path : {kDisplayPathA, kDisplayPathB}) {
        const auto reports = ReportsTo(path);
        ASSERT_EQ(reports.size(), 2u) << path;
        for (const auto& report : reports) {
            ASSERT_EQ(report.bytes.size(), 65u);
            EXPECT_TRUE(report.accepted);
            EXPECT_TRUE(std::all_of(report.bytes.begin() + 6, report.bytes.end(),
                                    [](auto b) { return b == 0; }));
        }
        EXPECT_TRUE(std::equal(seven.begin(), seven.end(), reports[0].bytes.begin()));
        EXPECT_TRUE(std::equal(fortyTwo.begin(), fortyTwo.end(), reports[1].bytes.begin()));
    }
}

TEST_F(DisplayLinkTest, OnlyTheFirstDisplayIsAskedForItsVersion) {
    Interface second = support::DisplayAt(kDisplayPathB);
    second.firmwareVersion = 0x0200;
    simdisplay::Attach(support::DisplayAt(kDisplayPathA));
    simdisplay::Attach(second);
    Reconnect();

    int version = 0;
    ASSERT_TRUE(link.QueryFirmwareVersion(version));
    EXPECT_EQ(version, 0x0103);
    EXPECT_TRUE(ReportsTo(kDisplayPathB).empty());
    EXPECT_EQ(simdisplay::FeatureReadCount(kDisplayPathB), 0);

    // The request has the length the display declares: 07 FD, then zeros.
    const auto requests = ReportsTo(kDisplayPathA);
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_EQ(requests[0].bytes.size(), 65u);
    EXPECT_TRUE(requests[0].accepted);
    EXPECT_EQ(requests[0].bytes[0], 0x07);
    EXPECT_EQ(requests[0].bytes[1], 0xFD);
    EXPECT_TRUE(std::all_of(requests[0].bytes.begin() + 2, requests[0].bytes.end(),
                            [](auto b) { return b == 0; }));
}

TEST_F(DisplayLinkTest, VersionReplies) {
    struct Case {
        VersionReply reply;
        bool answered;
        int version;
        int reads;
    };
    const Case cases[] = {
        {VersionReply::Valid, true, 0x0103, 1},
        {VersionReply::WrongFirstByteOnce, true, 0x0103, 2},
        // A display that never answers must not look like firmware 0xFD00
        // (the request's own bytes); the version stays as it was.
        {VersionReply::Never, false, -1, 2},
    };
    for (const Case& c : cases) {
        simdisplay::Reset();
        Interface display = support::DisplayAt(kDisplayPathA);
        display.versionReply = c.reply;
        simdisplay::Attach(display);
        Reconnect();

        int version = -1;
        EXPECT_EQ(link.QueryFirmwareVersion(version), c.answered);
        EXPECT_EQ(version, c.version);
        EXPECT_EQ(simdisplay::FeatureReadCount(kDisplayPathA), c.reads);
    }
}

TEST_F(DisplayLinkTest, OpensOnlyTheVendorInterfaceOfACompositeDisplay) {
    Interface keyboard = support::DisplayAt(R"(\\?\hid#vid_3e5b&pid_6c21&mi_01&col01#kbd)");
    keyboard.usagePage = 0x0001;
    keyboard.usage = 0x0006;
    Interface consumer = support::DisplayAt(R"(\\?\hid#vid_3e5b&pid_6c21&mi_01&col02#cc)");
    consumer.usagePage = 0x000C;
    Interface vendorUsage2 = support::DisplayAt(R"(\\?\hid#vid_3e5b&pid_6c21&mi_02#v2)");
    vendorUsage2.usage = 0x0002;
    Interface otherMaker = support::DisplayAt(R"(\\?\hid#vid_1234&pid_6c21#other)");
    otherMaker.vendorId = 0x1234;
    for (const Interface& device :
         {keyboard, consumer, support::DisplayAt(kDisplayPathA), vendorUsage2, otherMaker})
        simdisplay::Attach(device);
    Reconnect();

    EXPECT_EQ(link.DeviceCount(), 1);
    EXPECT_EQ(simdisplay::OpenHandleCount(), 1);
    link.SendReport(BuildTemperatureReport(30).data());
    const auto reports = simdisplay::SentReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].path, kDisplayPathA);
}

TEST_F(DisplayLinkTest, WithoutADisplayReportsGoNowhereAndNoVersionIsRead) {
    Reconnect();
    EXPECT_EQ(link.DeviceCount(), 0);
    EXPECT_TRUE(link.SendReport(BuildTemperatureReport(42).data()));
    int version = 1234;
    EXPECT_FALSE(link.QueryFirmwareVersion(version));
    EXPECT_EQ(version, 1234);
    EXPECT_TRUE(simdisplay::SentReports().empty());
}

TEST_F(DisplayLinkTest, AClosedLinkSendsNothing) {
    simdisplay::Attach(support::DisplayAt(kDisplayPathA));
    Reconnect();
    link.CloseAll();
    EXPECT_EQ(link.DeviceCount(), 0);
    EXPECT_EQ(simdisplay::OpenHandleCount(), 0);
    EXPECT_FALSE(link.SendReport(BuildTemperatureReport(42).data()));
    int version = 0;
    EXPECT_FALSE(link.QueryFirmwareVersion(version));
    EXPECT_TRUE(simdisplay::SentReports().empty());
}

TEST_F(DisplayLinkTest, FaultyInterfacesAreSkippedOrTolerated) {
    Interface unopenable = support::DisplayAt(R"(\\?\hid#vid_3e5b&pid_6c21#busy)");
    unopenable.openFails = true;
    Interface nameless = support::DisplayAt(kDisplayPathB);
    nameless.productNameFails = true;
    simdisplay::Attach(unopenable);
    simdisplay::Attach(support::DisplayAt(kDisplayPathA));
    simdisplay::Attach(nameless);
    Reconnect();
    EXPECT_EQ(link.DeviceCount(), 2);

    // A display pulled out stays listed until the next reconnect; its failed
    // send does not keep the report from the others.
    simdisplay::Unplug(kDisplayPathA);
    EXPECT_TRUE(link.SendReport(BuildTemperatureReport(55).data()));
    const auto toUnplugged = ReportsTo(kDisplayPathA);
    const auto toAttached = ReportsTo(kDisplayPathB);
    ASSERT_EQ(toUnplugged.size(), 1u);
    ASSERT_EQ(toAttached.size(), 1u);
    EXPECT_FALSE(toUnplugged[0].accepted);
    EXPECT_TRUE(toAttached[0].accepted);

    // The first display can no longer take the version request.
    int version = 77;
    EXPECT_FALSE(link.QueryFirmwareVersion(version));
    EXPECT_EQ(version, 77);
}

TEST_F(DisplayLinkTest, ReconnectReplacesTheOpenHandles) {
    simdisplay::Attach(support::DisplayAt(kDisplayPathA));
    Reconnect();
    Reconnect();
    EXPECT_EQ(link.DeviceCount(), 1);
    EXPECT_EQ(simdisplay::OpenHandleCount(), 1);
}

TEST_F(DisplayLinkTest, ADevicePathLongerThan1023CharactersIsSkipped) {
    const std::string prefix = R"(\\?\hid#vid_3e5b&pid_6c21#)";
    simdisplay::Attach(support::DisplayAt(prefix + std::string(1023 - prefix.size(), 'a')));
    simdisplay::Attach(support::DisplayAt(prefix + std::string(1024 - prefix.size(), 'b')));
    Reconnect();
    EXPECT_EQ(link.DeviceCount(), 1);
    EXPECT_EQ(simdisplay::OpenHandleCount(), 1);
}

} // namespace
