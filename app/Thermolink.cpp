/*
 * Entry point: passes the module instance to RunThermolink and returns its result.
 */
#include "ProcessStartup.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    return RunThermolink(instance);
}
