/*
 * Fake Task Scheduler COM objects that write their calls into one shared FakeCallLog, so a test
 * can check the order of calls made by the code under test and make one named method answer
 * differently. FakeTaskScheduler owns one fake of each kind and wires them together by reference.
 * The service is given the folder and the definition. The definition holds the trigger collection,
 * principal, settings and action collection. Each collection holds the single trigger or exec
 * action it can give out. Every fake starts at one reference and is never deleted by Release, so
 * Leaks can spot counts that were not brought back down. FakeBstrAllocator replaces string
 * allocation and can answer null to one chosen request.
 */
#pragma once

#include <objbase.h>
#include <taskschd.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Every call the fakes receive, as "ITrigger::put_Id("Administrator")", and the one method
// that is to answer differently.
struct FakeCallLog {
    // What one call is to answer: the HRESULT it returns, and whether Hand gives the caller the
    // object with a new reference (true) or sets the out pointer to null (false).
    struct Answer {
        HRESULT result;
        bool handsObject;
    };

    // Filled in call order. Each entry starts with the fake's name and "::", for example
    // "ITrigger::put_Id", because FakeComObject::Record adds that prefix before the call reaches
    // the log.
    std::vector<std::wstring> calls;
    // "ITrigger::put_Id" and the like. It answers `fault` and hands back no object, so a
    // success code here means "succeeds without an object".
    std::wstring faultAt;
    HRESULT fault = S_OK;

    // The method name already carries the interface prefix and the arguments come as separate
    // text. The returned Answer decides both the return code and, through Hand, whether an object
    // goes out.
    Answer Record(const std::wstring& method, const std::wstring& arguments);
};

// Names the interfaces the fakes know, and shows any other identifier as "{...}".
std::wstring GuidText(REFGUID id);

// IUnknown and IDispatch for a fake owned by the test: Release never deletes, so the count
// shows what the code under test still holds. It starts at 1, the owner's reference.
template <class Interface, class... AlsoImplements> class FakeComObject : public Interface {
public:
    // The log is held by reference, so it must outlive the fake. FakeTaskScheduler ensures this by
    // declaring its log before any fake.
    FakeComObject(FakeCallLog& log, std::wstring name) : m_log(log), m_name(std::move(name)) {}
    // Fakes are shared by reference between each other and by pointer with the code under test, so
    // a copy would split one reference count into two.
    FakeComObject(const FakeComObject&) = delete;
    FakeComObject& operator=(const FakeComObject&) = delete;

    // The owner holds the first reference, so any value above 1 after the code under test has
    // finished is a reference it never gave back.
    ULONG References() const { return m_references; }
    const std::wstring& Name() const { return m_name; }

    // The call is recorded before the interface is checked, so requests for interfaces the fake
    // lacks still show in the log.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        const FakeCallLog::Answer answer = Record(L"QueryInterface", GuidText(iid));
        // The fold over AlsoImplements is false when the pack is empty. For FakeExecAction it also
        // accepts IAction's identifier. Handing out *this as Interface* serves every accepted
        // identifier, because these interfaces derive from each other in a single line, so the
        // pointer is the same.
        const bool implemented = iid == IID_IUnknown || iid == IID_IDispatch ||
                                 iid == __uuidof(Interface) ||
                                 ((iid == __uuidof(AlsoImplements)) || ...);
        // An interface the fake lacks answers E_NOINTERFACE with a null out pointer, whatever
        // fault the log names.
        if (!implemented) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        // A supported interface still goes through Hand, so naming "X::QueryInterface" in faultAt
        // can make it fail or succeed without an object.
        return Hand(answer, *this, reinterpret_cast<Interface**>(object));
    }
    // Neither AddRef nor Release is logged. They only move the count that Leaks and References
    // read.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    // The object is never deleted here, even at zero. An extra Release shows as a count below the
    // owner's 1.
    ULONG STDMETHODCALLTYPE Release() override { return --m_references; }

    // The IDispatch methods are neither logged nor supported. They answer E_NOTIMPL, as does every
    // other inline interface method of the fakes below.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        return E_NOTIMPL;
    }

