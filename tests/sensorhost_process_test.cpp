// SensorHost.exe run as its own process, read through the application's own
// block reader where it can be.

#include "device/SensorBlock.h"
#include "support/ChildProcess.h"
#include "support/SensorBlockFixtures.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using support::WaitUntil;

// Generous: a slow machine under load still passes, a hang still fails.
constexpr auto kPatience = 15s;

// SensorHost.exe from the test's own folder.
class SensorHostProcess : public ChildProcess {
public:
    explicit SensorHostProcess(const std::wstring& arguments)
        : ChildProcess(L"\"" + ProgramFolder() + L"SensorHost.exe\" " + arguments) {}
};

bool BlockExists() {
    return static_cast<bool>(
        Veneer::UniqueHandle(OpenFileMappingA(FILE_MAP_READ, FALSE, kSensorBlockName)));
}

TEST(SensorHostProcess, PublishesAFixedTemperatureToTheApplicationWithinTwoSeconds) {
    SensorBlockView reader;
    ASSERT_TRUE(reader.Map());
    ASSERT_TRUE(reader.createdNew) << "a block was left over from elsewhere";

    const Clock::time_point start = Clock::now();
    SensorHostProcess host(L"--temp 42.7");
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(WaitUntil([&] { return ReadRunningIndicator(reader.Data()) > 0.0f; }));
    const auto delay = Clock::now() - start;
    EXPECT_LE(delay, 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(delay).count()
                         << " ms";
    EXPECT_EQ(ReadCpuTemperature(reader.Data()), 42.7f);
    EXPECT_EQ(ToDisplayTemperature(ReadCpuTemperature(reader.Data())).value, 42);

    // Still publishing a second later, until the application terminates it.
    EXPECT_FALSE(host.ExitCodeWithin(1500ms));
    EXPECT_EQ(ReadCpuTemperature(reader.Data()), 42.7f);
}

TEST(SensorHostProcess, CreatesTheBlockAndPublishesAMovingWaveWithinItsEnds) {
    ASSERT_FALSE(BlockExists());
    SensorHostProcess host(L"--wave 30 60 4");
    ASSERT_TRUE(host.Started());
    SensorBlockView block;
    ASSERT_TRUE(WaitUntil([&] { return block.OpenExisting(); }));

    std::set<float> seen;
    const bool moved = WaitUntil([&] {
        if (block.At(kRunningIndicatorOffset) > 0.0f) {
            const float celsius = block.At(kCpuTemperatureOffset);
            EXPECT_GE(celsius, 30.0f);
            EXPECT_LE(celsius, 60.0f);
            seen.insert(celsius);
        }
        return seen.size() >= 3;
    });
    EXPECT_TRUE(moved) << seen.size() << " distinct values";
}

// The machine's own sensors, read from a folder tree of the test's making.
TEST(SensorHostProcess, PublishesTheCpuSensorOfTheSensorTreeOrZeroWithoutOne) {
    const fs::path root =
        fs::temp_directory_path() / ("sensorhost-process-" + std::to_string(GetCurrentProcessId()));
    const struct {
        const char* name;
        bool withSensor;
        float celsius;
    } cases[] = {{"package sensor", true, 55.5f}, {"no sensor", false, 0.0f}};
    for (const auto& c : cases) {
        fs::remove_all(root);
        fs::create_directories(root / "hwmon" / "hwmon0");
        if (c.withSensor) {
            std::ofstream(root / "hwmon" / "hwmon0" / "name") << "coretemp\n";
            std::ofstream(root / "hwmon" / "hwmon0" / "temp1_label") << "Package id 0\n";
            std::ofstream(root / "hwmon" / "hwmon0" / "temp1_input") << "55500\n";
        }
        // A value that only a publication of the host can replace.
        SensorBlockView block;
        ASSERT_TRUE(block.Map(FILE_MAP_WRITE));
        block.Plant(kCpuTemperatureOffset, 99.0f);

        SensorHostProcess host(L"--sensor-root \"" + root.wstring() + L"\"");
        ASSERT_TRUE(host.Started());
        ASSERT_TRUE(WaitUntil([&] { return block.At(kRunningIndicatorOffset) > 0.0f; })) << c.name;
        EXPECT_EQ(block.At(kCpuTemperatureOffset), c.celsius) << c.name;
    }
    fs::remove_all(root);
}

struct WindowSearch {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK FindWindowOfProcess(HWND window, LPARAM context) {
    auto& search = *reinterpret_cast<WindowSearch*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search.processId)
        return TRUE;
    search.found = window;
    return FALSE;
}

TEST(SensorHostProcess, StopsWhenAskedToCloseAndClearsTheRunningIndicator) {
    SensorHostProcess host(L"--temp 40");
    ASSERT_TRUE(host.Started());
    SensorBlockView block;
    ASSERT_TRUE(WaitUntil(
        [&] { return block.OpenExisting() && block.At(kRunningIndicatorOffset) > 0.0f; }));

    // What taskkill without /f does: WM_CLOSE to the process's top-level windows.
    WindowSearch search{host.Id(), nullptr};
    EnumWindows(FindWindowOfProcess, reinterpret_cast<LPARAM>(&search));
    ASSERT_NE(search.found, nullptr);
    ASSERT_TRUE(PostMessageW(search.found, WM_CLOSE, 0, 0));

    EXPECT_EQ(host.ExitCodeWithin(kPatience), std::optional<DWORD>(0));
    EXPECT_EQ(block.At(kRunningIndicatorOffset), 0.0f);
    EXPECT_EQ(block.At(kCpuTemperatureOffset), 40.0f);
}

TEST(SensorHostProcess, RejectsABadCommandLineWithoutPublishing) {
    const struct {
        const wchar_t* arguments;
        const char* mentions;
    } cases[] = {
        {L"--temperature 40", "unknown option \"--temperature\""},
        {L"--temp forty", "\"forty\" is not a finite number"},
        {L"--wave 60 30 5", "minimum \"60\" is above the maximum \"30\""},
        {L"--wave 30 60 0", "period \"0\""},
    };
    for (const auto& c : cases) {
        SensorHostProcess host(c.arguments);
        ASSERT_TRUE(host.Started());
        const std::optional<DWORD> exitCode = host.ExitCodeWithin(kPatience);
        ASSERT_TRUE(exitCode) << c.mentions;
        EXPECT_NE(*exitCode, 0u) << c.mentions;
        const std::string errors = host.Output();
        EXPECT_NE(errors.find(c.mentions), std::string::npos) << errors;
        EXPECT_NE(errors.find("usage: SensorHost"), std::string::npos) << errors;
        EXPECT_FALSE(BlockExists()) << c.mentions;
    }
}

} // namespace
