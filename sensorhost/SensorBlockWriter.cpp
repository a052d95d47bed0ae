#include "SensorBlockWriter.h"

#include "device/SensorBlockLayout.h"

#include <atomic>

namespace {

constexpr float kRunning = 1.0f;
constexpr float kStopped = 0.0f;

// One aligned 4-byte store: the application reads while we write, without a lock.
void Store(void* block, DWORD offset, float value) {
    float& field = *reinterpret_cast<float*>(static_cast<BYTE*>(block) + offset);
    std::atomic_ref<float>(field).store(value, std::memory_order_release);
}

} // namespace

SensorBlockWriter::SensorBlockWriter() {
    bool createdNew = false;
    if (!MapSensorBlock(m_mapping, m_view, createdNew, FILE_MAP_WRITE))
        m_error = GetLastError();
}

void SensorBlockWriter::Publish(float celsius) {
    // The temperature first, so that a reader who sees us running sees it too.
    Store(m_view.Get(), kCpuTemperatureOffset, celsius);
    Store(m_view.Get(), kRunningIndicatorOffset, kRunning);
}

void SensorBlockWriter::MarkStopped() {
    Store(m_view.Get(), kRunningIndicatorOffset, kStopped);
}
