/*
 * Registers a Task Scheduler task that starts the executable beside this module at logon with the
 * highest run level. RegisterStartupTask initializes COM and then runs RegisterTask. Each of its
 * steps stops at the first failure, reports a line through StepReporter and returns 1. The COM
 * objects are released when RegisterTask returns, before ComUninitializer balances the
 * initialization. The result is 0 once the final registration is attempted, even if that call
 * fails, since that failure is only reported. The factory, allocator and sink are parameters; the
 * production overload passes the system ones.
 */
#include "StartupTask.h"

#include "AppFolders.h"

#include <veneer/Handles.h>

#include <taskschd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

namespace {

using Veneer::ComPtr;
using Veneer::UniqueBstr;

// Reports "<failure> with HRESULT: 0x<hex>" for a failed step.
class StepReporter {
public:
    // Holds the sink by reference, so the reporter must not outlive it.
    explicit StepReporter(const DiagnosticSink& report) : m_report(report) {}

    // The line is put together in place: reporting that memory ran out must not need any.
    template <std::size_t N> bool Succeeded(HRESULT hr, const char (&failure)[N]) const {
        if (SUCCEEDED(hr))
            return true;
        constexpr std::string_view kWith = " with HRESULT: 0x";
        // Room for the message without its terminating zero, the fixed text and at most eight hex
        // digits of a 32-bit HRESULT.
        std::array<char, N - 1 + kWith.size() + 8> line;
        auto end = std::copy_n(failure, N - 1, line.begin());
        end = std::copy(kWith.begin(), kWith.end(), end);
        // Lowercase and unpadded: E_OUTOFMEMORY comes out as 8007000e.
        end = std::to_chars(end, line.end(), static_cast<std::uint32_t>(hr), 16).ptr;
        m_report(std::string_view(line.data(), end - line.begin()));
        return false;
    }

    // A call that reports success but hands back no object is not trusted either.
    template <class T, std::size_t N>
    bool Obtained(HRESULT hr, const ComPtr<T>& object, const char (&failure)[N]) const {
        // Success with a null object is reported as E_POINTER, so later steps only call through an
        // obtained object.
        return Succeeded(SUCCEEDED(hr) && !object ? E_POINTER : hr, failure);
    }

private:
    const DiagnosticSink& m_report;
};

// Balances the CoInitialize of the registration once every interface has been released.
struct ComUninitializer {
    ComUninitializer() = default;
    ComUninitializer(const ComUninitializer&) = delete;
    ComUninitializer& operator=(const ComUninitializer&) = delete;
    ~ComUninitializer() { CoUninitialize(); }
};

// Null when out of memory: a null BSTR would pass for "" with the callee.
UniqueBstr Allocate(const BstrAllocator& allocate, std::wstring_view text) {
    // The length is passed explicitly, so the allocator does not scan for a terminator.
    return UniqueBstr(allocate(text.data(), static_cast<UINT>(text.size())));
}

// The action's program: Thermolink.exe beside this one, whatever this one is called.
UniqueBstr ExecutablePath(const BstrAllocator& allocate) noexcept {
    // Building the path may throw bad_alloc; it becomes a null BSTR, which is reported as
    // E_OUTOFMEMORY when the path is set.
    try {
        return Allocate(allocate, ModuleFolder() + L"Thermolink.exe");
    } catch (const std::bad_alloc&) {
        return UniqueBstr();
    }
}

// By-value VARIANT arguments; the callee only borrows them, so nothing is copied or freed.
VARIANT NoValue() {
    VARIANT value;
    VariantInit(&value);
    return value;
}

VARIANT TextValue(const UniqueBstr& text) {
    VARIANT value = NoValue();
    value.vt = VT_BSTR;
    // Only borrowed: the variant must not be cleared, and text must outlive the call that receives
    // it.
    value.bstrVal = text.Get();
    return value;
}

// Settings are preferences: the task is worth registering without them.
void ApplySettings(ITaskDefinition& definition, const BstrAllocator& allocate) {
    ComPtr<ITaskSettings> settings;
    if (FAILED(definition.get_Settings(settings.Out())) || !settings)
        return;
    settings->put_StopIfGoingOnBatteries(VARIANT_FALSE);
    settings->put_DisallowStartIfOnBatteries(VARIANT_FALSE);
    settings->put_AllowDemandStart(VARIANT_TRUE);
    settings->put_StartWhenAvailable(VARIANT_FALSE);
    settings->put_MultipleInstances(TASK_INSTANCES_PARALLEL);
    // PT0S means no execution time limit; if allocation fails the default limit stays.
    if (const UniqueBstr noTimeLimit = Allocate(allocate, L"PT0S"))
        settings->put_ExecutionTimeLimit(noTimeLimit.Get());
}

int RegisterTask(const TaskServiceFactory& createInstance, const BstrAllocator& allocate,
                 const StepReporter& step) {
    ComPtr<ITaskService> service;
    if (!step.Obtained(createInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_ITaskService, service.VoidOut()),
                       service, "Failed to create Task Scheduler instance"))
        return 1;

