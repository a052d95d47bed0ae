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
    // ProgramFolder() is joined straight to the file name, so it has to end with a separator; the
    // path is quoted so that a folder with spaces stays one word, and the arguments follow after
    // one space.
    explicit SensorHostProcess(const std::wstring& arguments)
        : ChildProcess(L"\"" + ProgramFolder() + L"SensorHost.exe\" " + arguments) {}
};

// A null handle from OpenFileMappingA, meaning no mapping of that name is open anywhere, makes
// this false.
bool BlockExists() {
    return static_cast<bool>(
        Veneer::UniqueHandle(OpenFileMappingA(FILE_MAP_READ, FALSE, kSensorBlockName)));
}

// The test maps the block before starting the host and asserts that it made a new one, so every
// value read afterwards can only have come from the host. The clock starts before launch, so the
// two-second limit covers process start-up as well as the first publication.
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
    // 42.7 displays as 42, so the display value drops the fraction rather than rounding to the
    // nearest degree.
    EXPECT_EQ(ToDisplayTemperature(ReadCpuTemperature(reader.Data())).value, 42);

    // Still publishing a second later, until the application terminates it.
    EXPECT_FALSE(host.ExitCodeWithin(1500ms));
    EXPECT_EQ(ReadCpuTemperature(reader.Data()), 42.7f);
}

// No block exists beforehand, so the host has to create it, and OpenExisting is retried until it
// appears. Every sample taken while the running indicator is positive must lie within 30 to 60.
// Three distinct samples are taken as proof that the value moves.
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
        // Samples taken before the indicator is set are ignored, since the temperature slot may
        // not have been written yet.
        return seen.size() >= 3;
    });
    EXPECT_TRUE(moved) << seen.size() << " distinct values";
}

// The machine's own sensors, read from a folder tree of the test's making.
void WritePackageSensor(const fs::path& root, const char* millidegrees) {
    // Lays out one hwmon chip named coretemp whose temp1 carries the package label. The input is
    // in millidegrees, so "55500" stands for 55.5 °C.
    fs::create_directories(root / "hwmon" / "hwmon0");
    std::ofstream(root / "hwmon" / "hwmon0" / "name") << "coretemp\n";
    std::ofstream(root / "hwmon" / "hwmon0" / "temp1_label") << "Package id 0\n";
    std::ofstream(root / "hwmon" / "hwmon0" / "temp1_input") << millidegrees << "\n";
}

// Keyed by process id so that concurrent test processes get separate trees. Callers clear it first
// to drop anything that an earlier process with the same id left.
fs::path SensorTreeRoot() {
    return fs::temp_directory_path() /
           ("sensorhost-process-" + std::to_string(GetCurrentProcessId()));
}

// The tree holds a single package sensor at 55500 millidegrees, which the host must publish as
// 55.5.
TEST(SensorHostProcess, PublishesTheCpuSensorOfTheSensorTree) {
    const fs::path root = SensorTreeRoot();
    fs::remove_all(root);
    WritePackageSensor(root, "55500");
    // A value that only a publication of the host can replace.
    SensorBlockView block;
    ASSERT_TRUE(block.Map(FILE_MAP_WRITE));
    block.Plant(kCpuTemperatureOffset, 99.0f);

    SensorHostProcess host(L"--sensor-root \"" + root.wstring() + L"\"");
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(WaitUntil([&] { return block.At(kRunningIndicatorOffset) > 0.0f; }));
    EXPECT_EQ(block.At(kCpuTemperatureOffset), 55.5f);
    // This removal is skipped when an assertion above returns early, which is why each test clears
    // the root before use.
    fs::remove_all(root);
}

// Carries the process to look for into the enumeration callback and the first matching window back
// out of it. found stays null if that process has no top-level window.
struct WindowSearch {
    DWORD processId;
    HWND found;
};

// Returning TRUE lets EnumWindows go on to the next top-level window. FALSE stops it at the first
// window owned by the wanted process.
BOOL CALLBACK FindWindowOfProcess(HWND window, LPARAM context) {
    auto& search = *reinterpret_cast<WindowSearch*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search.processId)
        return TRUE;
    search.found = window;
    return FALSE;
}

// The view stays mapped in this process after the host exits, so the values the host left behind
// can still be read. The indicator must be back at 0, while the temperature keeps the last
// published 40.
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

    // Exit code 0 marks a normal end; a timeout would give an empty optional instead.
    EXPECT_EQ(host.ExitCodeWithin(kPatience), std::optional<DWORD>(0));
    EXPECT_EQ(block.At(kRunningIndicatorOffset), 0.0f);
    EXPECT_EQ(block.At(kCpuTemperatureOffset), 40.0f);
}

