// SensorHost: publishes a CPU temperature in the shared sensor block once a
// second, from its command line or from the machine's sensors.
//
// The application starts it without arguments. So that tests and demos can
// still choose what it publishes, it then takes its arguments from
// SensorHost.args beside it, when that file exists; a command line wins over
// the file. With neither it reads the machine's sensors, and while none can be
// read it publishes a wave rather than a flat 0 that looks like a broken link.
//
// A GUI-subsystem program, so that no console window opens when the
// application starts it; diagnostics still go to the standard error handle
// it was given. A hidden top-level window takes polite stops (WM_CLOSE, as
// sent by taskkill without /f); TerminateProcess needs nothing of ours.

#include "CommandLine.h"
#include "Diagnostics.h"
#include "HostSensors.h"
#include "SensorBlockWriter.h"
#include "Wave.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Clock = std::chrono::steady_clock;

constexpr Clock::duration kPublishPeriod = std::chrono::seconds(1);
constexpr int kExitBadCommandLine = 2;
constexpr int kExitNoBlock = 1;
constexpr wchar_t kWindowClass[] = L"SensorHostWindow";

void WriteDiagnostic(std::string_view text) {
    WriteDiagnosticLine("SensorHost: " + std::string(text));
}

std::string Utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// This program's path as the system loaded it.
std::wstring ModulePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The window lives as long as the process; the system destroys it at exit.
bool CreateStopWindow(HINSTANCE instance) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kWindowClass;
    return RegisterClassExW(&windowClass) &&
           CreateWindowExW(0, kWindowClass, L"SensorHost", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                           instance, nullptr);
}

// Dispatches messages until the deadline. Returns the exit code once the
// program has been asked to quit.
std::optional<int> HandleMessagesUntil(Clock::time_point deadline) {
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT)
                return static_cast<int>(message.wParam);
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return std::nullopt;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(wait.count()), QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
    }
}

// The source the arguments name, from the arguments file when the command line has none. A
// problem with the file is an error that names it.
std::variant<TemperatureSource, CommandLineError> ChooseSource(const std::wstring& modulePath) {
    const std::vector<std::wstring> arguments = ProgramArguments(GetCommandLineW(), modulePath);
    if (!arguments.empty())
        return ParseCommandLine(arguments);

    const fs::path file = fs::path(modulePath).replace_filename(kArgumentsFileName);
    const auto inFile = [&](const std::string& problem) {
        return CommandLineError{Utf8(file) + ": " + problem};
    };
    std::error_code ignored;
    if (fs::status(file, ignored).type() == fs::file_type::not_found)
        return HostSensorSource{};
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        return inFile("cannot be read");
    const std::string contents{std::istreambuf_iterator<char>(stream), {}};
    const auto words = ArgumentsFileWords(contents);
    if (const auto* error = std::get_if<CommandLineError>(&words))
        return inFile(error->message);

    const auto& fileWords = std::get<std::vector<std::wstring>>(words);
    // Appended word by word rather than " " + word: gcc 12 at -O3 warns falsely about the latter.
    std::string said = "arguments from " + Utf8(file) + ":";
    if (fileWords.empty())
        said += " none";
    for (const std::wstring& word : fileWords) {
        said += ' ';
        said += Utf8(word);
    }
    WriteDiagnostic(said);
    auto parsed = ParseCommandLine(fileWords);
    if (const auto* error = std::get_if<CommandLineError>(&parsed))
        return inFile(error->message);
    return parsed;
}

// The temperature of each tick. For the machine's sensors it says on stderr
// which one it reads, or that it found none, once per change rather than every
// second.
class TemperatureReader {
public:
    explicit TemperatureReader(TemperatureSource source) : m_source(std::move(source)) {
        auto* host = std::get_if<HostSensorSource>(&m_source);
        if (host && host->classFolder.empty())
            host->classFolder = DefaultSensorClassFolder();
    }

    float Read(double elapsedSeconds) {
        if (const auto* fixed = std::get_if<FixedSource>(&m_source))
            return fixed->celsius;
        if (const auto* wave = std::get_if<WaveSource>(&m_source))
            return WaveValue(*wave, elapsedSeconds);
        return ReadHost(std::get<HostSensorSource>(m_source).classFolder, elapsedSeconds);
    }

private:
    float ReadHost(const fs::path& classFolder, double elapsedSeconds) {
        const std::optional<HostReading> reading = ReadHostCpuTemperature(classFolder);
        const std::string report = reading
                                       ? "reading the CPU temperature from " + Utf8(reading->file)
                                       : "no CPU temperature sensor found; publishing a wave from "
                                         "35 to 85 \u00B0C over 60 seconds";
        if (report != m_lastReport) {
            WriteDiagnostic(report);
            m_lastReport = report;
        }
        return reading ? reading->celsius : WaveValue(kNoSensorWave, elapsedSeconds);
    }

    TemperatureSource m_source;
    std::string m_lastReport;
};

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    auto parsed = ChooseSource(ModulePath());
    if (const auto* error = std::get_if<CommandLineError>(&parsed)) {
        WriteDiagnostic(error->message);
        WriteDiagnosticLine(kUsage);
        return kExitBadCommandLine;
    }
    if (!CreateStopWindow(instance))
        WriteDiagnostic("no window for polite stops (error " + std::to_string(GetLastError()) +
                        "); only TerminateProcess ends this program");
    SensorBlockWriter block;
    if (!block.IsMapped()) {
        WriteDiagnostic("cannot map the shared block (error " + std::to_string(block.Error()) +
                        ")");
        return kExitNoBlock;
    }

    TemperatureReader reader(std::get<TemperatureSource>(std::move(parsed)));
    const Clock::time_point start = Clock::now();
    Clock::time_point nextTick = start;
    for (;;) {
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        block.Publish(reader.Read(elapsed.count()));
        // After a stall, carry on from now instead of publishing the missed ticks in a burst.
        nextTick = std::max(nextTick + kPublishPeriod, Clock::now());
        if (const std::optional<int> exitCode = HandleMessagesUntil(nextTick)) {
            block.MarkStopped();
            return *exitCode;
        }
    }
}
