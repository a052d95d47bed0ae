// Thermolink.exe from a copy of its program folder, with the simulated displays'
// hidapi.dll in place of the real one and a sensor server told what to publish.

#include "Settings.h"
#include "TrayIcon.h"
#include "device/SensorServer.h"
#include "update/UpdateFiles.h"

#include "support/TrayProbe.h"
#include "support/ChildProcess.h"
#include "support/MouseInput.h"
#include "support/Wait.h"
#include "update_server/UpdateServer.h"

#include <veneer/Handles.h>

#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr wchar_t kSettingsKey[] = L"SOFTWARE\\TEMP";
// 42.5 °C is shown as 42: the report ends in the digits 0, 4, 2.
constexpr char kTemperatureReport[] = "07 FF FF 00 04 02";
const std::vector<std::string> kDisplays = {"display-1", "display-2"};

fs::path BuildFolder() {
    return fs::path(ProgramFolder()).parent_path().parent_path();
}

RECT WorkArea() {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

struct FoundWindow {
    DWORD processId;
    HWND window;
};

BOOL CALLBACK FindMainWindow(HWND window, LPARAM context) {
    auto& search = *reinterpret_cast<FoundWindow*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t title[16] = {};
    GetWindowTextW(window, title, 16);
    if (owner != search.processId || std::wstring(title) != L"DIGITAL")
        return TRUE;
    search.window = window;
    return FALSE;
}

// The program's "DIGITAL" window, null until it exists.
HWND MainWindowOf(DWORD processId) {
    FoundWindow found{processId, nullptr};
    EnumWindows(FindMainWindow, reinterpret_cast<LPARAM>(&found));
    return found.window;
}

// The full paths of the sensor servers that run now.
std::vector<fs::path> RunningSensorServers() {
    std::vector<fs::path> paths;
    for (const ProcessEntry& entry : ListProcesses().value_or(std::vector<ProcessEntry>{})) {
        if (_wcsicmp(entry.executable.c_str(), kSensorServerExecutable) != 0)
            continue;
        const Veneer::UniqueHandle process(
            OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.id));
        wchar_t path[MAX_PATH] = {};
        DWORD size = MAX_PATH;
        if (process && QueryFullProcessImageNameW(process.Get(), 0, path, &size))
            paths.emplace_back(path);
    }
    return paths;
}

// Reports each display received, in order, from the simulated displays' record:
// "<ms> <path> send|read <accepted|refused> <hex bytes>".
std::map<std::string, std::vector<std::string>> ReceivedReports(const fs::path& log) {
    std::map<std::string, std::vector<std::string>> received;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string ms, path, kind, outcome, bytes, byte;
        words >> ms >> path >> kind >> outcome;
        if (kind != "send" || outcome != "accepted")
            continue;
        while (words >> byte)
            bytes += (bytes.empty() ? "" : " ") + byte;
        received[path].push_back(bytes);
    }
    return received;
}

bool EveryDisplayShows(const fs::path& log, const std::string& report) {
    const auto received = ReceivedReports(log);
    return std::all_of(kDisplays.begin(), kDisplays.end(), [&](const std::string& display) {
        const auto found = received.find(display);
        return found != received.end() &&
               std::any_of(found->second.begin(), found->second.end(),
                           [&](const std::string& bytes) { return bytes.rfind(report, 0) == 0; });
    });
}

void StopAllSensorServers() {
    StopSensorServer();
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        StopAllSensorServers();
        RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsKey);
        // A folder with a space in its name, as under Program Files.
        folder = fs::temp_directory_path() / L"Thermolink program test";
        fs::remove_all(folder);
        fs::copy(BuildFolder() / L"Thermolink", folder, fs::copy_options::recursive);
        fs::copy_file(BuildFolder() / L"bin" / L"simulated-hidapi" / L"hidapi.dll",
                      folder / L"hidapi.dll", fs::copy_options::overwrite_existing);
        std::ofstream(folder / L"simulated-displays.txt") << "display display-1\n"
                                                             "display display-2\n";
        for (const wchar_t* kit : {L"SensorKit", L"SensorKitWin7"})
            std::ofstream(folder / kit / L"SensorHost.args") << "--temp 42.5\n";
        log = folder / L"simulated-displays.log";
    }
    void TearDown() override {
        programs.clear();
        StopAllSensorServers();
        RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsKey);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    ChildProcess& StartProgram() {
        const fs::path exe = folder / L"Thermolink.exe";
        programs.push_back(std::make_unique<ChildProcess>(L"\"" + exe.wstring() + L"\""));
        return *programs.back();
    }

    // Starts the program and waits for its window.
    HWND StartAndWaitForWindow(ChildProcess*& program) {
        program = &StartProgram();
        HWND window = nullptr;
        support::WaitUntil([&] { return (window = MainWindowOf(program->Id())) != nullptr; });
        return window;
    }

    fs::path folder;
    fs::path log;
    std::vector<std::unique_ptr<ChildProcess>> programs;
};

