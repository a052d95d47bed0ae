#include "device/DisplayLink.h"
#include "simdisplay/SimulatedDisplay.h"
#include "support/SimulatedDisplays.h"
#include "support/SensorBlockFixtures.h"
#include "support/Wait.h"
#include "support/WorkerHost.h"

#include <veneer/Handles.h>
#include <veneer/Manager.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Veneer::Manager;

using support::kDisplayPathA;
using support::kDisplayPathB;
using support::ResetDisplays;
using support::WaitUntil;
constexpr float kUntouched = -1.0f;

void AttachDisplay(const std::string& path) {
    simdisplay::Attach(support::DisplayAt(path));
}

size_t ReportCount() {
    return simdisplay::SentReports().size();
}

std::vector<unsigned char> TemperatureReport(unsigned char tens, unsigned char units) {
    std::vector<unsigned char> bytes(65, 0);
    bytes[0] = 0x07;
    bytes[1] = bytes[2] = 0xFF;
    bytes[4] = tens;
    bytes[5] = units;
    return bytes;
}

class DeviceWorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDisplays();
        Manager::SetCPUTemp(kUntouched);
    }
    void TearDown() override {
        host.Stop();
        ResetDisplays();
    }

    void StartPublishing(float celsius) {
        ASSERT_TRUE(server.Ready());
        server.PublishTemperature(celsius);
        host.Start(16, 1);
        host.worker.QueueTask(kReconnectTask);
        ASSERT_TRUE(WaitUntil([] { return ReportCount() > 0; }));
    }

    // What the update tasks saw when they ran: their code and the open displays.
    std::vector<std::pair<int, int>> TasksRun() {
        std::lock_guard guard(tasksLock);
        return tasksRun;
    }

    // Every update task only records that it ran.
    DeviceWorker::TaskTable RecordingTasks() {
        DeviceWorker::TaskTable tasks;
        for (int code = kSoftwareCheckTask; code <= kFirmwareUpdateTask; ++code) {
            tasks[code] = [this, code] {
                std::lock_guard guard(tasksLock);
                tasksRun.emplace_back(code, DisplayLink::Instance().DeviceCount());
            };
        }
        return tasks;
    }

    FakeSensorServer server;
    std::mutex tasksLock;
    std::vector<std::pair<int, int>> tasksRun;
    WorkerHost host{RecordingTasks()};
};

TEST_F(DeviceWorkerTest, StartUpTasksRunInQueuedOrderSoTheFirmwareCheckFindsTheDisplayOpen) {
    AttachDisplay(kDisplayPathA);
    host.Start(16, 1);
    for (int code : {kStartupSoftwareCheckTask, kReconnectTask, kStartupFirmwareCheckTask})
        host.worker.QueueTask(code);

    ASSERT_TRUE(WaitUntil([&] { return TasksRun().size() == 2; }));
    // Task code, open displays at that moment.
    const std::vector<std::pair<int, int>> expected{{kStartupSoftwareCheckTask, 0},
                                                    {kStartupFirmwareCheckTask, 1}};
    EXPECT_EQ(TasksRun(), expected);
}

TEST_F(DeviceWorkerTest, WithoutABlockTheWorkerPollsQuicklyPublishesNothingAndStillRunsTasks) {
    AttachDisplay(kDisplayPathA);
    host.Start(16, 1);
    // A cycle that paused a whole second would need twenty seconds for this.
    ASSERT_TRUE(WaitUntil([&] { return host.cycles >= 20; }));
    EXPECT_EQ(host.worker.SensorBlock(), nullptr);
    EXPECT_EQ(ReportCount(), 0u);
    EXPECT_EQ(Manager::GetCPUTemp(), kUntouched);

    host.worker.QueueTask(kSoftwareCheckTask);
    EXPECT_TRUE(WaitUntil([&] { return !TasksRun().empty(); }, 2s));
}

