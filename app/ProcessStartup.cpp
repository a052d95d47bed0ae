#include "ProcessStartup.h"

#include "DeviceMainDlg.h"
#include "device/SensorServer.h"

#include <veneer/Handles.h>
#include <veneer/Manager.h>

#include <objbase.h>
#include <ole2.h>
#include <windows.h>

#include <gdiplus.h>

#include <memory>

namespace {

constexpr wchar_t kInstanceMutexName[] = L"TEMP";

} // namespace

bool NeedsDpiAwareness(int screenWidth, int screenHeight) {
    return screenWidth < 1400 || screenHeight < 800;
}

int RunThermolink(HINSTANCE instance) {
    // Owned for the whole run; the system lets go of it when the process ends, whichever way.
    const Veneer::UniqueHandle instanceMutex(CreateMutexW(nullptr, TRUE, kInstanceMutexName));
    if (instanceMutex && GetLastError() == ERROR_ALREADY_EXISTS)
        return 0;

    if (NeedsDpiAwareness(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)))
        SetProcessDPIAware();

    StopSensorServer();

    Gdiplus::GdiplusStartupInput gdiplusInput;
    ULONG_PTR gdiplusToken = 0;
    Gdiplus::GdiplusStartup(&gdiplusToken, &gdiplusInput, nullptr);
    Veneer::Manager::SetInstance(instance);
    CoInitialize(nullptr);
    OleInitialize(nullptr);

    auto mainWindow = std::make_unique<DeviceMainDlg>();
    mainWindow->RunMainWindow();

    mainWindow->Stop();
    StopSensorServer();
    // The window's painter holds GDI+ images and a drop target: it goes before OLE, COM and GDI+.
    mainWindow.reset();
    OleUninitialize();
    CoUninitialize();
    Gdiplus::GdiplusShutdown(gdiplusToken);
    return 1;
}