TEST_F(ProgramTest, StartsHiddenInItsCornerAndFeedsEveryDisplay) {
    ChildProcess* program = nullptr;
    const HWND window = StartAndWaitForWindow(program);
    ASSERT_NE(window, nullptr);

    // Started as at logon: hidden, in the corner, with its tray icon.
    RECT rect{};
    GetWindowRect(window, &rect);
    const RECT corner = CornerRect(WorkArea());
    EXPECT_TRUE(EqualRect(&rect, &corner));
    EXPECT_TRUE(support::WaitUntil([&] { return support::TrayIconExists(window); }, 5s));
    // Shown while it starts the program, then hidden by its modal loop.
    EXPECT_TRUE(support::WaitUntil([&] { return !IsWindowVisible(window); }, 5s));

    EXPECT_TRUE(support::WaitUntil([&] { return EveryDisplayShows(log, kTemperatureReport); }))
        << "no temperature report reached both displays";
    const std::vector<fs::path> servers = RunningSensorServers();
    ASSERT_EQ(servers.size(), 1u);
    const fs::path kit = servers.front().parent_path();
    EXPECT_TRUE(kit == folder / L"SensorKit" || kit == folder / L"SensorKitWin7") << kit;
    EXPECT_EQ(ReadSetting(L"led_switch"), 1);

    // A second start finds the first and ends at once.
    ChildProcess& second = StartProgram();
    EXPECT_EQ(second.ExitCodeWithin(10s), 0u);
    EXPECT_EQ(MainWindowOf(second.Id()), nullptr);
    EXPECT_FALSE(program->ExitCodeWithin(0ms).has_value());

    // The tray icon's left click brings the window up in its corner.
    PostMessageW(window, TrayIcon::kCallbackMessage, TrayIcon::kIconId, WM_LBUTTONDOWN);
    EXPECT_TRUE(support::WaitUntil([&] { return IsWindowVisible(window) != FALSE; }, 5s));
}

TEST_F(ProgramTest, EndsThroughExitOrClose) {
    struct Row {
        const char* way;
        UINT message;
        WPARAM wParam;
        DWORD exitCode;
        size_t sensorServersLeft;
    };
    // Exit ends at once and leaves the sensor server; a closed window shuts down in order.
    const Row rows[] = {{"Exit command", WM_COMMAND, 100, 0, 1}, {"close", WM_CLOSE, 0, 1, 0}};
    for (const Row& row : rows) {
        ChildProcess* program = nullptr;
        const HWND window = StartAndWaitForWindow(program);
        ASSERT_NE(window, nullptr) << row.way;
        ASSERT_TRUE(support::WaitUntil([] { return RunningSensorServers().size() == 1; }))
            << row.way;
        PostMessageW(window, row.message, row.wParam, 0);
        EXPECT_EQ(program->ExitCodeWithin(20s), row.exitCode) << row.way;
        EXPECT_EQ(RunningSensorServers().size(), row.sensorServersLeft) << row.way;
        StopAllSensorServers();
    }
}

std::string RequestLines(const support::UpdateServer& server) {
    std::string lines;
    for (const auto& request : server.Requests())
        lines += request.front() + "; ";
    return lines;
}

// A server that takes the start-up check's request and never answers holds the display back
// only for the version file's time limit (10 s): the reconnect waits behind that check.
TEST_F(ProgramTest, AServerThatNeverAnswersDelaysTheDisplaysOnlyByTheTimeOut) {
    support::UpdateServer server;
    server.SetFaults("/panel-q7/* never-answers\n");
    ASSERT_TRUE(server.Start());
    std::ofstream(folder / L"update-server.txt") << "http://127.0.0.1:" << server.Port() << "\n";
    const auto started = std::chrono::steady_clock::now();
    ChildProcess* program = nullptr;
    ASSERT_NE(StartAndWaitForWindow(program), nullptr);
    EXPECT_TRUE(
        support::WaitUntil([&] { return EveryDisplayShows(log, kTemperatureReport); }, 25s));
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_LT(waited, 16s) << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()
                           << " ms";
    EXPECT_FALSE(RequestLines(server).empty());
}