    // Four empty variants: the local computer, with the current user's credentials.
    if (!step.Succeeded(service->Connect(NoValue(), NoValue(), NoValue(), NoValue()),
                        "Failed to connect to Task Scheduler service"))
        return 1;

    // Each BSTR is checked before use, so a failed allocation reaches the report as E_OUTOFMEMORY
    // instead of passing as an empty argument.
    const UniqueBstr rootFolder = Allocate(allocate, L"\\");
    ComPtr<ITaskFolder> folder;
    if (!step.Obtained(rootFolder ? service->GetFolder(rootFolder.Get(), folder.Out())
                                  : E_OUTOFMEMORY,
                       folder, "Failed to get root folder"))
        return 1;

    ComPtr<ITaskDefinition> definition;
    if (!step.Obtained(service->NewTask(0, definition.Out()), definition,
                       "Failed to create new task"))
        return 1;

    ComPtr<ITriggerCollection> triggers;
    if (!step.Obtained(definition->get_Triggers(triggers.Out()), triggers,
                       "Failed to get trigger collection"))
        return 1;
    ComPtr<ITrigger> trigger;
    // A logon trigger, so the task runs each time a user logs on.
    if (!step.Obtained(triggers->Create(TASK_TRIGGER_LOGON, trigger.Out()), trigger,
                       "Failed to create trigger"))
        return 1;
    const UniqueBstr triggerId = Allocate(allocate, L"Administrator");
    if (!step.Succeeded(triggerId ? trigger->put_Id(triggerId.Get()) : E_OUTOFMEMORY,
                        "Failed to set trigger ID"))
        return 1;

    ComPtr<IPrincipal> principal;
    if (!step.Obtained(definition->get_Principal(principal.Out()), principal,
                       "Failed to get principal"))
        return 1;
    // The program runs with the highest available privileges.
    if (!step.Succeeded(principal->put_RunLevel(TASK_RUNLEVEL_HIGHEST), "Failed to set run level"))
        return 1;

    ApplySettings(*definition.Get(), allocate);

    ComPtr<IActionCollection> actions;
    if (!step.Obtained(definition->get_Actions(actions.Out()), actions,
                       "Failed to get action collection"))
        return 1;
    ComPtr<IAction> action;
    if (!step.Obtained(actions->Create(TASK_ACTION_EXEC, action.Out()), action,
                       "Failed to create action"))
        return 1;
    ComPtr<IExecAction> execAction;
    if (!step.Obtained(action->QueryInterface(IID_IExecAction, execAction.VoidOut()), execAction,
                       "Failed to query exec action interface"))
        return 1;
    const UniqueBstr path = ExecutablePath(allocate);
    if (!step.Succeeded(path ? execAction->put_Path(path.Get()) : E_OUTOFMEMORY,
                        "Failed to set executable path"))
        return 1;

    // Without its arguments the registration is not attempted: that is an earlier failure.
    const UniqueBstr taskName = Allocate(allocate, L"TEMP StartupTask");
    const UniqueBstr noSecurityDescriptor = Allocate(allocate, L"");
    const bool attempted = taskName && noSecurityDescriptor;
    // Create-or-update replaces any task of this name, so registering on every start leaves one
    // task; the result is reported but does not change the return value.
    step.Succeeded(attempted ? folder->RegisterTaskDefinition(
                                   taskName.Get(), definition.Get(), TASK_CREATE_OR_UPDATE,
                                   NoValue(), NoValue(), TASK_LOGON_INTERACTIVE_TOKEN,
                                   TextValue(noSecurityDescriptor), nullptr)
                             : E_OUTOFMEMORY,
                   "Failed to register task definition");
    return attempted ? 0 : 1;
}

} // namespace

int RegisterStartupTask() noexcept {
    // The system COM factory, BSTR allocator and standard-error line writer.
    return RegisterStartupTask(CoCreateInstance, SysAllocStringLen, WriteDiagnosticLine);
}

int RegisterStartupTask(const TaskServiceFactory& createInstance, const BstrAllocator& allocateBstr,
                        const DiagnosticSink& report) noexcept {
    const StepReporter step(report);
    // A failed CoInitialize, such as one refused for another threading mode, returns before the
    // uninitializer exists, so nothing is balanced that was not initialized; S_FALSE counts as
    // success and is balanced.
    if (!step.Succeeded(CoInitialize(nullptr), "CoInitialize failed"))
        return 1;
    // Declared before RegisterTask's objects exist, so CoUninitialize comes after all of them are
    // released.
    const ComUninitializer uninitializer;
    return RegisterTask(createInstance, allocateBstr, step);
}
