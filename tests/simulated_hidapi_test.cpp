/*
 * Checks the drop-in hidapi.dll from outside, loading it as a program would and calling it through
 * GetProcAddress. One test compares its export names with the real library's. Another gives each
 * case a fresh temporary folder with its own copy and configuration, sends two reports and reads
 * twice per display, then compares the standard error lines and the log with the case, including
 * that log times count from the load. The last checks that the calls the model leaves out report
 * failure.
 */
#include "support/ChildProcess.h"

#include <veneer/Handles.h>

#include <hidapi.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using UniqueModule = Veneer::UniqueResource<HMODULE, FreeLibrary>;

// Equals the model's default featureReportLength, so sends of this length are accepted and reads
// fill it whole.
constexpr size_t kReportLength = 65;
// Slept after init and before the traffic; the first log time must reach it, less 10 ms, which
// shows the clock starts at load.
constexpr std::chrono::milliseconds kPause{60};

fs::path RealHidapi() {
    return fs::path(ProgramFolder()) / L"hidapi.dll";
}

fs::path DropInHidapi() {
    return fs::path(ProgramFolder()) / L"simulated-hidapi" / L"hidapi.dll";
}

// The names in a DLL's export directory, read from its image mapped without
// running it or loading what it needs.
std::set<std::string> ExportedNames(const fs::path& dll) {
    // The drop-in's global host is therefore not constructed here, so no configuration is read and
    // no log is opened. An unloadable library gives an empty set, which makes the contains checks
    // below fail for the real one.
    const UniqueModule module(LoadLibraryExW(dll.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES));
    if (!module)
        return {};
    // The module handle is the image base, so each relative address in the headers becomes a
    // pointer by adding it.
    const auto* base = reinterpret_cast<const BYTE*>(module.Get());
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (directory.Size == 0)
        return {};
    const auto* exports =
        reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
    const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    std::set<std::string> result;
    // Only named exports are collected; ordinal-only exports are not compared.
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        result.insert(reinterpret_cast<const char*>(base + names[i]));
    return result;
}

// Equal names let a program linked against the real library load the drop-in, and the list
// confirms the calls Hidapi resolves are among them.
TEST(SimulatedHidapi, ExportsWhatTheRealLibraryExports) {
    const std::set<std::string> real = ExportedNames(RealHidapi());
    EXPECT_EQ(ExportedNames(DropInHidapi()), real);
    for (const char* used : {"hid_init", "hid_exit", "hid_enumerate", "hid_free_enumeration",
                             "hid_open_path", "hid_get_product_string", "hid_send_feature_report",
                             "hid_get_feature_report", "hid_close"})
        EXPECT_TRUE(real.contains(used)) << used;
}