// The software tree the build made with the stand-in installer as version 1.0.0.4, served by
// the local update server; the program is told its address in a file beside it.
TEST_F(ProgramTest, OffersDownloadsUnpacksAndStartsANewerVersion) {
    const fs::path tree =
        BuildFolder() / L"bin" / L"update-tree" / L"panel-q7" / L"Q7X" / L"software";
    const std::string folderPath = "/panel-q7/Q7X/software/";
    const std::string archivePath = folderPath + "//Software-1.0.0.4.zip";
    const fs::path startedNote =
        fs::path(GetUpdateFolder()) / L"temp" / L"Software-1.0.0.4.exe.ran";
    struct Row {
        const char* what;
        bool tamperedHash;
        bool starts;
    };
    const Row rows[] = {{"tampered hash", true, false}, {"published hash", false, true}};
    // One server for both runs; each run serves its own hash file.
    support::UpdateServer server;
    for (const char* name : {"version", "Software-1.0.0.4.zip"})
        server.Put(folderPath + name, support::ReadWholeFile(tree / name));
    ASSERT_TRUE(server.Start());
    std::ofstream(folder / L"update-server.txt") << "http://127.0.0.1:" << server.Port() << "\n";
    for (const Row& row : rows) {
        server.Put(folderPath + "Software-1.0.0.4.zip.sha256",
                   row.tamperedHash ? std::string(64, 'a') + "  Software-1.0.0.4.zip\n"
                                    : support::ReadWholeFile(tree / "Software-1.0.0.4.zip.sha256"));
        std::error_code ignored;
        fs::remove(startedNote, ignored);

        ChildProcess* program = nullptr;
        ASSERT_NE(StartAndWaitForWindow(program), nullptr) << row.what;
        // The start-up check finds 1.0.0.4 newer than this version and asks.
        HWND box = nullptr;
        ASSERT_TRUE(support::WaitUntil([&] {
            return (box = FindWindowW(nullptr, L"MessageBox")) != nullptr;
        })) << row.what
            << ": " << RequestLines(server);
        // Made at (0, 0) and then centred: wait until it has settled.
        RECT boxRect{};
        support::WaitUntil(
            [&] {
                RECT before{};
                GetWindowRect(box, &before);
                Sleep(300);
                GetWindowRect(box, &boxRect);
                return IsWindowVisible(box) && before.left > 0 && EqualRect(&before, &boxRect);
            },
            10s);
        // "YES" spans (70, 160)-(170, 190) of the box.
        // A real click first. Under Wine a click on a layered window from another process is
        // now and then lost; the button's own mouse messages then stand in for it.
        const POINT yes{boxRect.left + 120, boxRect.top + 175};
        support::SendMouse(yes, 0);
        Sleep(200);
        support::SendMouse(yes, MOUSEEVENTF_LEFTDOWN);
        support::SendMouse(yes, MOUSEEVENTF_LEFTUP);
        support::WaitUntil([&] { return !IsWindow(box); }, 3s);
        const LPARAM yesInClient = MAKELPARAM(120, 175);
        for (int attempt = 0; attempt < 2 && IsWindow(box); ++attempt) {
            PostMessageW(box, WM_MOUSEMOVE, 0, yesInClient);
            PostMessageW(box, WM_LBUTTONDOWN, MK_LBUTTON, yesInClient);
            PostMessageW(box, WM_LBUTTONUP, 0, yesInClient);
            support::WaitUntil([&] { return !IsWindow(box); }, 3s);
        }
        EXPECT_FALSE(IsWindow(box)) << row.what << ": the box did not take the click";

        if (row.starts) {
            EXPECT_EQ(program->ExitCodeWithin(30s), 0u) << row.what;
            EXPECT_TRUE(support::WaitUntil([&] { return fs::exists(startedNote); }, 10s))
                << row.what;
        } else {
            EXPECT_FALSE(program->ExitCodeWithin(8s).has_value()) << row.what;
            EXPECT_FALSE(fs::exists(startedNote)) << row.what;
        }
        const auto requests = server.Requests();
        // The last request for the archive is this run's.
        const auto archiveRequest =
            std::find_if(requests.rbegin(), requests.rend(), [&](const auto& request) {
                return request.front().rfind("GET " + archivePath + " HTTP/1.1", 0) == 0;
            });
        ASSERT_NE(archiveRequest, requests.rend()) << row.what << ": " << RequestLines(server);
        EXPECT_TRUE(std::any_of(archiveRequest->begin(), archiveRequest->end(),
                                [](const std::string& header) {
                                    return header.rfind("User-Agent: IIC2.0/PC 5.5.0000", 0) == 0;
                                }))
            << row.what;
        programs.clear();
        StopAllSensorServers();
    }
}

} // namespace