protected:
    // Adds the fake's name as a prefix. FakeTrigger, named "ITrigger", recording "put_Id" sends
    // "ITrigger::put_Id" to the log. The arguments default to empty text.
    FakeCallLog::Answer Record(const wchar_t* method, const std::wstring& arguments = {}) {
        return m_log.Record(m_name + L"::" + method, arguments);
    }
    // Hands out `object` with a reference of its own, unless the call is to fail.
    template <class Out, class Object>
    static HRESULT Hand(FakeCallLog::Answer answer, Object& object, Out** out) {
        *out = nullptr;
        // The AddRef gives the caller a reference of its own. After a handed-out object the count
        // reads 2, and it returns to 1 only when the caller releases it.
        if (answer.handsObject) {
            object.AddRef();
            *out = &object;
        }
        // The result is returned whether or not an object was handed. With handsObject false and
        // the result E_FAIL the caller gets null and E_FAIL. With S_OK it gets null and success.
        return answer.result;
    }

private:
    FakeCallLog& m_log;
    // Used as the log prefix, and it is the name Leaks shows, as in "ITrigger holds 2".
    std::wstring m_name;
    // The owner's reference. The object lives as a member of its owner, never on the heap, so no
    // count frees it.
    ULONG m_references = 1;
};

// Also answers QueryInterface for IAction, so the IAction that the action collection hands out can
// be queried back to IExecAction. Only put_Path has a body of its own.
class FakeExecAction : public FakeComObject<IExecAction, IAction> {
public:
    explicit FakeExecAction(FakeCallLog& log) : FakeComObject(log, L"IExecAction") {}
    HRESULT STDMETHODCALLTYPE put_Path(BSTR path) override;