// Null when the name is not exported; the cast passes through void* to reach a typed function
// pointer.
template <class Function> Function* Entry(HMODULE module, const char* name) {
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The calls a program makes, taken from the library it loaded.
struct Hidapi {
    explicit Hidapi(HMODULE module)
        : init(Entry<decltype(hid_init)>(module, "hid_init")),
          exit(Entry<decltype(hid_exit)>(module, "hid_exit")),
          enumerate(Entry<decltype(hid_enumerate)>(module, "hid_enumerate")),
          freeEnumeration(Entry<decltype(hid_free_enumeration)>(module, "hid_free_enumeration")),
          openPath(Entry<decltype(hid_open_path)>(module, "hid_open_path")),
          sendFeatureReport(
              Entry<decltype(hid_send_feature_report)>(module, "hid_send_feature_report")),
          getFeatureReport(
              Entry<decltype(hid_get_feature_report)>(module, "hid_get_feature_report")),
          close(Entry<decltype(hid_close)>(module, "hid_close")) {}

    // Tests assert this before calling anything, since an unresolved entry is null.
    bool Complete() const {
        return init && exit && enumerate && freeEnumeration && openPath && sendFeatureReport &&
               getFeatureReport && close;
    }

    // Zero ids match every display, and the list is freed by the same loaded library that built
    // it.
    std::vector<std::string> Paths() const {
        std::vector<std::string> paths;
        hid_device_info* devices = enumerate(0, 0);
        for (const hid_device_info* entry = devices; entry; entry = entry->next)
            paths.push_back(entry->path);
        freeEnumeration(devices);
        return paths;
    }

    decltype(hid_init)* init;
    decltype(hid_exit)* exit;
    decltype(hid_enumerate)* enumerate;
    decltype(hid_free_enumeration)* freeEnumeration;
    decltype(hid_open_path)* openPath;
    decltype(hid_send_feature_report)* sendFeatureReport;
    decltype(hid_get_feature_report)* getFeatureReport;
    decltype(hid_close)* close;
};

// A copy of the drop-in in a folder of its own, with a configuration file when
// the test gives one. Removed at the end with all the library wrote there.
class DropInFolder {
public:
    // Process id and case name keep folders apart between runs and cases. Removing first clears
    // what a run that died left behind, which also keeps copy_file from failing on an existing
    // file. The configuration is written in binary so its CRLF endings reach the parser unchanged.
    DropInFolder(const std::string& name, const std::optional<std::string>& config)
        : m_folder(fs::temp_directory_path() /
                   ("simulated-hidapi-" + std::to_string(GetCurrentProcessId()) + "-" + name)) {
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        fs::copy_file(DropInHidapi(), Dll());
        if (config)
            std::ofstream(m_folder / L"simulated-displays.txt", std::ios::binary) << *config;
    }
    // Errors are ignored so the destructor cannot throw. In each test the module is declared after
    // the folder and so is freed before this runs.
    ~DropInFolder() {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }
    DropInFolder(const DropInFolder&) = delete;
    DropInFolder& operator=(const DropInFolder&) = delete;

    fs::path Dll() const { return m_folder / L"hidapi.dll"; }
    fs::path File(const wchar_t* name) const { return m_folder / name; }

private:
    fs::path m_folder;
};

// getline drops the '\n' but binary mode keeps any '\r', so lines compare byte for byte.
std::vector<std::string> Lines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Standard error goes to the file while this lives.
class CapturedStandardError {
public:
    // Swaps only the process's standard error handle. The test's inner block ends the capture and
    // closes the file before reading it back.
    explicit CapturedStandardError(const fs::path& file)
        : m_file(CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr)),
          m_previous(GetStdHandle(STD_ERROR_HANDLE)) {
        SetStdHandle(STD_ERROR_HANDLE, m_file.Get());
    }
    ~CapturedStandardError() { SetStdHandle(STD_ERROR_HANDLE, m_previous); }
    CapturedStandardError(const CapturedStandardError&) = delete;
    CapturedStandardError& operator=(const CapturedStandardError&) = delete;

private:
    Veneer::UniqueHandle m_file;
    HANDLE m_previous; // the process's own, not ours to close
};

// The start of a feature report, padded to the declared length.
std::vector<unsigned char> Report(const std::vector<unsigned char>& start) {
    // start must be no longer than kReportLength; the rest stays zero.
    std::vector<unsigned char> report(kReportLength, 0);
    std::copy(start.begin(), start.end(), report.begin());
    return report;
}

// Each byte becomes a space and two upper-case digits, as in the log: {0x07, 0xFD} gives " 07 FD".
// Four chars hold those three plus the terminator.
std::string Hex(const std::vector<unsigned char>& bytes) {
    std::string text;
    char digits[4];
    for (const unsigned char byte : bytes) {
        std::snprintf(digits, sizeof digits, " %02X", byte);
        text += digits;
    }
    return text;
}

// What one display does with the program's traffic: a temperature report, the
// version request, then two reads of the reply.
struct DisplayOutcome {
    std::string path;
    // Both sends of a display share one outcome.
    bool sendsAccepted;
    // The start of each read's reply; empty when the read fails.
    std::vector<unsigned char> firstRead;
    std::vector<unsigned char> secondRead;
};

