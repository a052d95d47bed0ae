#pragma once

// The block that the sensor server publishes its readings in: its name, size
// and the two fields the application reads, and the one way that the
// application, the stand-in sensor server and the tests map it. The other
// bytes belong to the sensor server.

#include <veneer/Handles.h>

#include <windows.h>

inline constexpr char kSensorBlockName[] = "korvan_hardware_mapfile";
inline constexpr DWORD kSensorBlockSize = 584;
inline constexpr DWORD kCpuTemperatureOffset = 152;
inline constexpr DWORD kRunningIndicatorOffset = 156;

// Creates the named block, or opens it when the other program came first, and
// maps a view of all of it with the given access (FILE_MAP_READ for the
// application). The mapping is kept even when the view fails, so that the
// caller can see what was attempted; createdNew tells whether this call
// created the block. A size other than the block's is for tests only.
inline bool MapSensorBlock(Veneer::UniqueHandle& mapping, Veneer::UniqueView& view,
                           bool& createdNew, DWORD access = FILE_MAP_READ,
                           DWORD size = kSensorBlockSize) {
    mapping.Reset(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size,
                                     kSensorBlockName));
    if (!mapping)
        return false;
    createdNew = GetLastError() == ERROR_SUCCESS;
    view.Reset(MapViewOfFile(mapping.Get(), access, 0, 0, size));
    return static_cast<bool>(view);
}
