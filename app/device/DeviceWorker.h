#pragma once

#include "device/CThreadBasic.h"
#include "device/TaskQueue.h"

#include <veneer/Handles.h>
#include <veneer/MWindow.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <map>

// What the device worker does in each cycle: one queued task, or, with nothing
// queued, one publication tick that hands the temperature to the window and the
// displays. The main window owns one and calls Run from its thread's Run; the
// tasks that belong to other parts of the program are handed to the constructor.
class DeviceWorker {
public:
    using Task = std::function<void()>;
    using TaskTable = std::map<int, Task>;

    // The window is repainted after each new temperature; the thread's pauses
    // end at once when it is stopped. The tasks are fixed here, before the
    // thread can run, so that it reads them without a lock; code 1 is always
    // the worker's own reconnect, and a code without a task is dropped.
    DeviceWorker(Veneer::MWindow& window, const CThreadBasic& thread, TaskTable tasks = {});
    ~DeviceWorker();
    DeviceWorker(const DeviceWorker&) = delete;
    DeviceWorker& operator=(const DeviceWorker&) = delete;

    // From any thread.
    void QueueTask(int code);
    TaskQueue& Tasks() { return m_tasks; }

    // One worker cycle.
    void Run();

    // The mapped sensor block, null until a reconnect has mapped it.
    const void* SensorBlock() const { return m_sensorBlock.load(); }

private:
    void Reconnect();
    void PublicationTick();

    Veneer::MWindow& m_window;
    const CThreadBasic& m_thread;
    TaskQueue m_tasks;
    const TaskTable m_handlers;
    Veneer::UniqueHandle m_mappingHandle;
    Veneer::UniqueView m_viewAddress;
    // Read by the window thread's sensor-server watchdog.
    std::atomic<const void*> m_sensorBlock = nullptr;
};
