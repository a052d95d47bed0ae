#pragma once

#include "device/CThreadBasic.h"
#include "device/DeviceWorker.h"

#include <veneer/MWindow.h>

#include <atomic>
#include <utility>

// Owns the worker the way the main window does: a window that is repainted
// after each temperature, and the thread whose Run is the worker's cycle. A
// class that overrides Run stops the thread in its own destructor too.
class WorkerHost : public Veneer::MWindow, public CThreadBasic {
public:
    explicit WorkerHost(DeviceWorker::TaskTable tasks = {})
        : worker(*this, *this, std::move(tasks)) {}
    ~WorkerHost() override { Stop(); }

    DeviceWorker worker;
    std::atomic<int> cycles = 0;

protected:
    void Run() override {
        ++cycles;
        worker.Run();
    }
};