    HRESULT STDMETHODCALLTYPE get_Id(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Id(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Type(TASK_ACTION_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Path(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Arguments(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Arguments(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_WorkingDirectory(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_WorkingDirectory(BSTR) override { return E_NOTIMPL; }
};

// Created with the one exec action it can refer to. That action is held by reference and must
// outlive the collection.
class FakeActionCollection : public FakeComObject<IActionCollection> {
public:
    FakeActionCollection(FakeCallLog& log, FakeExecAction& action)
        : FakeComObject(log, L"IActionCollection"), m_action(action) {}
    HRESULT STDMETHODCALLTYPE Create(TASK_ACTION_TYPE type, IAction** action) override;

    HRESULT STDMETHODCALLTYPE get_Count(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Item(LONG, IAction**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_XmlText(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_XmlText(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Remove(VARIANT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clear() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Context(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Context(BSTR) override { return E_NOTIMPL; }

private:
    FakeExecAction& m_action;
};

// A single trigger object. put_Id is its only method with a body of its own.
class FakeTrigger : public FakeComObject<ITrigger> {
public:
    explicit FakeTrigger(FakeCallLog& log) : FakeComObject(log, L"ITrigger") {}
    HRESULT STDMETHODCALLTYPE put_Id(BSTR id) override;

    HRESULT STDMETHODCALLTYPE get_Type(TASK_TRIGGER_TYPE2*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Id(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Repetition(IRepetitionPattern**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Repetition(IRepetitionPattern*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ExecutionTimeLimit(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ExecutionTimeLimit(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_StartBoundary(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_StartBoundary(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_EndBoundary(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_EndBoundary(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Enabled(VARIANT_BOOL) override { return E_NOTIMPL; }
};

// Holds the one trigger it was built with by reference. Its Create is the only method with a body
// of its own.
class FakeTriggerCollection : public FakeComObject<ITriggerCollection> {
public:
    FakeTriggerCollection(FakeCallLog& log, FakeTrigger& trigger)
        : FakeComObject(log, L"ITriggerCollection"), m_trigger(trigger) {}
    HRESULT STDMETHODCALLTYPE Create(TASK_TRIGGER_TYPE2 type, ITrigger** trigger) override;

    HRESULT STDMETHODCALLTYPE get_Count(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Item(LONG, ITrigger**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Remove(VARIANT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clear() override { return E_NOTIMPL; }

private:
    FakeTrigger& m_trigger;
};

// Only put_RunLevel has a body of its own. Every other principal property answers E_NOTIMPL.
class FakePrincipal : public FakeComObject<IPrincipal> {
public:
    explicit FakePrincipal(FakeCallLog& log) : FakeComObject(log, L"IPrincipal") {}
    HRESULT STDMETHODCALLTYPE put_RunLevel(TASK_RUNLEVEL_TYPE level) override;

    HRESULT STDMETHODCALLTYPE get_Id(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Id(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_DisplayName(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_DisplayName(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_UserId(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_UserId(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_LogonType(TASK_LOGON_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_LogonType(TASK_LOGON_TYPE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_GroupId(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_GroupId(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_RunLevel(TASK_RUNLEVEL_TYPE*) override { return E_NOTIMPL; }
};

// The six setters declared without bodies are the only settings with bodies of their own. All
// getters and the other setters answer E_NOTIMPL.
class FakeTaskSettings : public FakeComObject<ITaskSettings> {
public:
    explicit FakeTaskSettings(FakeCallLog& log) : FakeComObject(log, L"ITaskSettings") {}
    HRESULT STDMETHODCALLTYPE put_AllowDemandStart(VARIANT_BOOL allow) override;
    HRESULT STDMETHODCALLTYPE put_MultipleInstances(TASK_INSTANCES_POLICY policy) override;
    HRESULT STDMETHODCALLTYPE put_StopIfGoingOnBatteries(VARIANT_BOOL stop) override;
    HRESULT STDMETHODCALLTYPE put_DisallowStartIfOnBatteries(VARIANT_BOOL disallow) override;
    HRESULT STDMETHODCALLTYPE put_StartWhenAvailable(VARIANT_BOOL start) override;
    HRESULT STDMETHODCALLTYPE put_ExecutionTimeLimit(BSTR limit) override;

    HRESULT STDMETHODCALLTYPE get_AllowDemandStart(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_RestartInterval(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_RestartInterval(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_RestartCount(INT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_RestartCount(INT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_MultipleInstances(TASK_INSTANCES_POLICY*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_StopIfGoingOnBatteries(VARIANT_BOOL*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_DisallowStartIfOnBatteries(VARIANT_BOOL*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_AllowHardTerminate(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_AllowHardTerminate(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_StartWhenAvailable(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_XmlText(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_XmlText(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_RunOnlyIfNetworkAvailable(VARIANT_BOOL*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE put_RunOnlyIfNetworkAvailable(VARIANT_BOOL) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_ExecutionTimeLimit(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Enabled(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_DeleteExpiredTaskAfter(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_DeleteExpiredTaskAfter(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Priority(INT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Priority(INT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Compatibility(TASK_COMPATIBILITY*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Compatibility(TASK_COMPATIBILITY) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Hidden(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Hidden(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IdleSettings(IIdleSettings**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_IdleSettings(IIdleSettings*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_RunOnlyIfIdle(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_RunOnlyIfIdle(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_WakeToRun(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_WakeToRun(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_NetworkSettings(INetworkSettings**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_NetworkSettings(INetworkSettings*) override { return E_NOTIMPL; }
};

// Holds its four parts by reference. Each get_ accessor declared without a body can refer only to
// the matching member below.
class FakeTaskDefinition : public FakeComObject<ITaskDefinition> {
public:
    FakeTaskDefinition(FakeCallLog& log, FakeTriggerCollection& triggers, FakePrincipal& principal,
                       FakeTaskSettings& settings, FakeActionCollection& actions)
        : FakeComObject(log, L"ITaskDefinition"), m_triggers(triggers), m_principal(principal),
          m_settings(settings), m_actions(actions) {}
    HRESULT STDMETHODCALLTYPE get_Triggers(ITriggerCollection** triggers) override;
    HRESULT STDMETHODCALLTYPE get_Settings(ITaskSettings** settings) override;
    HRESULT STDMETHODCALLTYPE get_Principal(IPrincipal** principal) override;
    HRESULT STDMETHODCALLTYPE get_Actions(IActionCollection** actions) override;

    HRESULT STDMETHODCALLTYPE get_RegistrationInfo(IRegistrationInfo**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE put_RegistrationInfo(IRegistrationInfo*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE put_Triggers(ITriggerCollection*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Settings(ITaskSettings*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Data(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Data(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Principal(IPrincipal*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Actions(IActionCollection*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_XmlText(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_XmlText(BSTR) override { return E_NOTIMPL; }

private:
    FakeTriggerCollection& m_triggers;
    FakePrincipal& m_principal;
    FakeTaskSettings& m_settings;
    FakeActionCollection& m_actions;
};

// Keeps the definition as a const reference, the only object it is given.
class FakeTaskFolder : public FakeComObject<ITaskFolder> {
public:
    FakeTaskFolder(FakeCallLog& log, const FakeTaskDefinition& definition)
        : FakeComObject(log, L"ITaskFolder"), m_definition(definition) {}
    HRESULT STDMETHODCALLTYPE RegisterTaskDefinition(BSTR path, ITaskDefinition* definition,
                                                     LONG flags, VARIANT user, VARIANT password,
                                                     TASK_LOGON_TYPE logonType, VARIANT sddl,
                                                     IRegisteredTask** task) override;

    HRESULT STDMETHODCALLTYPE get_Name(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Path(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFolder(BSTR, ITaskFolder**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFolders(LONG, ITaskFolderCollection**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateFolder(BSTR, VARIANT, ITaskFolder**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DeleteFolder(BSTR, LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTask(BSTR, IRegisteredTask**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTasks(LONG, IRegisteredTaskCollection**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DeleteTask(BSTR, LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RegisterTask(BSTR, BSTR, LONG, VARIANT, VARIANT, TASK_LOGON_TYPE,
                                           VARIANT, IRegisteredTask**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetSecurityDescriptor(LONG, BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetSecurityDescriptor(BSTR, LONG) override { return E_NOTIMPL; }

private:
    const FakeTaskDefinition& m_definition;
};

// Holds the folder and the definition by reference, the only objects it is given.
class FakeTaskService : public FakeComObject<ITaskService> {
public:
    FakeTaskService(FakeCallLog& log, FakeTaskFolder& folder, FakeTaskDefinition& definition)
        : FakeComObject(log, L"ITaskService"), m_folder(folder), m_definition(definition) {}
    HRESULT STDMETHODCALLTYPE GetFolder(BSTR path, ITaskFolder** folder) override;
    HRESULT STDMETHODCALLTYPE NewTask(DWORD flags, ITaskDefinition** definition) override;
    HRESULT STDMETHODCALLTYPE Connect(VARIANT server, VARIANT user, VARIANT domain,
                                      VARIANT password) override;

    HRESULT STDMETHODCALLTYPE GetRunningTasks(LONG, IRunningTaskCollection**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_Connected(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_TargetServer(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ConnectedUser(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ConnectedDomain(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_HighestVersion(DWORD*) override { return E_NOTIMPL; }

private:
    FakeTaskFolder& m_folder;
    FakeTaskDefinition& m_definition;
};

// Stands in for SysAllocStringLen: notes the text of every request and answers null (out of
// memory) to the one at position `failAt`; the others get real strings.
struct FakeBstrAllocator {
    // The text of each request, in the order the requests arrive.
    std::vector<std::wstring> texts;
    // Empty means no request fails.
    std::optional<std::size_t> failAt;

    // Same parameters and result as SysAllocStringLen, so it can be passed where that function is
    // expected.
    BSTR Allocate(const OLECHAR* text, UINT length);
    // Gives Allocate to code that takes its string allocator as a std::function.
    std::function<BSTR(const OLECHAR*, UINT)> Function();
};

// A Task Scheduler of fakes sharing one call log, reached through CreateInstance, and the string
// allocation that goes with it.
class FakeTaskScheduler {
public:
    // From here on, Leaks() counts the COM memory (strings among it) that is not given back.
    FakeTaskScheduler();
    // The fakes refer to log and to each other by reference. In a copy those references would
    // still point into the original.
    FakeTaskScheduler(const FakeTaskScheduler&) = delete;
    FakeTaskScheduler& operator=(const FakeTaskScheduler&) = delete;

    // Stands in for CoCreateInstance; recorded as "CoCreateInstance".
    HRESULT CreateInstance(REFCLSID id, IUnknown* outer, DWORD context, REFIID iid, void** object);
    // Same parameter list as CoCreateInstance, for code that receives its object factory as a
    // std::function.
    std::function<HRESULT(REFCLSID, IUnknown*, DWORD, REFIID, void**)> Factory();
    // "ITrigger holds 2" for every fake whose count is not back at its start, and "COM memory
    // blocks not freed: 2" for strings and other task memory allocated since construction.
    std::vector<std::wstring> Leaks() const;

    // Declared before the private fakes, so it is constructed before all of them and destroyed
    // after all of them. Each fake binds to it in its initializer.
    FakeCallLog log;
    // Declared before the fakes and public, so a test can set failAt before the code under test
    // allocates.
    FakeBstrAllocator strings;

private:
    // Members are built in declaration order. Each fake is declared after every fake it refers to:
    // the exec action before its collection, the trigger before its collection, and the four parts
    // before the definition, then the folder and the service.
    FakeExecAction m_execAction{log};
    FakeActionCollection m_actions{log, m_execAction};
    FakeTrigger m_trigger{log};
    FakeTriggerCollection m_triggers{log, m_trigger};
    FakePrincipal m_principal{log};
    FakeTaskSettings m_settings{log};
    FakeTaskDefinition m_definition{log, m_triggers, m_principal, m_settings, m_actions};
    FakeTaskFolder m_folder{log, m_definition};
    // The service comes last because it refers to both the folder and the definition.
    FakeTaskService m_service{log, m_folder, m_definition};
    bool m_memoryFollowed;
};