TEST_F(DeviceWorkerTest, ATickPublishesToTheLibraryTheWindowAndTheDisplay) {
    AttachDisplay(kDisplayPathA);
    ASSERT_TRUE(host.Create(nullptr, L"worker host", WS_POPUP | WS_VISIBLE, 0,
                            Veneer::CRect(0, 0, 120, 60)));
    ValidateRect(host.GetSafeHwnd(), nullptr);

    StartPublishing(42.7f);
    const auto reports = simdisplay::SentReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].path, kDisplayPathA);
    EXPECT_EQ(reports[0].bytes, TemperatureReport(4, 2));
    EXPECT_EQ(Manager::GetCPUTemp(), 42.0f);
    RECT dirty{};
    EXPECT_TRUE(GetUpdateRect(host.GetSafeHwnd(), &dirty, FALSE));
    EXPECT_EQ(Veneer::CRect(dirty), Veneer::CRect(0, 0, 120, 60));
    host.Stop();
    host.DestroyWindow();
}

TEST_F(DeviceWorkerTest, ZeroPublishesNothingAndTheLastValueStays) {
    AttachDisplay(kDisplayPathA);
    StartPublishing(42.7f);
    for (float zero : {0.0f, -0.0f}) {
        SCOPED_TRACE(std::signbit(zero) ? "-0.0" : "0.0");
        server.PublishTemperature(zero);
        // Past the pause of the tick in progress, then many quick cycles.
        const int cycles = host.cycles;
        ASSERT_TRUE(WaitUntil([&] { return host.cycles >= cycles + 20; }));
        EXPECT_EQ(ReportCount(), 1u);
        EXPECT_EQ(Manager::GetCPUTemp(), 42.0f);
    }
}

TEST_F(DeviceWorkerTest, EveryDisplayReceivesEachReport) {
    AttachDisplay(kDisplayPathA);
    AttachDisplay(kDisplayPathB);
    StartPublishing(37.2f);
    ASSERT_TRUE(WaitUntil([] { return ReportCount() >= 4; }));
    const auto reports = simdisplay::SentReports();
    for (size_t tick = 0; tick < 2; ++tick) {
        SCOPED_TRACE(tick);
        const auto& first = reports[2 * tick];
        const auto& second = reports[2 * tick + 1];
        EXPECT_NE(first.path, second.path);
        EXPECT_EQ(first.bytes, TemperatureReport(3, 7));
        EXPECT_EQ(second.bytes, TemperatureReport(3, 7));
    }
}

TEST_F(DeviceWorkerTest, CodesWithoutATaskAreTakenAndDropped) {
    AttachDisplay(kDisplayPathA);
    host.Start(16, 1);
    for (int code : {2, 0, -1, 9, 1000}) {
        SCOPED_TRACE(code);
        const size_t before = TasksRun().size();
        host.worker.QueueTask(code);
        host.worker.QueueTask(kSoftwareCheckTask);
        ASSERT_TRUE(WaitUntil([&] { return TasksRun().size() == before + 1; }));
        EXPECT_EQ(TasksRun().back().first, kSoftwareCheckTask);
        EXPECT_TRUE(host.worker.Tasks().Empty());
        EXPECT_EQ(DisplayLink::Instance().DeviceCount(), 0);
        EXPECT_EQ(host.worker.SensorBlock(), nullptr);
    }
}

TEST_F(DeviceWorkerTest, AReconnectQueuedDuringATickRunsAfterItsPause) {
    AttachDisplay(kDisplayPathA);
    StartPublishing(50.0f);
    // The tick that sent this report is now in its pause.
    AttachDisplay(kDisplayPathB);
    host.worker.QueueTask(kReconnectTask);
    ASSERT_TRUE(WaitUntil([] {
        for (const auto& report : simdisplay::SentReports())
            if (report.path == kDisplayPathB)
                return true;
        return false;
    }));

    // The tick in progress finished with one display; the next one saw both.
    const auto reports = simdisplay::SentReports();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].path, kDisplayPathA);
    EXPECT_EQ(reports[1].path, kDisplayPathA);
    EXPECT_EQ(reports[2].path, kDisplayPathB);
    EXPECT_GE(reports[1].sentAt - reports[0].sentAt, 900ms);
}