// In bad-line the fourth line is skipped for colour=red, so only left and right appear. Left's
// first read gives the 05 EE EE reply and its second the configured 0205 as 07 02 05, while right
// never answers. Without a file, both defaults report 0103.
TEST(SimulatedHidapi, ShowsTheConfiguredDisplaysAndLogsTheirTraffic) {
    const struct {
        const char* name;
        std::optional<std::string> config;
        std::vector<DisplayOutcome> displays;
        // The file's lines reported on standard error, as they start.
        std::vector<std::string> reported;
    } cases[] = {
        {"no-file",
         std::nullopt,
         {{"display-1", true, {0x07, 0x01, 0x03}, {0x07, 0x01, 0x03}},
          {"display-2", true, {0x07, 0x01, 0x03}, {0x07, 0x01, 0x03}}},
         {}},
        {"send-fails", "display bench send-fails\n", {{"bench", false, {}, {}}}, {}},
        {"bad-line",
         "# Two displays around a setting no display has\r\n"
         "display left firmware=0205 version-reply=wrong-first-byte\r\n"
         "\r\n"
         "display broken colour=red\r\n"
         "display right version-reply=never  # never answers\r\n",
         {{"left", true, {0x05, 0xEE, 0xEE}, {0x07, 0x02, 0x05}}, {"right", true, {}, {}}},
         {"simulated-displays.txt:4: "}},
    };
    // The model checks only a send's length and, for the version request, its first two bytes, so
    // these bytes matter only to the log.
    const std::vector<unsigned char> temperature = Report({0x07, 0xFF, 0xFF, 0x00, 0x04, 0x02});
    const std::vector<unsigned char> versionRequest = Report({0x07, 0xFD});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DropInFolder folder(c.name, c.config);
        const Clock::time_point beforeLoad = Clock::now();
        // Loading constructs the drop-in's global host, which starts the log clock; the
        // configuration waits for init.
        const UniqueModule module(LoadLibraryW(folder.Dll().c_str()));
        ASSERT_TRUE(module);
        const Hidapi hid(module.Get());
        ASSERT_TRUE(hid.Complete());
        {
            // Start, which reads the configuration and reports bad lines, runs inside this init.
            const CapturedStandardError captured(folder.File(L"stderr.txt"));
            ASSERT_EQ(hid.init(), 0);
        }
        std::vector<std::string> reported;
        for (const std::string& line : Lines(folder.File(L"stderr.txt")))
            reported.push_back(line.substr(0, line.find(": ") + 2));
        EXPECT_EQ(reported, c.reported);

        // Time for the log's clock to show it counts from the load.
        Sleep(static_cast<DWORD>(kPause.count()));
        std::vector<std::string> paths;
        std::vector<std::string> expectedLog;
        // Two send lines per display, then one per read: a refused read logs nothing after the
        // word, and an accepted one logs all 65 bytes, zeros included.
        for (const DisplayOutcome& display : c.displays) {
            paths.push_back(display.path);
            const std::string sent = display.sendsAccepted ? " send accepted" : " send refused";
            expectedLog.push_back(display.path + sent + Hex(temperature));
            expectedLog.push_back(display.path + sent + Hex(versionRequest));
            for (const auto& read : {display.firstRead, display.secondRead})
                expectedLog.push_back(display.path + (read.empty()
                                                          ? " read refused"
                                                          : " read accepted" + Hex(Report(read))));
        }
        // Enumeration keeps the file's order, with skipped lines left out.
        EXPECT_EQ(hid.Paths(), paths);

        for (const DisplayOutcome& display : c.displays) {
            hid_device* device = hid.openPath(display.path.c_str());
            ASSERT_NE(device, nullptr) << display.path;
            // 65 when the display accepts, -1 when it refuses, for both sends.
            const int sendResult = display.sendsAccepted ? static_cast<int>(kReportLength) : -1;
            EXPECT_EQ(hid.sendFeatureReport(device, temperature.data(), kReportLength), sendResult);
            EXPECT_EQ(hid.sendFeatureReport(device, versionRequest.data(), kReportLength),
                      sendResult);
            for (const auto& expected : {display.firstRead, display.secondRead}) {
                // Starting from the request's bytes, a read that left the buffer alone would not
                // match the expected reply.
                std::vector<unsigned char> reply = versionRequest;
                const int read = hid.getFeatureReport(device, reply.data(), reply.size());
                if (expected.empty()) {
                    EXPECT_EQ(read, -1) << display.path;
                } else {
                    EXPECT_EQ(read, static_cast<int>(kReportLength)) << display.path;
                    EXPECT_EQ(reply, Report(expected)) << display.path;
                }
            }
            hid.close(device);
        }
        EXPECT_EQ(hid.exit(), 0);
        // Measured from before the load, this bounds every logged time from above.
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - beforeLoad);

        // Read while the library still holds the log open, as another process would.
        std::vector<std::string> logged;
        // The pause, less what the clocks' rounding may take off.
        long long previous = kPause.count() - 10;
        // Times may not go back nor pass elapsed; with the 60 ms pause, a first time under 50
        // fails.
        for (const std::string& line : Lines(folder.File(L"simulated-displays.log"))) {
            const size_t space = line.find(' ');
            // atoll reads the leading number, and what follows the first space is compared with
            // the expected line.
            const long long milliseconds = std::atoll(line.substr(0, space).c_str());
            EXPECT_TRUE(milliseconds >= previous && milliseconds <= elapsed.count()) << line;
            previous = milliseconds;
            logged.push_back(line.substr(space + 1));
        }
        EXPECT_EQ(logged, expectedLog);
    }
}

