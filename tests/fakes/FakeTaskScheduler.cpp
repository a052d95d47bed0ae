/*
 * Records, as text, every call the task-scheduler fakes receive, lets a test make one named call
 * fail, and reports what a test leaves held. Each fake method formats its arguments into one
 * FakeCallLog entry through Record, and the answer sets its HRESULT and is passed on to Hand
 * wherever an object is asked for. FakeTaskScheduler's factory takes the place of CoCreateInstance
 * and gives out its FakeTaskService. FakeBstrAllocator records every string it is asked for and
 * can return null at a chosen index. Leaks reports fakes whose reference count is not back to one,
 * and COM task memory blocks allocated since the scheduler was built and not yet freed, which a
 * process-wide malloc spy tracks.
 */
#include "FakeTaskScheduler.h"

#include <oleauto.h>

#include <initializer_list>
#include <mutex>
#include <set>
#include <utility>

namespace {

// Sees every block of COM task memory, BSTRs among them, and keeps those allocated since the last
// Start that are not freed yet. Registered once for the whole process: a spy cannot be revoked
// while blocks it saw are still out, which is just what a leak leaves behind.
class TaskMemorySpy final : public IMallocSpy {
public:
    // A function-local static, so the constructor, and with it SetOaNoCache and the registration,
    // runs once, on first use.
    static TaskMemorySpy& Instance() {
        static TaskMemorySpy spy;
        return spy;
    }

    // False when the blocks cannot be followed.
    bool Start() {
        // Clearing the set makes Outstanding count only blocks allocated after this call; blocks
        // from earlier are simply not found when they are freed.
        const std::lock_guard lock(m_mutex);
        m_outstanding.clear();
        return m_registered;
    }
    std::size_t Outstanding() {
        const std::lock_guard lock(m_mutex);
        return m_outstanding.size();
    }

    // Only IUnknown and IMallocSpy are answered.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        *object = iid == IID_IUnknown || iid == IID_IMallocSpy ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    // Fixed counts: the spy is a static that lives until the process ends, so COM's references
    // never decide when it goes.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    // The size passes through unchanged, so the spy adds no header of its own; a null block from
    // PostAlloc is a failed allocation and is not noted.
    SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T size) override { return size; }
    void* STDMETHODCALLTYPE PostAlloc(void* block) override {
        if (block)
            Note(block);
        return block;
    }
    void* STDMETHODCALLTYPE PreFree(void* block, BOOL) override {
        Forget(block);
        return block;
    }
    void STDMETHODCALLTYPE PostFree(BOOL) override {}
    // A block missing from the set was allocated before the last Start, so its new block is not
    // followed either; a null block makes realloc act as an allocation and is followed.
    // PostRealloc reads the flag set here.
    SIZE_T STDMETHODCALLTYPE PreRealloc(void* block, SIZE_T size, void** request, BOOL) override {
        m_reallocFollowed = !block || Forget(block);
        *request = block;
        return size;
    }
    void* STDMETHODCALLTYPE PostRealloc(void* block, BOOL) override {
        if (block && m_reallocFollowed)
            Note(block);
        return block;
    }
    void* STDMETHODCALLTYPE PreGetSize(void* block, BOOL) override { return block; }
    SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T size, BOOL) override { return size; }
    void* STDMETHODCALLTYPE PreDidAlloc(void* block, BOOL) override { return block; }
    int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int allocated) override { return allocated; }
    void STDMETHODCALLTYPE PreHeapMinimize() override {}
    void STDMETHODCALLTYPE PostHeapMinimize() override {}

private:
    // oleaut32 keeps freed strings for reuse unless told not to; SetOaNoCache is exported but
    // not declared.
    TaskMemorySpy() {
        using SetOaNoCacheFunction = void(WINAPI*)();
        // GetProcAddress returns a generic function pointer, so it is cast through void* to the
        // real signature.
        const auto setOaNoCache = reinterpret_cast<SetOaNoCacheFunction>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"oleaut32.dll"), "SetOaNoCache")));
        // With the cache on, freed strings would never reach PreFree and would count as leaks; the
        // spy is registered only when the cache can be turned off.
        if (setOaNoCache)
            setOaNoCache();
        m_registered = setOaNoCache && CoRegisterMallocSpy(this) == S_OK;
    }

    void Note(void* block) {
        const std::lock_guard lock(m_mutex);
        m_outstanding.insert(block);
    }
    bool Forget(void* block) {
        const std::lock_guard lock(m_mutex);
        return m_outstanding.erase(block) != 0;
    }

    std::mutex m_mutex;
    std::set<void*> m_outstanding;
    bool m_reallocFollowed = false;
    bool m_registered = false;
};

