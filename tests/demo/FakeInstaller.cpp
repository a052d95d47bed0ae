// Stands in for a downloaded installer or firmware tool in update tests and demos: it
// leaves a note beside itself saying that it ran, with its command line, and ends.
//   <any name>.exe [arguments]   writes <its own path>.ran

#include <veneer/Handles.h>

#include <windows.h>

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), MAX_PATH));
    const Veneer::UniqueHandle note(CreateFileW((path + L".ran").c_str(), GENERIC_WRITE, 0, nullptr,
                                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!note)
        return 1;
    const std::wstring commandLine = GetCommandLineW();
    DWORD written = 0;
    WriteFile(note.Get(), commandLine.data(),
              static_cast<DWORD>(commandLine.size() * sizeof(wchar_t)), &written, nullptr);
    return 0;
}
