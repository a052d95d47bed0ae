#include "StartupTask.h"

#include "AppFolders.h"
#include "fakes/FakeTaskScheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <veneer/Handles.h>

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// Every call of a registration that goes through, in order.
std::vector<std::wstring> FullSequence() {
    return {
        LR"(CoCreateInstance({0F87369F-A4E5-4CFC-BD3E-73E6154572DD}, null, 1, ITaskService))",
        LR"(ITaskService::Connect(VT_EMPTY, VT_EMPTY, VT_EMPTY, VT_EMPTY))",
        LR"(ITaskService::GetFolder("\"))",
        LR"(ITaskService::NewTask(0))",
        LR"(ITaskDefinition::get_Triggers())",
        LR"(ITriggerCollection::Create(9))",
        LR"(ITrigger::put_Id("Administrator"))",
        LR"(ITaskDefinition::get_Principal())",
        LR"(IPrincipal::put_RunLevel(1))",
        LR"(ITaskDefinition::get_Settings())",
        LR"(ITaskSettings::put_StopIfGoingOnBatteries(VARIANT_FALSE))",
        LR"(ITaskSettings::put_DisallowStartIfOnBatteries(VARIANT_FALSE))",
        LR"(ITaskSettings::put_AllowDemandStart(VARIANT_TRUE))",
        LR"(ITaskSettings::put_StartWhenAvailable(VARIANT_FALSE))",
        LR"(ITaskSettings::put_MultipleInstances(0))",
        LR"(ITaskSettings::put_ExecutionTimeLimit("PT0S"))",
        LR"(ITaskDefinition::get_Actions())",
        LR"(IActionCollection::Create(0))",
        LR"(IExecAction::QueryInterface(IExecAction))",
        L"IExecAction::put_Path(\"" + ModuleFolder() + L"Thermolink.exe\")",
        LR"(ITaskFolder::RegisterTaskDefinition("TEMP StartupTask", the new task, 6, VT_EMPTY, VT_EMPTY, 3, VT_BSTR "", null))",
    };
}

bool IsCallOf(const std::wstring& call, const std::wstring& method) {
    return call.starts_with(method + L"(");
}

// The full sequence up to and including the first call of `method`.
std::vector<std::wstring> SequenceUpTo(const std::wstring& method) {
    std::vector<std::wstring> calls = FullSequence();
    const auto last = std::find_if(calls.begin(), calls.end(), [&](const std::wstring& call) {
        return IsCallOf(call, method);
    });
    if (last != calls.end())
        calls.erase(std::next(last), calls.end());
    return calls;
}

// The calls of a full sequence without any call of `method`.
std::vector<std::wstring> SequenceWithout(const std::wstring& method) {
    std::vector<std::wstring> calls = FullSequence();
    std::erase_if(calls, [&](const std::wstring& call) { return IsCallOf(call, method); });
    return calls;
}

// What a registration against the fakes returned and reported.
struct Outcome {
    int result;
    std::vector<std::string> lines;
};

Outcome Register(FakeTaskScheduler& fakes) {
    Outcome outcome{};
    outcome.result = RegisterStartupTask(
        fakes.Factory(), fakes.strings.Function(),
        [&outcome](std::string_view line) { outcome.lines.emplace_back(line); });
    return outcome;
}

// Points the standard error handle at a message pipe while it lives, so that each write
// arrives as a message of its own.
class CapturedStandardError {
public:
    CapturedStandardError() : m_previous(GetStdHandle(STD_ERROR_HANDLE)) {
        const std::wstring name =
            L"\\\\.\\pipe\\thermolink-stderr-" + std::to_wstring(GetCurrentProcessId());
        m_reader.Reset(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND,
                                        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 0, 1 << 16, 0,
                                        nullptr));
        m_writer.Reset(
            CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        SetStdHandle(STD_ERROR_HANDLE, m_writer.Get());
    }
    CapturedStandardError(const CapturedStandardError&) = delete;
    CapturedStandardError& operator=(const CapturedStandardError&) = delete;
    ~CapturedStandardError() { SetStdHandle(STD_ERROR_HANDLE, m_previous); }