// Asks the program to stop as taskkill without /f does: WM_CLOSE to its top-level window.
bool AskToClose(const ChildProcess& host) {
    // False when the process has no top-level window yet or the message cannot be posted. Posting
    // does not wait for the window to handle the message.
    WindowSearch search{host.Id(), nullptr};
    EnumWindows(FindWindowOfProcess, reinterpret_cast<LPARAM>(&search));
    return search.found && PostMessageW(search.found, WM_CLOSE, 0, 0);
}

// While the sensor tree has no CPU sensor the program publishes a moving value, so that a display
// still shows something alive, and says so once; it takes the sensor as soon as one appears.
TEST(SensorHostProcess, PublishesAMovingValueUntilASensorCanBeRead) {
    // The folder exists but is empty, so at first the host finds no sensor.
    const fs::path root = SensorTreeRoot();
    fs::remove_all(root);
    fs::create_directories(root);
    SensorHostProcess host(L"--sensor-root \"" + root.wstring() + L"\"");
    ASSERT_TRUE(host.Started());
    SensorBlockView block;
    ASSERT_TRUE(WaitUntil([&] { return block.OpenExisting(); }));

    std::set<float> seen;
    // The result is not asserted here; the size check below reports how many distinct values
    // arrived.
    WaitUntil([&] {
        if (block.At(kRunningIndicatorOffset) > 0.0f)
            seen.insert(block.At(kCpuTemperatureOffset));
        return seen.size() >= 3;
    });
    ASSERT_GE(seen.size(), 3u) << "distinct values published";
    // A std::set is ordered, so its first and last elements are the lowest and highest values
    // seen, and both must lie within 35 to 85.
    EXPECT_GE(*seen.begin(), 35.0f);
    EXPECT_LE(*seen.rbegin(), 85.0f);

    // The sensor is added while the host runs, so the host must keep looking and switch to 55.5
    // once the sensor appears.
    WritePackageSensor(root, "55500");
    EXPECT_TRUE(WaitUntil([&] { return block.At(kCpuTemperatureOffset) == 55.5f; }));

    // Output() returns only once the program has ended.
    ASSERT_TRUE(AskToClose(host));
    ASSERT_EQ(host.ExitCodeWithin(kPatience), std::optional<DWORD>(0));
    const std::string errors = host.Output();
    const std::string noSensor =
        "no CPU temperature sensor found; publishing a wave from 35 to 85 \u00B0C";
    // The second search starts just after the first match, so finding the message again means it
    // was printed more than once. The switch-over message is searched from the first match, so it
    // has to come after it.
    const std::size_t said = errors.find(noSensor);
    ASSERT_NE(said, std::string::npos) << errors;
    EXPECT_EQ(errors.find(noSensor, said + 1), std::string::npos) << "said more than once\n"
                                                                  << errors;
    EXPECT_NE(errors.find("reading the CPU temperature from", said), std::string::npos) << errors;
    fs::remove_all(root);
}

// A copy of SensorHost.exe in a folder of its own, where a test writes the arguments file beside
// it. Removed at the end.
class SensorHostCopy {
public:
    // The static counter plus the process id gives each copy a new folder of its own, so
    // copy_file, which by default fails if the target exists, never meets an earlier copy.
    SensorHostCopy() {
        static int count = 0;
        m_folder = fs::temp_directory_path() /
                   ("sensorhost-copy-" + std::to_string(GetCurrentProcessId()) + "-" +
                    std::to_string(++count));
        fs::create_directories(m_folder);
        fs::copy_file(ProgramFolder() + L"SensorHost.exe", m_folder / L"SensorHost.exe");
    }
    // Uses the error_code overload so that a failure to delete never throws out of a destructor.
    ~SensorHostCopy() {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }
    // Copying is forbidden so that two objects never delete the same folder.
    SensorHostCopy(const SensorHostCopy&) = delete;
    SensorHostCopy& operator=(const SensorHostCopy&) = delete;

