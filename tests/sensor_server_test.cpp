// The application's control of the sensor server: against real SensorHost processes
// where the system can be arranged, through the functions' seams where it cannot
// (another logon session, exactly what CreateProcessW is given, ntdll missing).

#include "device/SensorBlockLayout.h"
#include "device/SensorServer.h"
#include "support/ChildProcess.h"
#include "support/SensorBlockFixtures.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;
using support::WaitUntil;
using Veneer::UniqueHandle;
using TickResult = SensorServerWatchdog::TickResult;

std::wstring Quoted(const fs::path& path) {
    return L"\"" + path.wstring() + L"\"";
}

fs::path TestsSensorHost() {
    return ProgramFolder() + L"SensorHost.exe";
}

bool Ended(HANDLE process) {
    return WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
}

UniqueHandle Duplicate(HANDLE process) {
    HANDLE copy = nullptr;
    DuplicateHandle(GetCurrentProcess(), process, GetCurrentProcess(), &copy, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    return UniqueHandle(copy);
}

bool Listed(DWORD processId) {
    const auto processes = ListProcesses();
    return processes && std::ranges::any_of(*processes, [&](const ProcessEntry& entry) {
               return entry.id == processId;
           });
}

bool AnyRunsNamed(std::wstring_view executable) {
    const auto processes = ListProcesses();
    return processes && std::ranges::any_of(*processes, [&](const ProcessEntry& entry) {
               return CompareStringOrdinal(entry.executable.c_str(), -1, executable.data(),
                                           static_cast<int>(executable.size()), TRUE) == CSTR_EQUAL;
           });
}

// A folder tree of the test's own under the temporary folder, with copies of the
// SensorHost.exe built beside the tests planted where a test wants them. Removed at the
// end: whatever runs from it must have ended before.
class PlantedFiles {
public:
    PlantedFiles()
        : m_root(fs::temp_directory_path() /
                 ("sensor-server-test-" + std::to_string(GetCurrentProcessId()))) {
        fs::remove_all(m_root);
        fs::create_directories(m_root);
    }
    ~PlantedFiles() {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    PlantedFiles(const PlantedFiles&) = delete;
    PlantedFiles& operator=(const PlantedFiles&) = delete;

    // A folder under the root with its trailing backslash, as ModuleFolder gives one.
    std::wstring Folder(const fs::path& relative) const {
        fs::create_directories(m_root / relative);
        return (m_root / relative).wstring() + L"\\";
    }
    // Copies SensorHost.exe to the path under the root; returns the copy's path.
    fs::path Plant(const fs::path& relative) const {
        const fs::path copy = m_root / relative;
        fs::create_directories(copy.parent_path());
        fs::copy_file(TestsSensorHost(), copy);
        return copy;
    }
    // Both builds of the sensor server in a program folder (relative to the root).
    void PlantServers(const fs::path& programFolder) const {
        Plant(programFolder / L"SensorKit" / kSensorServerExecutable);
        Plant(programFolder / L"SensorKitWin7" / kSensorServerExecutable);
    }

private:
    fs::path m_root;
};

// A process the test started, ended at the end if it still runs.
class RunningProgram {
public:
    explicit RunningProgram(UniqueHandle process) : m_process(std::move(process)) {}
    ~RunningProgram() {
        if (m_process && TerminateProcess(m_process.Get(), 0))
            WaitForSingleObject(m_process.Get(), INFINITE);
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    HANDLE Get() const { return m_process.Get(); }

private:
    UniqueHandle m_process;
};

DiagnosticSink CollectInto(std::vector<std::string>& lines) {
    return [&lines](std::string_view line) {
        lines.emplace_back(line);
    };
}

std::wstring ImagePath(HANDLE process) {
    std::wstring path(32768, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    if (!QueryFullProcessImageNameW(process, 0, path.data(), &size))
        return {};
    path.resize(size);
    return path;
}

// ---- Stopping ----------------------------------------------------------------------

// Copies of the sensor server under names of any case, started with a fixed temperature.
struct RunningServers {
    explicit RunningServers(const PlantedFiles& files,
                            std::initializer_list<const wchar_t*> names) {
        int folder = 0;
        for (const wchar_t* name : names) {
            const fs::path copy = files.Plant(fs::path(std::to_wstring(folder++)) / name);
            copies.push_back(std::make_unique<ChildProcess>(Quoted(copy) + L" --temp 40"));
        }
    }
    // Each one is in the process list before a test looks for it.
    bool Started() const {
        return std::ranges::all_of(copies, [](const auto& copy) {
            return copy->Started() && WaitUntil([&] { return Listed(copy->Id()); });
        });
    }
    std::vector<std::unique_ptr<ChildProcess>> copies;
};

TEST(StopSensorServer, EndsEveryCopyWhateverTheCaseOfItsNameAndLeavesOtherPrograms) {
    const PlantedFiles files;
    const RunningServers servers(files, {L"SensorHost.exe", L"SENSORHOST.EXE", L"sensorhost.exe"});
    const RunningServers bystanders(files, {L"SensorHost2.exe", L"OtherHost.exe"});
    ASSERT_TRUE(servers.Started());
    ASSERT_TRUE(bystanders.Started());

    EXPECT_TRUE(StopSensorServer());
    // Gone when the call returns: the next start does not meet an old copy.
    for (const auto& server : servers.copies)
        EXPECT_EQ(server->ExitCodeWithin(0ms), std::optional<DWORD>(0)) << server->Id();
    for (const auto& bystander : bystanders.copies)
        EXPECT_FALSE(bystander->ExitCodeWithin(0ms)) << bystander->Id();

    EXPECT_TRUE(StopSensorServer()) << "nothing left to stop";
}

// Another logon session cannot be made here, so the lookup places copies in one.
TEST(StopSensorServer, LeavesTheServersOfOtherSessionsAndOfSessionsItCannotTell) {
    const PlantedFiles files;
    const RunningServers servers(files, {L"SensorHost.exe", L"SensorHost.exe", L"SensorHost.exe"});
    ASSERT_TRUE(servers.Started());
    const ChildProcess& own = *servers.copies[0];
    const ChildProcess& foreign = *servers.copies[1];
    const ChildProcess& untold = *servers.copies[2];
    const DWORD ownSession = ProcessSession(GetCurrentProcessId()).value();
    const SessionLookup sessionOf = [&](DWORD processId) -> std::optional<DWORD> {
        if (processId == foreign.Id())
            return ownSession + 1;
        if (processId == untold.Id())
            return std::nullopt;
        return ProcessSession(processId);
    };

    EXPECT_TRUE(StopSensorServer(ListProcesses, sessionOf));
    EXPECT_EQ(own.ExitCodeWithin(0ms), std::optional<DWORD>(0));
    EXPECT_FALSE(foreign.ExitCodeWithin(0ms));
    EXPECT_FALSE(untold.ExitCodeWithin(0ms));
}

TEST(StopSensorServer, FailsWhenTheProcessListCannotBeRead) {
    EXPECT_FALSE(StopSensorServer([] { return std::nullopt; }, ProcessSession));
    EXPECT_TRUE(StopSensorServer([] { return std::vector<ProcessEntry>{}; }, ProcessSession));
}

// ---- The build for the Windows version ---------------------------------------------

TEST(SensorServerPath, ChoosesTheBuildByTheWindowsMajorVersion) {
    const std::wstring folder = L"C:\\Tools\\Display\\";
    const struct {
        DWORD major;
        const wchar_t* path;
    } cases[] = {
        {10, L"C:\\Tools\\Display\\SensorKit\\SensorHost.exe"}, // Windows 10 and 11
        {11, L"C:\\Tools\\Display\\SensorKit\\SensorHost.exe"},
        {6, L"C:\\Tools\\Display\\SensorKitWin7\\SensorHost.exe"}, // 7, 8 and 8.1
        {9, L"C:\\Tools\\Display\\SensorKitWin7\\SensorHost.exe"},
        {0, L"C:\\Tools\\Display\\SensorKitWin7\\SensorHost.exe"}, // not determined
    };
    for (const auto& c : cases)
        EXPECT_EQ(SensorServerPath(folder, c.major), c.path) << c.major;
}

TEST(WindowsMajorVersion, IsTheSystemsOwnMajorVersion) {
    // RtlGetVersion answers from the same numbers, whatever the manifest declares.
    using GetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
    const auto getVersion = reinterpret_cast<GetVersionFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    ASSERT_NE(getVersion, nullptr);
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    ASSERT_EQ(getVersion(&version), 0);

    std::vector<std::string> lines;
    EXPECT_EQ(WindowsMajorVersion(VersionSource{}, CollectInto(lines)), version.dwMajorVersion);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(IsWindows10OrLater(), version.dwMajorVersion >= 10);
}

// The lines are written in code page 936: the expected bytes are that code page's.
TEST(WindowsMajorVersion, ReportsAMissingModuleOrFunctionInCodePage936AsUndetermined) {
    const struct {
        VersionSource source;
        const char* line;
    } cases[] = {
        {{L"no-such-module.dll", "RtlGetNtVersionNumbers"},
         "\xCE\xDE\xB7\xA8\xBC\xD3\xD4\xD8 no-such-module.dll"},
        {{L"ntdll.dll", "NoSuchFunction"},
         "\xCE\xDE\xB7\xA8\xBB\xF1\xC8\xA1 NoSuchFunction "
         "\xBA\xAF\xCA\xFD\xB5\xC4\xB5\xD8\xD6\xB7"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines;
        EXPECT_EQ(WindowsMajorVersion(c.source, CollectInto(lines)), 0u) << c.line;
        EXPECT_EQ(lines, std::vector<std::string>{c.line});
    }
}

// ---- Starting ----------------------------------------------------------------------

TEST(StartProgram, GivesTheFullPathAsApplicationAndTheWholePathQuotedAsCommandLine) {
    std::wstring longPath = L"C:\\Program Files";
    while (longPath.size() < 300)
        longPath += L"\\A folder with a long name";
    longPath += L"\\SensorKit\\SensorHost.exe";
    const std::wstring paths[] = {L"C:\\Program Files\\Thermo Link\\SensorKit\\SensorHost.exe",
                                  longPath};
    for (const std::wstring& path : paths) {
        std::wstring application;
        std::wstring commandLine;
        const UniqueHandle process =
            StartProgram(path, [&](const wchar_t* givenApplication, wchar_t* givenCommandLine,
                                   PROCESS_INFORMATION&) {
                application = givenApplication ? givenApplication : L"(none)";
                commandLine = givenCommandLine;
                return false;
            });
        EXPECT_FALSE(process);
        EXPECT_EQ(application, path);
        EXPECT_EQ(commandLine, L"\"" + path + L"\"");
    }
}

// Started from the prefix of an unquoted path, Program.exe would run (elevated, as the
// application is) instead of the sensor server.
TEST(StartSensorServer, StartsTheServerOfAFolderWithSpacesAndNoProgramPlantedAtAPrefix) {
    const PlantedFiles files;
    const fs::path program = L"Program Files\\Thermo Link";
    files.PlantServers(program);
    files.Plant(L"Program.exe");
    files.Plant(L"Program Files\\Thermo.exe");

    const RunningProgram server(StartSensorServer(files.Folder(program)));
    ASSERT_TRUE(server.Get());
    EXPECT_FALSE(Ended(server.Get()));
    EXPECT_TRUE(fs::equivalent(ImagePath(server.Get()),
                               SensorServerPath(files.Folder(program), WindowsMajorVersion())))
        << ImagePath(server.Get());
    EXPECT_FALSE(AnyRunsNamed(L"Program.exe"));
    EXPECT_FALSE(AnyRunsNamed(L"Thermo.exe"));
}

// ---- The watchdog ------------------------------------------------------------------

// A block of the sensor server's layout with the given running indicator.
class BlockImage {
public:
    explicit BlockImage(float runningIndicator) {
        std::memcpy(m_bytes.data() + kRunningIndicatorOffset, &runningIndicator,
                    sizeof runningIndicator);
    }
    const void* Data() const { return m_bytes.data(); }

private:
    alignas(4) std::array<BYTE, kSensorBlockSize> m_bytes{};
};

// Counts a watchdog's start attempts and keeps a handle of every process started, so that
// the test still sees them after the watchdog let go; ends those still running at the end.
class StartLog {
public:
    explicit StartLog(std::function<UniqueHandle()> start) : m_start(std::move(start)) {}
    ~StartLog() {
        for (const UniqueHandle& process : m_started)
            if (TerminateProcess(process.Get(), 0))
                WaitForSingleObject(process.Get(), INFINITE);
    }
    StartLog(const StartLog&) = delete;
    StartLog& operator=(const StartLog&) = delete;

    SensorServerWatchdog::Starter Starter() {
        return [this] {
            ++m_attempts;
            UniqueHandle process = m_start();
            if (process)
                m_started.push_back(Duplicate(process.Get()));
            return process;
        };
    }
    int Attempts() const { return m_attempts; }
    const std::vector<UniqueHandle>& Started() const { return m_started; }

private:
    std::function<UniqueHandle()> m_start;
    int m_attempts = 0;
    std::vector<UniqueHandle> m_started;
};

UniqueHandle StartTestsSensorHost() {
    return StartProgram(TestsSensorHost());
}

// A sensor server that fails at once: its process has ended by the time the next tick comes.
UniqueHandle StartAndLetEnd() {
    const ChildProcess failing(Quoted(TestsSensorHost()) + L" --no-such-option");
    UniqueHandle process = Duplicate(
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, failing.Id()));
    failing.ExitCodeWithin(15s);
    return process;
}

TEST(SensorServerWatchdog, StartsOnTwelveTicksInAllWhileNothingRunsThenAsksToStopTheTimer) {
    const struct {
        const char* name;
        std::function<UniqueHandle()> start;
        std::size_t processes;
    } cases[] = {
        {"executable missing", [] { return UniqueHandle(); }, 0},
        {"server ends at once", StartAndLetEnd, 12},
    };
    const BlockImage unpublished(0.0f);
    for (const auto& c : cases) {
        StartLog log(c.start);
        SensorServerWatchdog watchdog(log.Starter());
        std::vector<TickResult> results;
        for (int tick = 0; tick < 20; ++tick)
            results.push_back(watchdog.Tick(unpublished.Data()));

        std::vector<TickResult> expected(20, TickResult::StopTimer);
        std::fill_n(expected.begin(), 11, TickResult::KeepTimer);
        EXPECT_EQ(results, expected) << c.name;
        EXPECT_EQ(log.Attempts(), 12) << c.name;
        EXPECT_EQ(log.Started().size(), c.processes) << c.name;
    }
}

TEST(SensorServerWatchdog, StartsOnlyWhileTheBlockShowsNoActivity) {
    const struct {
        const char* name;
        std::optional<float> runningIndicator; // none: the block is not mapped
        int attempts;
    } cases[] = {
        {"not mapped", std::nullopt, 3},
        {"zero", 0.0f, 3},
        {"negative", -1.0f, 3},
        {"running", 1.0f, 0},
        {"small but running", 1e-30f, 0},
        {"not a number", std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) {
        StartLog log([] { return UniqueHandle(); });
        SensorServerWatchdog watchdog(log.Starter());
        const BlockImage block(c.runningIndicator.value_or(0.0f));
        for (int tick = 0; tick < 3; ++tick)
            EXPECT_EQ(watchdog.Tick(c.runningIndicator ? block.Data() : nullptr),
                      TickResult::KeepTimer);
        EXPECT_EQ(log.Attempts(), c.attempts) << c.name;
    }
}

TEST(SensorServerWatchdog, StartsNoSecondCopyWhileItsChildRunsAndAnotherOnceItHasEnded) {
    StartLog log(StartTestsSensorHost);
    SensorServerWatchdog watchdog(log.Starter());
    const BlockImage unpublished(0.0f);

    watchdog.Start();
    for (int tick = 0; tick < 3; ++tick)
        watchdog.Tick(unpublished.Data());
    ASSERT_EQ(log.Started().size(), 1u);
    EXPECT_FALSE(Ended(log.Started()[0].Get()));

    TerminateProcess(log.Started()[0].Get(), 1);
    WaitForSingleObject(log.Started()[0].Get(), INFINITE);
    watchdog.Tick(unpublished.Data());
    ASSERT_EQ(log.Started().size(), 2u);
    EXPECT_FALSE(Ended(log.Started()[1].Get()));
}

TEST(SensorServerWatchdog, EndsItsChildAtShutdownAndWhenDestroyed) {
    const struct {
        const char* name;
        bool destroy;
    } cases[] = {{"Shutdown", false}, {"destructor", true}};
    for (const auto& c : cases) {
        StartLog log(StartTestsSensorHost);
        std::optional<SensorServerWatchdog> watchdog(std::in_place, log.Starter());
        watchdog->Start();
        ASSERT_EQ(log.Started().size(), 1u) << c.name;
        ASSERT_FALSE(Ended(log.Started()[0].Get())) << c.name;

        if (c.destroy)
            watchdog.reset();
        else
            watchdog->Shutdown();
        EXPECT_TRUE(Ended(log.Started()[0].Get())) << c.name;
    }
}

// The whole way with the real server: missing at first, then put in place.
TEST(SensorServerWatchdog, TriesAMissingServerAgainOnLaterTicksAndLeavesItOnceItPublishes) {
    const PlantedFiles files;
    const std::wstring folder = files.Folder(L"program");
    StartLog log([&] { return StartSensorServer(folder); });
    SensorServerWatchdog watchdog(log.Starter());
    SensorBlockView block;
    ASSERT_TRUE(block.Map());

    for (int tick = 0; tick < 3; ++tick)
        EXPECT_EQ(watchdog.Tick(block.Data()), TickResult::KeepTimer);
    EXPECT_EQ(log.Attempts(), 3);
    EXPECT_TRUE(log.Started().empty());

    files.PlantServers(L"program");
    watchdog.Tick(block.Data());
    ASSERT_EQ(log.Started().size(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return block.At(kRunningIndicatorOffset) > 0.0f; }));
    for (int tick = 0; tick < 3; ++tick)
        watchdog.Tick(block.Data());
    EXPECT_EQ(log.Attempts(), 4);

    watchdog.Shutdown();
    EXPECT_TRUE(Ended(log.Started()[0].Get()));
}

} // namespace