    bool Capturing() const { return m_reader && m_writer; }

    // Every write so far, one string each. Ends the capture.
    std::vector<std::string> Writes() {
        SetStdHandle(STD_ERROR_HANDLE, m_previous);
        m_writer.Reset();
        std::vector<std::string> writes;
        std::string write;
        char buffer[256];
        DWORD read = 0;
        for (;;) {
            const bool whole = ReadFile(m_reader.Get(), buffer, sizeof buffer, &read, nullptr);
            if (!whole && GetLastError() != ERROR_MORE_DATA)
                return writes;
            write.append(buffer, read);
            if (whole)
                writes.push_back(std::exchange(write, {}));
        }
    }

private:
    HANDLE m_previous;
    Veneer::UniqueHandle m_reader;
    Veneer::UniqueHandle m_writer;
};

// The program's entry initialises COM before registering, and so does each test. Afterwards
// exactly that one initialisation must be left: the call balances its own.
class StartupTaskTest : public testing::Test {
protected:
    explicit StartupTaskTest(DWORD apartment = COINIT_APARTMENTTHREADED) : m_apartment(apartment) {}

    void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, m_apartment), S_OK); }
    void TearDown() override {
        EXPECT_EQ(CoInitializeEx(nullptr, m_apartment), S_FALSE) << "COM uninitialised too often";
        CoUninitialize();
        CoUninitialize();
        EXPECT_EQ(CoInitializeEx(nullptr, m_apartment), S_OK) << "COM left initialised";
        CoUninitialize();
    }

private:
    DWORD m_apartment;
};

// A thread of the multithreaded apartment cannot join a single-threaded one.
class StartupTaskInMultithreadedApartmentTest : public StartupTaskTest {
protected:
    StartupTaskInMultithreadedApartmentTest() : StartupTaskTest(COINIT_MULTITHREADED) {}
};

struct FailingStep {
    const wchar_t* method;
    const char* message; // up to the HRESULT
    int result;
    bool handsObject;
};

const FailingStep kFailingSteps[] = {
    {L"CoCreateInstance", "Failed to create Task Scheduler instance with HRESULT: 0x", 1, true},
    {L"ITaskService::Connect", "Failed to connect to Task Scheduler service with HRESULT: 0x", 1,
     false},
    {L"ITaskService::GetFolder", "Failed to get root folder with HRESULT: 0x", 1, true},
    {L"ITaskService::NewTask", "Failed to create new task with HRESULT: 0x", 1, true},
    {L"ITaskDefinition::get_Triggers", "Failed to get trigger collection with HRESULT: 0x", 1,
     true},
    {L"ITriggerCollection::Create", "Failed to create trigger with HRESULT: 0x", 1, true},
    {L"ITrigger::put_Id", "Failed to set trigger ID with HRESULT: 0x", 1, false},
    {L"ITaskDefinition::get_Principal", "Failed to get principal with HRESULT: 0x", 1, true},
    {L"IPrincipal::put_RunLevel", "Failed to set run level with HRESULT: 0x", 1, false},
    {L"ITaskDefinition::get_Actions", "Failed to get action collection with HRESULT: 0x", 1, true},
    {L"IActionCollection::Create", "Failed to create action with HRESULT: 0x", 1, true},
    {L"IExecAction::QueryInterface", "Failed to query exec action interface with HRESULT: 0x", 1,
     true},
    {L"IExecAction::put_Path", "Failed to set executable path with HRESULT: 0x", 1, false},
    // The attempt counts: it ends like a registration that went through.
    {L"ITaskFolder::RegisterTaskDefinition", "Failed to register task definition with HRESULT: 0x",
     0, false},
};

