/*
 * Stops, starts and watches the sensor server process for the application. StopSensorServer
 * filters a process snapshot down to sensor servers in this logon session and terminates each one,
 * with one shared deadline for all their exits. The start path builds a folder from the Windows
 * major version, which is read through a function looked up at run time. It then creates the
 * process with a quoted command line. SensorServerWatchdog keeps the process handle of the copy it
 * started, so Tick and Shutdown can tell whether that copy still runs.
 */
#include "device/SensorServer.h"

#include "AppFolders.h"
#include "device/SensorBlock.h"

#include <tlhelp32.h>

#include <chrono>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace {

using Veneer::UniqueHandle;
using Clock = std::chrono::steady_clock;

using UniqueModule = Veneer::UniqueResource<HMODULE, FreeLibrary>;

// How long a terminated process is given to be gone: a stop waits for it, so that the
// next start does not meet the old copy still holding the block.
constexpr std::chrono::milliseconds kExitPatience{5000};
// The program's diagnostics are written in simplified Chinese.
constexpr UINT kDiagnosticCodePage = 936;

// Rounds the time left up, so 0.4 ms still waits 1 ms; once the deadline has passed it gives 0,
// which only polls the process.
DWORD MillisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
}

// The comparison is ordinal and ignores case, so "sensorhost.EXE" matches too.
bool IsSensorServer(const std::wstring& executable) {
    return CompareStringOrdinal(executable.c_str(), -1, kSensorServerExecutable, -1, TRUE) ==
           CSTR_EQUAL;
}

// Terminates the process if it still runs and waits for it until the deadline.
void EndProcess(HANDLE process, Clock::time_point deadline) {
    // When termination fails, for example because the process has already ended, nothing is waited
    // for.
    if (TerminateProcess(process, 0))
        WaitForSingleObject(process, MillisecondsUntil(deadline));
}

// Writes the line in the diagnostics' code page; a line that does not convert is lost.
void ReportInCodePage(const DiagnosticSink& report, std::wstring_view line) {
    const int length = static_cast<int>(line.size());
    // The first call, without a buffer, only measures. The explicit length keeps any terminating
    // zero out of the count.
    const int size = WideCharToMultiByte(kDiagnosticCodePage, 0, line.data(), length, nullptr, 0,
                                         nullptr, nullptr);
    // An empty line and a failed conversion both give 0, and neither is reported.
    if (size <= 0)
        return;
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(kDiagnosticCodePage, 0, line.data(), length, text.data(), size, nullptr,
                        nullptr);
    report(text);
}

// Function names are plain ASCII.
std::wstring Widened(std::string_view ascii) {
    return {ascii.begin(), ascii.end()};
}

bool CreateWithDefaults(const wchar_t* application, wchar_t* commandLine,
                        PROCESS_INFORMATION& created) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    return CreateProcessW(application, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &created);
}

// The folder is built before StartSensorServer's own catch is reached, so an allocation failure
// there is caught here. This keeps the no-throw promise of the watchdog's Starter.
UniqueHandle StartBesideProgram() noexcept {
    try {
        return StartSensorServer(ModuleFolder());
    } catch (const std::bad_alloc&) {
        return UniqueHandle();
    }
}

} // namespace

std::optional<std::vector<ProcessEntry>> ListProcesses() noexcept {
    const UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        return std::nullopt;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    // The list holds this process at least: an empty one was not read.
    if (!Process32FirstW(snapshot.Get(), &entry))
        return std::nullopt;
    try {
        std::vector<ProcessEntry> processes;
        do {
            // The executable name is copied out of the reused entry before the next call
            // overwrites it.
            processes.push_back({entry.th32ProcessID, entry.szExeFile});
        } while (Process32NextW(snapshot.Get(), &entry));
        return processes;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<DWORD> ProcessSession(DWORD processId) noexcept {
    DWORD session = 0;
    if (!ProcessIdToSessionId(processId, &session))
        return std::nullopt;
    return session;
}

bool StopSensorServer() noexcept {
    return StopSensorServer(ListProcesses, ProcessSession);
}

bool StopSensorServer(const ProcessLister& listProcesses, const SessionLookup& sessionOf) noexcept {
    const std::optional<std::vector<ProcessEntry>> processes = listProcesses();
    if (!processes)
        return false;
    // Without our own session nothing can be told to be ours.
    const std::optional<DWORD> ownSession = sessionOf(GetCurrentProcessId());
    if (!ownSession)
        return true;
    // All waits share one deadline. If the first of three servers takes 4 s to exit, the other two
    // get at most 1 s between them.
    const Clock::time_point deadline = Clock::now() + kExitPatience;
    for (const ProcessEntry& entry : *processes) {
        // A process whose session cannot be read yields nullopt, which never equals the own
        // session, so it is skipped. A server that cannot be opened is skipped too, and the result
        // is still true.
        if (!IsSensorServer(entry.executable) || entry.id == GetCurrentProcessId() ||
            sessionOf(entry.id) != ownSession)
            continue;
        const UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.id));
        if (process)
            EndProcess(process.Get(), deadline);
    }
    return true;
}

