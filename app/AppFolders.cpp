/*
 * Builds paths from the running executable's folder, which comes back ending in a backslash, and
 * from the current theme's skins folder below it.
 */
#include "AppFolders.h"

#include <veneer/Manager.h>

#include <shlwapi.h>
#include <windows.h>

std::wstring ModuleFolder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    PathRemoveFileSpecW(path);
    PathAddBackslashW(path);
    return path;
}

std::wstring SkinsFolder() {
    return ModuleFolder() + L"skins\\" + Veneer::Manager::GetTheme().c_str();
}