void ExpectStopsAt(const FailingStep& step, HRESULT fault, const char* reportedHex) {
    SCOPED_TRACE(testing::Message() << step.method << " answering " << std::hex << fault);
    FakeTaskScheduler fakes;
    fakes.log.faultAt = step.method;
    fakes.log.fault = fault;

    const Outcome outcome = Register(fakes);
    EXPECT_EQ(outcome.result, step.result);
    EXPECT_THAT(outcome.lines, ElementsAre(step.message + std::string(reportedHex)));
    EXPECT_THAT(fakes.log.calls, ElementsAreArray(SequenceUpTo(step.method)));
    EXPECT_THAT(fakes.Leaks(), IsEmpty());
}

// Wine's Task Scheduler has no logon trigger, so the real service stops there. The report goes
// to the process's standard error handle, one write per line.
TEST_F(StartupTaskTest, WineRefusesTheLogonTrigger) {
    CapturedStandardError errors;
    ASSERT_TRUE(errors.Capturing());

    EXPECT_EQ(RegisterStartupTask(), 1);
    EXPECT_THAT(errors.Writes(),
                ElementsAre("Failed to create trigger with HRESULT: 0x80004001\n"));
}

TEST_F(StartupTaskTest, RegistersTheLogonTaskStepByStep) {
    FakeTaskScheduler fakes;

    const Outcome outcome = Register(fakes);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_THAT(fakes.log.calls, ElementsAreArray(FullSequence()));
    EXPECT_THAT(outcome.lines, IsEmpty());
    EXPECT_THAT(fakes.Leaks(), IsEmpty());
}

TEST_F(StartupTaskTest, StopsAtTheFirstFailingStep) {
    for (const FailingStep& step : kFailingSteps)
        ExpectStopsAt(step, E_ACCESSDENIED, "80070005");
}

// A call that reports success but hands back nothing fails as E_POINTER.
TEST_F(StartupTaskTest, StopsWhereASucceedingCallHandsBackNoObject) {
    for (const FailingStep& step : kFailingSteps)
        if (step.handsObject)
            ExpectStopsAt(step, S_OK, "80004003");
}

TEST_F(StartupTaskTest, RegistersDespiteFailingSettings) {
    struct IgnoredFault {
        const wchar_t* method;
        HRESULT fault;
        bool settingsApplied;
    };
    const IgnoredFault faults[] = {
        {L"ITaskDefinition::get_Settings", E_ACCESSDENIED, false},
        {L"ITaskDefinition::get_Settings", S_OK, false},
        {L"ITaskSettings::put_StopIfGoingOnBatteries", E_ACCESSDENIED, true},
        {L"ITaskSettings::put_DisallowStartIfOnBatteries", E_ACCESSDENIED, true},
        {L"ITaskSettings::put_AllowDemandStart", E_ACCESSDENIED, true},
        {L"ITaskSettings::put_StartWhenAvailable", E_ACCESSDENIED, true},
        {L"ITaskSettings::put_MultipleInstances", E_ACCESSDENIED, true},
        {L"ITaskSettings::put_ExecutionTimeLimit", E_ACCESSDENIED, true},
    };
    for (const IgnoredFault& fault : faults) {
        SCOPED_TRACE(testing::Message()
                     << fault.method << " answering " << std::hex << fault.fault);
        FakeTaskScheduler fakes;
        fakes.log.faultAt = fault.method;
        fakes.log.fault = fault.fault;
        std::vector<std::wstring> expected = FullSequence();
        if (!fault.settingsApplied)
            std::erase_if(expected, [](const std::wstring& call) {
                return call.starts_with(L"ITaskSettings::");
            });

        const Outcome outcome = Register(fakes);
        EXPECT_EQ(outcome.result, 0);
        EXPECT_THAT(outcome.lines, IsEmpty());
        EXPECT_THAT(fakes.log.calls, ElementsAreArray(expected));
        EXPECT_THAT(fakes.Leaks(), IsEmpty());
    }
}