DWORD WindowsMajorVersion() noexcept {
    return WindowsMajorVersion(VersionSource{}, WriteDiagnosticLine);
}

DWORD WindowsMajorVersion(const VersionSource& source, const DiagnosticSink& report) noexcept {
    try {
        // UniqueModule frees the library on every return, after the function has been called.
        const UniqueModule module(LoadLibraryW(source.module));
        if (!module) {
            ReportInCodePage(report, L"无法加载 " + std::wstring(source.module));
            return 0;
        }
        // void RtlGetNtVersionNumbers(DWORD* major, DWORD* minor, DWORD* build), exported
        // but not declared.
        using VersionNumbers = void(WINAPI*)(DWORD*, DWORD*, DWORD*);
        // The cast goes through void* to turn the generic procedure address into the typed
        // pointer.
        const auto versionNumbers = reinterpret_cast<VersionNumbers>(
            reinterpret_cast<void*>(GetProcAddress(module.Get(), source.function)));
        if (!versionNumbers) {
            ReportInCodePage(report, L"无法获取 " + Widened(source.function) + L" 函数的地址");
            return 0;
        }
        DWORD major = 0;
        DWORD minor = 0;
        DWORD build = 0;
        // Only the major number is used. Minor and build are read because the function writes all
        // three.
        versionNumbers(&major, &minor, &build);
        return major;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

bool IsWindows10OrLater() noexcept {
    return WindowsMajorVersion() >= 10;
}

std::wstring SensorServerPath(const std::wstring& programFolder, DWORD windowsMajorVersion) {
    // An unknown version (0) takes the older build's folder.
    const wchar_t* const build = windowsMajorVersion >= 10 ? L"SensorKit\\" : L"SensorKitWin7\\";
    return programFolder + build + kSensorServerExecutable;
}

UniqueHandle StartProgram(const std::wstring& path) noexcept {
    return StartProgram(path, CreateWithDefaults);
}

UniqueHandle StartProgram(const std::wstring& path, const ProcessCreator& create) noexcept {
    try {
        // CreateProcessW may write into the command line, so it is a copy of our own.
        std::wstring commandLine = L"\"" + path + L"\"";
        PROCESS_INFORMATION created{};
        if (!create(path.c_str(), commandLine.data(), created))
            return UniqueHandle();
        // The thread handle is held only so that it is closed on return; the caller receives just
        // the process.
        const UniqueHandle thread(created.hThread);
        return UniqueHandle(created.hProcess);
    } catch (const std::bad_alloc&) {
        return UniqueHandle();
    }
}

void StartSensorServer() noexcept {
    StartBesideProgram();
}

UniqueHandle StartSensorServer(const std::wstring& programFolder) noexcept {
    try {
        // A version read failure is reported inside WindowsMajorVersion. Its 0 then selects the
        // older build.
        return StartProgram(SensorServerPath(programFolder, WindowsMajorVersion()));
    } catch (const std::bad_alloc&) {
        return UniqueHandle();
    }
}

SensorServerWatchdog::SensorServerWatchdog() : SensorServerWatchdog(StartBesideProgram) {}

SensorServerWatchdog::SensorServerWatchdog(Starter start) : m_start(std::move(start)) {}

SensorServerWatchdog::~SensorServerWatchdog() {
    Shutdown();
}

void SensorServerWatchdog::Start() noexcept {
    if (!ChildRuns())
        m_child = m_start();
}

SensorServerWatchdog::TickResult SensorServerWatchdog::Tick(const void* sensorBlock) noexcept {
    // Once the schedule is over, ticks are no longer counted and never start anything.
    if (m_ticks >= kScheduledTicks)
        return TickResult::StopTimer;
    // Not "> 0": a value that is not a number counts as activity.
    const bool active = sensorBlock && !(ReadRunningIndicator(sensorBlock) <= 0.0f);
    if (!active)
        Start();
    // The count goes up after any start. On the twelfth tick m_ticks goes from 11 to 12, and 12 <
    // 12 is false, so StopTimer is returned.
    return ++m_ticks < kScheduledTicks ? TickResult::KeepTimer : TickResult::StopTimer;
}

void SensorServerWatchdog::Shutdown() noexcept {
    if (ChildRuns())
        EndProcess(m_child.Get(), Clock::now() + kExitPatience);
    // Resetting even an exited child closes its handle, so a later Start begins again.
    m_child.Reset();
}

bool SensorServerWatchdog::ChildRuns() const noexcept {
    // A zero-timeout wait reports WAIT_TIMEOUT only while the process is unsignalled. A failed
    // wait therefore counts as not running.
    return m_child && WaitForSingleObject(m_child.Get(), 0) == WAIT_TIMEOUT;
}