// The length comes from SysStringLen, so embedded nulls survive. A null BSTR prints as null,
// unlike an empty one, which prints as two quotes.
std::wstring Text(BSTR text) {
    return text ? L"\"" + std::wstring(text, SysStringLen(text)) + L"\"" : L"null";
}

std::wstring Text(const VARIANT& value) {
    switch (value.vt) {
    case VT_EMPTY:
        return L"VT_EMPTY";
    case VT_BSTR:
        return L"VT_BSTR " + Text(value.bstrVal);
    default:
        // Any other variant type shows only its number.
        return L"vt " + std::to_wstring(value.vt);
    }
}

std::wstring Flag(VARIANT_BOOL value) {
    switch (value) {
    case VARIANT_TRUE:
        return L"VARIANT_TRUE";
    case VARIANT_FALSE:
        return L"VARIANT_FALSE";
    // Any value other than the two flags prints as a number, so a call that passes 1 stands apart
    // from VARIANT_TRUE, which is -1.
    default:
        return std::to_wstring(value);
    }
}

std::wstring Pointer(const void* pointer) {
    return pointer ? L"given" : L"null";
}

std::wstring Join(std::initializer_list<std::wstring> arguments) {
    std::wstring joined;
    for (const std::wstring& argument : arguments)
        joined += (joined.empty() ? L"" : L", ") + argument;
    return joined;
}

} // namespace

// A match is by method name only, so when faultAt is "Create", both the action and the trigger
// collections fail. A failing call is still logged, and it hands out no object.
FakeCallLog::Answer FakeCallLog::Record(const std::wstring& method, const std::wstring& arguments) {
    calls.push_back(method + L"(" + arguments + L")");
    if (method == faultAt)
        return {fault, false};
    return {S_OK, true};
}

std::wstring GuidText(REFGUID id) {
    const std::pair<const IID&, const wchar_t*> known[] = {
        {IID_IUnknown, L"IUnknown"},
        {IID_IDispatch, L"IDispatch"},
        {__uuidof(ITaskService), L"ITaskService"},
        {__uuidof(IAction), L"IAction"},
        {__uuidof(IExecAction), L"IExecAction"},
    };
    for (const auto& [iid, name] : known)
        if (id == iid)
            return name;
    // 39 characters hold the 38-character braced GUID text and its terminator.
    wchar_t text[39] = {};
    StringFromGUID2(id, text, std::size(text));
    return text;
}

HRESULT FakeExecAction::put_Path(BSTR path) {
    return Record(L"put_Path", Text(path)).result;
}

HRESULT FakeActionCollection::Create(TASK_ACTION_TYPE type, IAction** action) {
    return Hand(Record(L"Create", std::to_wstring(type)), m_action, action);
}

HRESULT FakeTrigger::put_Id(BSTR id) {
    return Record(L"put_Id", Text(id)).result;
}

HRESULT FakeTriggerCollection::Create(TASK_TRIGGER_TYPE2 type, ITrigger** trigger) {
    return Hand(Record(L"Create", std::to_wstring(type)), m_trigger, trigger);
}

HRESULT FakePrincipal::put_RunLevel(TASK_RUNLEVEL_TYPE level) {
    return Record(L"put_RunLevel", std::to_wstring(level)).result;
}

HRESULT FakeTaskSettings::put_AllowDemandStart(VARIANT_BOOL allow) {
    return Record(L"put_AllowDemandStart", Flag(allow)).result;
}
HRESULT FakeTaskSettings::put_MultipleInstances(TASK_INSTANCES_POLICY policy) {
    return Record(L"put_MultipleInstances", std::to_wstring(policy)).result;
}
HRESULT FakeTaskSettings::put_StopIfGoingOnBatteries(VARIANT_BOOL stop) {
    return Record(L"put_StopIfGoingOnBatteries", Flag(stop)).result;
}
HRESULT FakeTaskSettings::put_DisallowStartIfOnBatteries(VARIANT_BOOL disallow) {
    return Record(L"put_DisallowStartIfOnBatteries", Flag(disallow)).result;
}
HRESULT FakeTaskSettings::put_StartWhenAvailable(VARIANT_BOOL start) {
    return Record(L"put_StartWhenAvailable", Flag(start)).result;
}
HRESULT FakeTaskSettings::put_ExecutionTimeLimit(BSTR limit) {
    return Record(L"put_ExecutionTimeLimit", Text(limit)).result;
}

HRESULT FakeTaskDefinition::get_Triggers(ITriggerCollection** triggers) {
    return Hand(Record(L"get_Triggers"), m_triggers, triggers);
}
HRESULT FakeTaskDefinition::get_Settings(ITaskSettings** settings) {
    return Hand(Record(L"get_Settings"), m_settings, settings);
}
HRESULT FakeTaskDefinition::get_Principal(IPrincipal** principal) {
    return Hand(Record(L"get_Principal"), m_principal, principal);
}
HRESULT FakeTaskDefinition::get_Actions(IActionCollection** actions) {
    return Hand(Record(L"get_Actions"), m_actions, actions);
}