TEST_F(StartupTaskInMultithreadedApartmentTest, StopsWhenCoInitializeFails) {
    FakeTaskScheduler fakes;

    const Outcome outcome = Register(fakes);
    EXPECT_EQ(outcome.result, 1);
    EXPECT_THAT(outcome.lines, ElementsAre("CoInitialize failed with HRESULT: 0x80010106"));
    EXPECT_THAT(fakes.log.calls, IsEmpty());
    EXPECT_THAT(fakes.strings.texts, IsEmpty());
}

// Every string the registration allocates, in order, and how the registration ends when that
// allocation fails: as a failure of the step that needs the string.
struct FailingAllocation {
    std::wstring text;
    const char* message; // up to the HRESULT; null when nothing is reported
    int result;
    std::vector<std::wstring> calls;
};

std::vector<FailingAllocation> FailingAllocations() {
    const char* const kRegister = "Failed to register task definition with HRESULT: 0x";
    return {
        {L"\\", "Failed to get root folder with HRESULT: 0x", 1,
         SequenceUpTo(L"ITaskService::Connect")},
        {L"Administrator", "Failed to set trigger ID with HRESULT: 0x", 1,
         SequenceUpTo(L"ITriggerCollection::Create")},
        // Like any other setting that cannot be made, it is left out.
        {L"PT0S", nullptr, 0, SequenceWithout(L"ITaskSettings::put_ExecutionTimeLimit")},
        {ModuleFolder() + L"Thermolink.exe", "Failed to set executable path with HRESULT: 0x", 1,
         SequenceUpTo(L"IExecAction::QueryInterface")},
        // The registration itself is not attempted.
        {L"TEMP StartupTask", kRegister, 1, SequenceUpTo(L"IExecAction::put_Path")},
        {L"", kRegister, 1, SequenceUpTo(L"IExecAction::put_Path")},
    };
}

TEST_F(StartupTaskTest, FailsTheStepWhoseStringCannotBeAllocated) {
    const std::vector<FailingAllocation> allocations = FailingAllocations();
    {
        FakeTaskScheduler fakes;
        EXPECT_EQ(Register(fakes).result, 0);
        std::vector<std::wstring> texts;
        for (const FailingAllocation& allocation : allocations)
            texts.push_back(allocation.text);
        EXPECT_EQ(fakes.strings.texts, texts) << "every allocation has a row below";
    }
    for (std::size_t failing = 0; failing < allocations.size(); ++failing) {
        const FailingAllocation& allocation = allocations[failing];
        SCOPED_TRACE(testing::Message() << "allocation of \"" << allocation.text << "\" failing");
        FakeTaskScheduler fakes;
        fakes.strings.failAt = failing;
        std::vector<std::string> lines;
        if (allocation.message)
            lines.push_back(allocation.message + std::string("8007000e"));

        const Outcome outcome = Register(fakes);
        EXPECT_EQ(outcome.result, allocation.result);
        EXPECT_EQ(outcome.lines, lines);
        EXPECT_THAT(fakes.log.calls, ElementsAreArray(allocation.calls));
        EXPECT_THAT(fakes.Leaks(), IsEmpty());
    }
}

// The writer every diagnostic line of the program and the stand-in goes through: the text as it
// is (some of the program's lines are Chinese text in code page 936), then a line end, in one
// write.
TEST(DiagnosticLine, GoesToTheStandardErrorHandleInOneWrite) {
    const std::string lines[] = {"", "SensorHost: no CPU temperature sensor found",
                                 "\xCE\xDE\xB7\xA8\xBC\xD3\xD4\xD8 ntdll.dll"};
    CapturedStandardError errors;
    ASSERT_TRUE(errors.Capturing());

    std::vector<std::string> expected;
    for (const std::string& line : lines) {
        WriteDiagnosticLine(line);
        expected.push_back(line + "\n");
    }
    EXPECT_EQ(errors.Writes(), expected);
}

} // namespace