// Uses a real open handle, so each unmodelled call fails with a handle a program could pass.
TEST(SimulatedHidapi, FailsTheCallsItDoesNotModelAsHidapiReportsFailure) {
    const DropInFolder folder("unmodelled", std::nullopt);
    const UniqueModule module(LoadLibraryW(folder.Dll().c_str()));
    ASSERT_TRUE(module);
    const Hidapi hid(module.Get());
    ASSERT_TRUE(hid.Complete());
    ASSERT_EQ(hid.init(), 0);
    hid_device* device = hid.openPath("display-1");
    ASSERT_NE(device, nullptr);

    const auto open = Entry<decltype(hid_open)>(module.Get(), "hid_open");
    const auto deviceInfo =
        Entry<decltype(hid_get_device_info)>(module.Get(), "hid_get_device_info");
    const auto write = Entry<decltype(hid_write)>(module.Get(), "hid_write");
    const auto read = Entry<decltype(hid_read)>(module.Get(), "hid_read");
    const auto readTimeout = Entry<decltype(hid_read_timeout)>(module.Get(), "hid_read_timeout");
    const auto nonblocking =
        Entry<decltype(hid_set_nonblocking)>(module.Get(), "hid_set_nonblocking");
    const auto inputReport =
        Entry<decltype(hid_get_input_report)>(module.Get(), "hid_get_input_report");
    const auto manufacturer =
        Entry<decltype(hid_get_manufacturer_string)>(module.Get(), "hid_get_manufacturer_string");
    const auto serial =
        Entry<decltype(hid_get_serial_number_string)>(module.Get(), "hid_get_serial_number_string");
    const auto indexed =
        Entry<decltype(hid_get_indexed_string)>(module.Get(), "hid_get_indexed_string");
    const auto error = Entry<decltype(hid_error)>(module.Get(), "hid_error");
    ASSERT_TRUE(open && deviceInfo && write && read && readTimeout && nonblocking && inputReport &&
                manufacturer && serial && indexed && error);

    // The default display's ids are attached, yet hid_open still fails, since only paths are
    // modelled.
    EXPECT_EQ(open(0x3E5B, 0x6C21, nullptr), nullptr);
    EXPECT_EQ(deviceInfo(device), nullptr);
    unsigned char buffer[kReportLength] = {0x07};
    wchar_t text[64] = {};
    const struct {
        const char* name;
        std::function<int()> call;
    } failing[] = {
        {"hid_write",
         [&] {
             return write(device, buffer, kReportLength);
         }},
        {"hid_read",
         [&] {
             return read(device, buffer, kReportLength);
         }},
        {"hid_read_timeout",
         [&] {
             return readTimeout(device, buffer, kReportLength, 10);
         }},
        {"hid_set_nonblocking",
         [&] {
             return nonblocking(device, 1);
         }},
        {"hid_get_input_report",
         [&] {
             return inputReport(device, buffer, kReportLength);
         }},
        {"hid_get_manufacturer_string",
         [&] {
             return manufacturer(device, text, 64);
         }},
        {"hid_get_serial_number_string",
         [&] {
             return serial(device, text, 64);
         }},
        {"hid_get_indexed_string",
         [&] {
             return indexed(device, 1, text, 64);
         }},
    };
    for (const auto& f : failing)
        EXPECT_EQ(f.call(), -1) << f.name;
    // hid_error gives text, not null, for the device after these failures.
    EXPECT_NE(error(device), nullptr);
    // Closes the one handle the test opened.
    hid.close(device);
}

} // namespace
