#pragma once

#include "device/SensorBlockLayout.h"

// The application's reads of the mapped block.
float ReadCpuTemperature(const void* block);
// Greater than 0 while the sensor server is publishing.
float ReadRunningIndicator(const void* block);

struct DisplayTemperature {
    bool publish;
    int value;
};

// Truncates a published temperature toward zero and caps it at 99. Exactly 0
// (a block nobody has written yet) and NaN publish nothing; values beyond the
// 32-bit range are clamped rather than left to an undefined conversion.
DisplayTemperature ToDisplayTemperature(float celsius);