// How the worker is busy when the owner stops it, and how soon Stop must
// return then (none: it waits for the step to finish).
enum class InFlight { UninterruptibleTask, PausingTask, PublicationPause, LoopPause };
struct StopCase {
    const char* name;
    InFlight inFlight;
    std::optional<Clock::duration> stopWithin;
};
const StopCase kStopCases[] = {
    {"UninterruptibleTask", InFlight::UninterruptibleTask, std::nullopt},
    {"PausingTask", InFlight::PausingTask, 300ms},
    {"PublicationPause", InFlight::PublicationPause, 300ms},
    {"LoopPause", InFlight::LoopPause, 300ms},
};
// Far longer than any stop bound, so that a pause deaf to the stop shows.
constexpr DWORD kLongPauseMs = 5000;

class DeviceWorkerStopTest : public ::testing::TestWithParam<StopCase> {
protected:
    void SetUp() override { ResetDisplays(); }
    void TearDown() override { ResetDisplays(); }
};

// Records when the worker last used its host; kept outside the host, which is
// gone by the time anything is checked.
std::atomic<Clock::rep> g_lastTouch = 0;

void Touch(WorkerHost& host) {
    RECT client;
    host.GetClientRect(&client);
    g_lastTouch = Clock::now().time_since_epoch().count();
}

// Ends every cycle with a little more work and a use of itself, so that a Stop
// that returned before the cycle ended would be seen; its update task is
// handed the host.
class TouchedHost : public WorkerHost {
public:
    explicit TouchedHost(std::function<void(TouchedHost&)> updateTask)
        : WorkerHost({{kSoftwareUpdateTask, [this, updateTask] {
                           updateTask(*this);
                       }}}) {}
    ~TouchedHost() override { Stop(); }

protected:
    void Run() override {
        WorkerHost::Run();
        Sleep(50);
        Touch(*this);
    }
};

TEST_P(DeviceWorkerStopTest, StopEndsPausesAtOnceAndTheWorkerNeverUsesItsHostAgain) {
    g_lastTouch = 0;
    FakeSensorServer server;
    ASSERT_TRUE(server.Ready());
    AttachDisplay(kDisplayPathA);
    std::atomic<bool> started = false;
    std::function<void(TouchedHost&)> updateTask;
    switch (GetParam().inFlight) {
    case InFlight::UninterruptibleTask:
        // Longer than any fixed wait a stop might settle for, and deaf to it,
        // like a download blocked in a read.
        updateTask = [&](TouchedHost& host) {
            started = true;
            Sleep(1200);
            Touch(host);
        };
        break;
    case InFlight::PausingTask:
        updateTask = [&](TouchedHost& host) {
            started = true;
            while (host.Pause(kLongPauseMs))
                Touch(host);
            Touch(host);
        };
        break;
    case InFlight::PublicationPause:
    case InFlight::LoopPause:
        break;
    }
    auto* host = new TouchedHost(updateTask);

    switch (GetParam().inFlight) {
    case InFlight::UninterruptibleTask:
    case InFlight::PausingTask:
        host->Start(16, 1);
        host->worker.QueueTask(kSoftwareUpdateTask);
        break;
    case InFlight::PublicationPause:
        server.PublishTemperature(61.0f);
        host->Start(16, 1);
        host->worker.QueueTask(kReconnectTask);
        // The report is sent right before the tick's pause.
        started = WaitUntil([] { return ReportCount() > 0; });
        break;
    case InFlight::LoopPause:
        // No block: the first cycle returns at once into the loop's pause.
        host->Start(kLongPauseMs, 1);
        started = WaitUntil([] { return g_lastTouch != 0; });
        break;
    }
    ASSERT_TRUE(WaitUntil([&] { return started.load(); }));

    const Clock::time_point asked = Clock::now();
    host->Stop();
    const Clock::time_point stopped = Clock::now();
    const size_t reportsAtStop = ReportCount();
    delete host;
    // Long enough for the uninterruptible task to finish, had the stop not waited.
    Sleep(500);

    if (const auto limit = GetParam().stopWithin) {
        EXPECT_LE(stopped - asked, *limit);
    }
    EXPECT_NE(g_lastTouch.load(), 0);
    EXPECT_LE(g_lastTouch.load(), stopped.time_since_epoch().count());
    EXPECT_EQ(ReportCount(), reportsAtStop);
}

