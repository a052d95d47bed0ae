#pragma once

#include <veneer/Handles.h>

#include <windows.h>

// The sensor server's writable view of the shared block.
class SensorBlockWriter {
public:
    // Creates the block, or opens it when the application came first.
    SensorBlockWriter();

    bool IsMapped() const { return static_cast<bool>(m_view); }
    // Meaningful only while unmapped: why creating or mapping failed.
    DWORD Error() const { return m_error; }

    void Publish(float celsius);
    // Tells the application that nobody fills the block any more.
    void MarkStopped();

private:
    Veneer::UniqueHandle m_mapping;
    Veneer::UniqueView m_view;
    DWORD m_error = ERROR_SUCCESS;
};
