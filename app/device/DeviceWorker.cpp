/*
 * Each call to Run is one cycle: a queued code is looked up in a table fixed at construction, and
 * an empty queue becomes a publication tick. Reconnect reopens the displays and maps the sensor
 * block once. The tick reads that block, repaints the window and sends the temperature to every
 * display.
 */
#include "device/DeviceWorker.h"

#include "device/DisplayLink.h"
#include "device/SensorBlock.h"

#include <veneer/Manager.h>

namespace {

constexpr DWORD kPublicationPauseMs = 1000;

// Assigning rather than inserting lets the worker's reconnect replace any task the caller gave for
// that code.
DeviceWorker::TaskTable WithReconnect(DeviceWorker::TaskTable tasks, DeviceWorker::Task reconnect) {
    tasks[kReconnectTask] = std::move(reconnect);
    return tasks;
}

} // namespace

DeviceWorker::DeviceWorker(Veneer::MWindow& window, const CThreadBasic& thread, TaskTable tasks)
    : m_window(window), m_thread(thread),
      m_handlers(WithReconnect(std::move(tasks), [this] { Reconnect(); })) {}

DeviceWorker::~DeviceWorker() = default;

void DeviceWorker::QueueTask(int code) {
    m_tasks.Push(code);
}

void DeviceWorker::Run() {
    const std::optional<int> code = m_tasks.Pop();
    if (!code) {
        PublicationTick();
        return;
    }
    if (auto handler = m_handlers.find(*code); handler != m_handlers.end())
        handler->second();
}

void DeviceWorker::Reconnect() {
    ReconnectDisplays(DisplayLink::Instance());
    // Once the block is mapped, later reconnects only reopen the displays.
    if (m_sensorBlock.load())
        return;
    // A mapping whose view failed last time is let go by the next attempt.
    bool createdNew = false;
    if (MapSensorBlock(m_mappingHandle, m_viewAddress, createdNew))
        m_sensorBlock = m_viewAddress.Get();
}

void DeviceWorker::PublicationTick() {
    const void* block = m_sensorBlock.load();
    if (!block)
        return;
    // A reading of 57.8 publishes 57. A reading of 0 or NaN publishes nothing and skips the
    // one-second pause.
    const DisplayTemperature temperature = ToDisplayTemperature(ReadCpuTemperature(block));
    if (!temperature.publish)
        return;

    Veneer::Manager::SetCPUTemp(static_cast<float>(temperature.value));
    RECT client{};
    m_window.GetClientRect(&client);
    // FALSE repaints the whole client area without erasing its background.
    m_window.InvalidateRect(client, FALSE);

    const DisplayReport report = BuildTemperatureReport(temperature.value);
    DisplayLink::Instance().SendReport(report.data());
    m_thread.Pause(kPublicationPauseMs);
}
