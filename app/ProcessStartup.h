#pragma once

#include <windows.h>

// Whether the process declares itself DPI-aware: only on small primary screens, where the
// system's scaling would make the window too large.
bool NeedsDpiAwareness(int screenWidth, int screenHeight);

// The program from its single-instance check to its last shut-down step; the process's exit
// code: 0 when another instance already runs in this logon, 1 after the main window's loop ended.
int RunThermolink(HINSTANCE instance);