HRESULT FakeTaskFolder::RegisterTaskDefinition(BSTR path, ITaskDefinition* definition, LONG flags,
                                               VARIANT user, VARIANT password,
                                               TASK_LOGON_TYPE logonType, VARIANT sddl,
                                               IRegisteredTask** task) {
    // The definition this folder's scheduler made prints as "the new task", so the log shows
    // whether that definition was the one registered.
    const std::wstring which = definition == &m_definition ? L"the new task" : Pointer(definition);
    const FakeCallLog::Answer answer =
        Record(L"RegisterTaskDefinition",
               Join({Text(path), which, std::to_wstring(flags), Text(user), Text(password),
                     std::to_wstring(logonType), Text(sddl), Pointer(task)}));
    // No registered task to hand back.
    if (task)
        *task = nullptr;
    return answer.result;
}

HRESULT FakeTaskService::GetFolder(BSTR path, ITaskFolder** folder) {
    return Hand(Record(L"GetFolder", Text(path)), m_folder, folder);
}
HRESULT FakeTaskService::NewTask(DWORD flags, ITaskDefinition** definition) {
    return Hand(Record(L"NewTask", std::to_wstring(flags)), m_definition, definition);
}
HRESULT FakeTaskService::Connect(VARIANT server, VARIANT user, VARIANT domain, VARIANT password) {
    return Record(L"Connect", Join({Text(server), Text(user), Text(domain), Text(password)}))
        .result;
}

HRESULT FakeTaskScheduler::CreateInstance(REFCLSID id, IUnknown* outer, DWORD context, REFIID iid,
                                          void** object) {
    *object = nullptr;
    // The call is logged before the interface is checked, so a wrong request still shows. Any
    // interface other than ITaskService fails with E_NOINTERFACE, whatever fault is set.
    const FakeCallLog::Answer answer =
        log.Record(L"CoCreateInstance",
                   Join({GuidText(id), Pointer(outer), std::to_wstring(context), GuidText(iid)}));
    if (iid != __uuidof(ITaskService))
        return E_NOINTERFACE;
    if (answer.handsObject) {
        // The caller receives a reference of its own; once the caller releases it, the count is
        // back to the one that Leaks expects.
        m_service.AddRef();
        *object = static_cast<ITaskService*>(&m_service);
    }
    return answer.result;
}

BSTR FakeBstrAllocator::Allocate(const OLECHAR* text, UINT length) {
    // failAt is compared with the number of texts recorded before this one, so a failAt of 0 fails
    // the first. The failing text is still recorded.
    const bool fails = failAt == texts.size();
    texts.emplace_back(text, length);
    return fails ? nullptr : SysAllocStringLen(text, length);
}

std::function<BSTR(const OLECHAR*, UINT)> FakeBstrAllocator::Function() {
    // The lambda captures this, so the allocator must outlive every use of the function.
    return [this](const OLECHAR* text, UINT length) {
        return Allocate(text, length);
    };
}

// The spy is shared, so building a second scheduler resets the blocks that the first one counts.
FakeTaskScheduler::FakeTaskScheduler() : m_memoryFollowed(TaskMemorySpy::Instance().Start()) {}

std::function<HRESULT(REFCLSID, IUnknown*, DWORD, REFIID, void**)> FakeTaskScheduler::Factory() {
    return [this](REFCLSID id, IUnknown* outer, DWORD context, REFIID iid, void** object) {
        return CreateInstance(id, outer, context, iid, object);
    };
}

std::vector<std::wstring> FakeTaskScheduler::Leaks() const {
    std::vector<std::wstring> leaks;
    // Each fake holds one reference of its own, so only the excess is reported: a count of 3 reads
    // "holds 2", and a count below one gives a negative number.
    const auto check = [&leaks](const auto& fake) {
        if (fake.References() != 1)
            leaks.push_back(fake.Name() + L" holds " +
                            std::to_wstring(static_cast<long>(fake.References()) - 1));
    };
    check(m_execAction);
    check(m_actions);
    check(m_trigger);
    check(m_triggers);
    check(m_principal);
    check(m_settings);
    check(m_definition);
    check(m_folder);
    check(m_service);
    // When the spy could not be registered, this is reported in place of a block count, so the
    // check cannot pass unnoticed.
    if (!m_memoryFollowed)
        leaks.push_back(L"COM memory cannot be followed");
    else if (const std::size_t blocks = TaskMemorySpy::Instance().Outstanding())
        leaks.push_back(L"COM memory blocks not freed: " + std::to_wstring(blocks));
    return leaks;
}