    const fs::path& Folder() const { return m_folder; }
    fs::path ArgumentsFile() const { return m_folder / L"SensorHost.args"; }
    // Binary mode writes the bytes exactly as given, so the byte order mark and CRLF cases reach
    // the host unchanged.
    void WriteArguments(const std::string& contents) const {
        std::ofstream(ArgumentsFile(), std::ios::binary) << contents;
    }
    // With no arguments the command line is only the quoted path, with no trailing space.
    std::wstring CommandLine(const std::wstring& arguments) const {
        const std::wstring program = L"\"" + (m_folder / L"SensorHost.exe").wstring() + L"\"";
        return arguments.empty() ? program : program + L" " + arguments;
    }

private:
    fs::path m_folder;
};

// The application starts the program without arguments; the file beside it says what to publish.
TEST(SensorHostProcess, PublishesWhatItsArgumentsFileSaysUnlessTheCommandLineSaysOtherwise) {
    const struct {
        const char* name;
        std::string contents;
        std::wstring arguments;
        float celsius;
    } cases[] = {
        {"the file alone", "--temp 42.5", L"", 42.5f},
        {"a file as an editor saves it", "\xEF\xBB\xBF# for the demo\r\n\r\n--temp 42.5\r\n", L"",
         42.5f},
        {"the command line over the file", "--temp 42.5", L"--temp 40", 40.0f},
        {"the command line over a bad file", "--temp forty", L"--temp 40", 40.0f},
    };
    // Each case gets a fresh copy and a freshly planted 99, so a value left by an earlier case
    // cannot pass. The last case shows that a file which would be rejected on its own does not
    // stop a run whose command line brings its own arguments.
    for (const auto& c : cases) {
        const SensorHostCopy copy;
        copy.WriteArguments(c.contents);
        // A value that only a publication of the host can replace.
        SensorBlockView block;
        ASSERT_TRUE(block.Map(FILE_MAP_WRITE));
        block.Plant(kCpuTemperatureOffset, 99.0f);

        // ChildProcess is used directly because the program lives in the copy's folder, not in the
        // test's.
        ChildProcess host(copy.CommandLine(c.arguments));
        ASSERT_TRUE(host.Started()) << c.name;
        ASSERT_TRUE(WaitUntil([&] { return block.At(kRunningIndicatorOffset) > 0.0f; })) << c.name;
        EXPECT_EQ(block.At(kCpuTemperatureOffset), c.celsius) << c.name;
    }
}

// A file it cannot follow stops it as a bad command line does, rather than have it publish
// something nobody asked for.
TEST(SensorHostProcess, RejectsABadArgumentsFileAsABadCommandLine) {
    // A bad command line is run first to learn its exit code, so that each bad file can be
    // required to end with exactly that code.
    std::optional<DWORD> badCommandLineCode;
    {
        const SensorHostCopy copy;
        ChildProcess host(copy.CommandLine(L"--temperature 40"));
        ASSERT_TRUE(host.Started());
        badCommandLineCode = host.ExitCodeWithin(kPatience);
        ASSERT_TRUE(badCommandLineCode);
        ASSERT_NE(*badCommandLineCode, 0u);
    }
    const struct {
        const char* name;
        std::optional<std::string> contents; // none: a folder of that name
        const char* mentions;
    } cases[] = {
        {"bad value", "--temp forty\r\n", "--temp: \"forty\" is not a finite number"},
        {"quotes", "--sensor-root \"C:\\sys\\class\"", "quotes are not understood"},
        {"UTF-16", std::string("\xFF\xFE-\0-\0", 6), "not UTF-8 text"},
        {"a folder", std::nullopt, "cannot be read"},
    };
    for (const auto& c : cases) {
        const SensorHostCopy copy;
        // With no contents, a folder is made under the arguments file's name, so the file exists
        // but cannot be read as one.
        if (c.contents)
            copy.WriteArguments(*c.contents);
        else
            fs::create_directory(copy.ArgumentsFile());
        ChildProcess host(copy.CommandLine(L""));
        ASSERT_TRUE(host.Started()) << c.name;
        ASSERT_EQ(host.ExitCodeWithin(kPatience), badCommandLineCode) << c.name;
        const std::string errors = host.Output();
        // The message must name the file as the copy's folder name followed by the file name, and
        // then state the fault.
        const std::string where =
            copy.Folder().filename().string() + "\\SensorHost.args: " + c.mentions;
        EXPECT_NE(errors.find(where), std::string::npos) << c.name << ": " << errors;
        EXPECT_NE(errors.find("usage: SensorHost"), std::string::npos) << errors;
        // Nothing in this test maps a block, so its absence shows that the host stopped before
        // creating one.
        EXPECT_FALSE(BlockExists()) << c.name;
    }
}

// Each case must end with a nonzero code, name its mistake, print the usage and leave no block
// behind.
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
