/*
 * Tests how SensorBlockView maps the shared sensor block and how ToDisplayTemperature turns a
 * Celsius reading into a shown value. A reader that maps before any FakeSensorServer exists
 * creates a zero-filled block, and a server started later writes into that same block. A server
 * that runs first has its block attached and its values read back. Mapping fails on a short
 * section or on a name held by another kind of object.
 */
#include "device/SensorBlock.h"
#include "support/SensorBlockFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The reader maps first, so createdNew is true and both fields read 0. A temperature of 0 is not
// published.
TEST(SensorBlock, CreatesTheZeroFilledBlockWhenNoSensorServerRuns) {
    SensorBlockView reader;
    ASSERT_TRUE(reader.Map());
    EXPECT_TRUE(reader.createdNew);
    EXPECT_EQ(ReadCpuTemperature(reader.Data()), 0.0f);
    EXPECT_EQ(ReadRunningIndicator(reader.Data()), 0.0f);
    EXPECT_FALSE(ToDisplayTemperature(ReadCpuTemperature(reader.Data())).publish);

    // A sensor server started later attaches to our block and its values show.
    FakeSensorServer server;
    ASSERT_TRUE(server.Ready());
    server.Publish(kCpuTemperatureOffset, 51.5f);
    server.Publish(kRunningIndicatorOffset, 1.0f);
    // The reader's existing view shows the server's writes without mapping again.
    EXPECT_EQ(ReadCpuTemperature(reader.Data()), 51.5f);
    EXPECT_GT(ReadRunningIndicator(reader.Data()), 0.0f);
}

TEST(SensorBlock, AttachesToTheBlockOfARunningSensorServer) {
    FakeSensorServer server;
    ASSERT_TRUE(server.Ready());
    server.Publish(kCpuTemperatureOffset, 42.7f);
    server.Publish(kRunningIndicatorOffset, 3.0f);

    SensorBlockView reader;
    ASSERT_TRUE(reader.Map());
    EXPECT_FALSE(reader.createdNew);
    EXPECT_EQ(ReadCpuTemperature(reader.Data()), 42.7f);
    EXPECT_EQ(ReadRunningIndicator(reader.Data()), 3.0f);
    EXPECT_EQ(ToDisplayTemperature(ReadCpuTemperature(reader.Data())).value, 42);
}

// Wine is detected by the wine_get_version export of its ntdll.
bool RunningUnderWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST(SensorBlock, ABlockShorterThanExpectedStaysUnmapped) {
    if (RunningUnderWine())
        GTEST_SKIP() << "Wine rounds a section up to whole pages and maps past its end";
    // A section of only 100 bytes is too short, so Map fails and no view is kept, yet the mapping
    // handle remains.
    FakeSensorServer server(100);
    ASSERT_TRUE(server.Ready());

    SensorBlockView reader;
    EXPECT_FALSE(reader.Map());
    EXPECT_FALSE(reader.view);
    // The handle stays stored; a later attempt opens the mapping again.
    EXPECT_TRUE(reader.mapping);
}

TEST(SensorBlock, ANameHeldByAnotherKindOfObjectLeavesTheBlockUnmapped) {
    // A mutex holding the block's name makes Map fail with both handles empty. After Reset frees
    // the name, Map succeeds.
    Veneer::UniqueHandle clash(CreateMutexA(nullptr, FALSE, kSensorBlockName));
    ASSERT_TRUE(clash);

    SensorBlockView reader;
    EXPECT_FALSE(reader.Map());
    EXPECT_FALSE(reader.mapping);
    EXPECT_FALSE(reader.view);
    clash.Reset();

    // Once the name is free the next attempt succeeds.
    EXPECT_TRUE(reader.Map());
}

TEST(DisplayTemperature, TruncatesTowardZeroAndCapsAt99) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr int intMin = std::numeric_limits<int>::min();
    struct Case {
        float celsius;
        bool publish;
        int value;
    };
    // Truncation goes toward zero (-3.7 gives -3, 98.99 gives 98). Anything above 99, infinity
    // included, caps at 99. Both zeros stay unpublished, and hugely negative values give INT_MIN.
    const Case cases[] = {
        {49.9f, true, 49},    {100.7f, true, 99},     {99.9f, true, 99},
        {150.0f, true, 99},   {98.99f, true, 98},     {0.4f, true, 0},
        {-0.4f, true, 0},     {-3.7f, true, -3},      {0.0f, false, 0},
        {-0.0f, false, 0},    {inf, true, 99},        {1e30f, true, 99},
        {-inf, true, intMin}, {-1e30f, true, intMin}, {-2147483648.0f, true, intMin},
    };
    for (const Case& c : cases) {
        const DisplayTemperature t = ToDisplayTemperature(c.celsius);
        EXPECT_EQ(t.publish, c.publish) << c.celsius;
        if (c.publish) {
            EXPECT_EQ(t.value, c.value) << c.celsius;
        }
    }
}

TEST(DisplayTemperature, NotANumberPublishesNothing) {
    // NaN of either sign publishes nothing.
    EXPECT_FALSE(ToDisplayTemperature(std::nanf("")).publish);
    EXPECT_FALSE(ToDisplayTemperature(-std::nanf("")).publish);
}

} // namespace
