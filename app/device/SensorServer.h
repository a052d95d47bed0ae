#pragma once

// The application's control of the sensor server: stopping copies that are left
// running, starting the build for this Windows version from the program's folder, and
// the start-up watchdog that starts it again while its block shows no activity.

#include "Diagnostics.h"

#include <veneer/Handles.h>

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

inline constexpr wchar_t kSensorServerExecutable[] = L"SensorHost.exe";

// One entry of the system's process list.
struct ProcessEntry {
    DWORD id;
    std::wstring executable; // the file name, without its folder
};

// The process list; nullopt when it cannot be read.
using ProcessLister = std::function<std::optional<std::vector<ProcessEntry>>()>;
// The logon session of a process; nullopt when it cannot be told (the process ended,
// or its session is closed to us).
using SessionLookup = std::function<std::optional<DWORD>(DWORD processId)>;

// The system's process list and session lookup, the defaults of StopSensorServer.
std::optional<std::vector<ProcessEntry>> ListProcesses() noexcept;
std::optional<DWORD> ProcessSession(DWORD processId) noexcept;

// Ends every sensor server of this logon session, found by executable name without
// regard to case, and waits up to five seconds in all for them to exit. Sensor servers
// of other users' sessions are left alone, so that no special privilege is needed: a
// server of our own session can be terminated with the rights we have. Returns false
// only when the process list cannot be read.
bool StopSensorServer() noexcept;
// The same with the process list and the session lookup in the caller's hands. The
// lookup answers for this process too; they must not throw.
bool StopSensorServer(const ProcessLister& listProcesses, const SessionLookup& sessionOf) noexcept;

// Where the Windows version is read from: a function of ntdll, or a stand-in in tests.
// The names are also those of the diagnostic lines.
struct VersionSource {
    const wchar_t* module = L"ntdll.dll";
    const char* function = "RtlGetNtVersionNumbers";
};

// The major version of Windows as the system's own version numbers give it, whatever
// the program's manifest declares; 0 when it cannot be read, which is then reported as
// one line in code page 936 (the program's diagnostics are in simplified Chinese).
DWORD WindowsMajorVersion() noexcept;
DWORD WindowsMajorVersion(const VersionSource& source, const DiagnosticSink& report) noexcept;
bool IsWindows10OrLater() noexcept;

// The sensor server's build for a Windows major version (0: not determined) in a program
// folder that ends in a backslash: SensorKit\ from Windows 10 on, SensorKitWin7\ before
// and when the version is unknown.
std::wstring SensorServerPath(const std::wstring& programFolder, DWORD windowsMajorVersion);

// Creates a process the way CreateProcessW does with the given application and
// writable command line and the defaults otherwise (no inherited handles, our
// environment and current folder); tests record the arguments behind it.
using ProcessCreator = std::function<bool(const wchar_t* application, wchar_t* commandLine,
                                          PROCESS_INFORMATION& created)>;

// Starts a program by its full path: the path is the application name, so the system
// does not search its prefixes when it has spaces, and is the quoted first word of the
// command line, as the program expects to find it. Returns the process, empty when it
// did not start.
Veneer::UniqueHandle StartProgram(const std::wstring& path) noexcept;
Veneer::UniqueHandle StartProgram(const std::wstring& path, const ProcessCreator& create) noexcept;

// Starts the sensor server beside this program for this Windows version. A failure
// (the executable missing, say) is silent: the watchdog tries again.
void StartSensorServer() noexcept;
// The same from another program folder (ending in a backslash); returns the process,
// empty when it did not start.
Veneer::UniqueHandle StartSensorServer(const std::wstring& programFolder) noexcept;

// Starts the sensor server during the program's first minute until its block shows
// activity. The main window owns one: it calls Start in OnInitDialog, instead of
// StartSensorServer, so that the first copy is known too; Tick from its timer 300 every
// 5000 ms; and Shutdown when it closes (the destructor does the same). Window thread only.
//
// A copy that it started and that still runs is given time to publish: no second copy
// is started beside it. Ticks are counted all the same, so the schedule keeps its twelve
// ticks in all.
class SensorServerWatchdog {
public:
    // Starts a sensor server; the process, empty when it did not start. Must not throw.
    using Starter = std::function<Veneer::UniqueHandle()>;

    enum class TickResult {
        KeepTimer,
        StopTimer, // the schedule is over: the owner kills timer 300
    };

    // Ticks in all, at 5, 10, ... 60 seconds; the last one returns StopTimer.
    static constexpr int kScheduledTicks = 12;

    // Starts the sensor server beside the program.
    SensorServerWatchdog();
    explicit SensorServerWatchdog(Starter start);
    ~SensorServerWatchdog();
    SensorServerWatchdog(const SensorServerWatchdog&) = delete;
    SensorServerWatchdog& operator=(const SensorServerWatchdog&) = delete;

    // Starts a sensor server unless the one started before still runs.
    void Start() noexcept;
    // One tick with the mapped sensor block, or null while it is not mapped (which counts
    // as no activity). A running indicator of 0 or below is no activity; one that is not
    // a number counts as activity. Once the schedule is over, ticks do nothing.
    TickResult Tick(const void* sensorBlock) noexcept;
    // Ends the sensor server that this watchdog started, if it still runs, and waits up
    // to five seconds for it to exit.
    void Shutdown() noexcept;

private:
    bool ChildRuns() const noexcept;

    Starter m_start;
    Veneer::UniqueHandle m_child;
    int m_ticks = 0;
};