INSTANTIATE_TEST_SUITE_P(InFlight, DeviceWorkerStopTest, ::testing::ValuesIn(kStopCases),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                             return std::string(info.param.name);
                         });

// Counts its runs; nothing else.
class CountingThread : public CThreadBasic {
public:
    ~CountingThread() { Stop(); }
    std::atomic<int> runs = 0;

protected:
    void Run() override { ++runs; }
};

TEST(CThreadBasic, RunsOnceOutsideLoopModeAndIgnoresASecondStart) {
    CountingThread thread;
    thread.Start(16, 0);
    ASSERT_TRUE(WaitUntil([&] { return thread.runs == 1; }));
    thread.Start(16, 0);
    Sleep(100);
    EXPECT_EQ(thread.runs, 1);
    thread.Stop();

    // Stopped, it can be started again, now looping.
    thread.Start(1, 1);
    EXPECT_TRUE(WaitUntil([&] { return thread.runs >= 5; }));
    thread.Stop();
    const int runs = thread.runs;
    Sleep(50);
    EXPECT_EQ(thread.runs, runs);
}

// Leaves its thread running when it goes.
class UnstoppedThread : public CThreadBasic {
protected:
    void Run() override { Pause(INFINITE); }
};

TEST(CThreadBasicDeathTest, AnOwnerThatLeavesItsThreadRunningIsCaughtInDebugBuilds) {
    EXPECT_DEBUG_DEATH(
        {
            UnstoppedThread thread;
            thread.Start(16, 0);
        },
        "must Stop the thread");
}

// Asks for its own stop in its first Run, then goes on for a while, as a task
// that ends the process runs the owner's destructor on this thread.
class SelfStoppingThread : public CThreadBasic {
public:
    explicit SelfStoppingThread(DWORD goesOnMs) : m_goesOnMs(goesOnMs) {}
    ~SelfStoppingThread() { Stop(); }

    std::atomic<int> runs = 0;
    // Set once the Stop inside Run has returned; the two below are valid then.
    std::atomic<bool> selfStopReturned = false;
    Clock::duration selfStopTook{};
    Veneer::UniqueHandle ownThread;
    std::atomic<Clock::rep> runReturned = 0;

protected:
    void Run() override {
        ++runs;
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(),
                        ownThread.Out(), SYNCHRONIZE, FALSE, 0);
        const Clock::time_point asked = Clock::now();
        Stop();
        selfStopTook = Clock::now() - asked;
        selfStopReturned = true;
        Sleep(m_goesOnMs);
        runReturned = Clock::now().time_since_epoch().count();
    }

private:
    const DWORD m_goesOnMs;
};

TEST(CThreadBasic, AStopFromInsideRunOnlyAsksAndTheThreadThenEnds) {
    SelfStoppingThread thread(0);
    thread.Start(16, 1);
    ASSERT_TRUE(WaitUntil([&] { return thread.selfStopReturned.load(); }, 2s));
    EXPECT_LE(thread.selfStopTook, 300ms);
    EXPECT_EQ(WaitForSingleObject(thread.ownThread.Get(), 2000), WAIT_OBJECT_0);
    EXPECT_EQ(thread.runs, 1);
}

TEST(CThreadBasic, TheOwnersStopAfterASelfStopWaitsUntilRunHasReturned) {
    SelfStoppingThread thread(300);
    thread.Start(16, 1);
    ASSERT_TRUE(WaitUntil([&] { return thread.selfStopReturned.load(); }, 2s));
    thread.Stop();
    const Clock::rep stopped = Clock::now().time_since_epoch().count();
    EXPECT_NE(thread.runReturned.load(), 0);
    EXPECT_LE(thread.runReturned.load(), stopped);
}

} // namespace
