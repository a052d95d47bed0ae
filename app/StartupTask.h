#pragma once

#include "Diagnostics.h"

#include <objbase.h>
#include <oleauto.h>

#include <functional>

// Creates a COM object the way CoCreateInstance does; tests put fakes behind it.
using TaskServiceFactory = std::function<HRESULT(REFCLSID, IUnknown*, DWORD, REFIID, void**)>;

// Copies text into a new BSTR the way SysAllocStringLen does, null when out of memory.
using BstrAllocator = std::function<BSTR(const OLECHAR*, UINT)>;

// Registers the logon task "TEMP StartupTask" that starts Thermolink.exe from the program's
// folder with the highest run level. Joins COM on the calling thread for its own use and leaves
// it again before returning: on the window thread, already in a single-threaded apartment, that
// only adds and drops a reference; a thread of the multithreaded apartment cannot join and fails
// the first step. Returns 0 once registration was attempted, even if it failed, and 1 when an
// earlier step failed; every failure is reported as one diagnostic line. Throws nothing, since
// it runs inside a window procedure; running out of memory fails a step with E_OUTOFMEMORY.
int RegisterStartupTask() noexcept;
// The same with the Task Scheduler, the string allocation and the report in the caller's hands.
// The stand-ins must not throw either.
int RegisterStartupTask(const TaskServiceFactory& createInstance, const BstrAllocator& allocateBstr,
                        const DiagnosticSink& report) noexcept;
