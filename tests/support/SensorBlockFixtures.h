#pragma once

#include "device/SensorBlockLayout.h"

#include <veneer/Handles.h>

#include <windows.h>

#include <cstring>

// A test's view of the sensor block, let go at the end of the test so that the
// next one finds no block left over.
struct SensorBlockView {
    Veneer::UniqueHandle mapping;
    Veneer::UniqueView view;
    bool createdNew = false;

    // Creates or opens the block the way the program and the sensor server do.
    bool Map(DWORD access = FILE_MAP_READ, DWORD size = kSensorBlockSize) {
        return MapSensorBlock(mapping, view, createdNew, access, size);
    }
    // Attaches only to a block that somebody else created.
    bool OpenExisting() {
        mapping.Reset(OpenFileMappingA(FILE_MAP_READ, FALSE, kSensorBlockName));
        if (mapping)
            view.Reset(MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, kSensorBlockSize));
        return static_cast<bool>(view);
    }

    const void* Data() const { return view.Get(); }
    float At(DWORD offset) const {
        float value = 0.0f;
        std::memcpy(&value, static_cast<const BYTE*>(view.Get()) + offset, sizeof value);
        return value;
    }
    void Plant(DWORD offset, float value) {
        std::memcpy(static_cast<BYTE*>(view.Get()) + offset, &value, sizeof value);
    }
};

// Stands in for a sensor server: a writable view of the block.
class FakeSensorServer {
public:
    explicit FakeSensorServer(DWORD size = kSensorBlockSize) { m_block.Map(FILE_MAP_WRITE, size); }

    bool Ready() const { return static_cast<bool>(m_block.view); }
    void Publish(DWORD offset, float value) { m_block.Plant(offset, value); }
    void PublishTemperature(float celsius) { Publish(kCpuTemperatureOffset, celsius); }

private:
    SensorBlockView m_block;
};
