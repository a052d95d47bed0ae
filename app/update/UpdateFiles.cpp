/*
 * Keeps the folder that update archives go to: it finds the folder under local application data,
 * creates its path, unpacks archives into it through ZipReader, and empties it. EmptyFolder and
 * RemoveItem call each other to descend into subfolders, while links are deleted without being
 * entered.
 */
#include "update/UpdateFiles.h"

#include "update/ZipReader.h"

#include <veneer/Handles.h>

#include <shlobj.h>
#include <shlwapi.h>
#include <windows.h>

#include <string_view>

namespace {

using UniqueFind = Veneer::UniqueResource<HANDLE, FindClose, Veneer::NullOrInvalidIsNone>;

bool RemoveItem(const std::wstring& path, DWORD attributes) {
    // Deleting a read-only item fails, so the flag is cleared first.
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return DeleteFileW(path.c_str());
    // A link to a folder goes by itself: what it points to is not ours to empty.
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT) && !EmptyFolder(path.c_str()))
        return false;
    // Only succeeds on an emptied folder; for a link, only the link itself goes.
    return RemoveDirectoryW(path.c_str());
}

} // namespace

std::wstring GetUpdateFolder() {
    wchar_t localAppData[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, localAppData)))
        return {};
    std::wstring folder = localAppData;
    folder += L"\\TEMP Files\\";
    return folder;
}

bool MakeDirs(const wchar_t* path) {
    if (!path || !*path)
        return false;
    if (PathIsDirectoryW(path))
        return true;
    // Every level in turn; those that exist already just fail.
    const std::wstring_view text = path;
    for (std::size_t at = text.find_first_of(L"\\/", 1); at != std::wstring_view::npos;
         at = text.find_first_of(L"\\/", at + 1))
        CreateDirectoryW(std::wstring(text.substr(0, at)).c_str(), nullptr);
    // The last level has no separator after it; when it does, the loop already made it and this
    // call just fails.
    CreateDirectoryW(path, nullptr);
    // Not "created or ERROR_ALREADY_EXISTS": a file of that name answers the same.
    return PathIsDirectoryW(path);
}

bool UnzipAll(const wchar_t* archive, const wchar_t* folder) {
    std::vector<std::wstring> extracted;
    return UnzipAll(archive, folder, extracted);
}

bool UnzipAll(const wchar_t* archive, const wchar_t* folder, std::vector<std::wstring>& extracted) {
    extracted.clear();
    ZipReader reader;
    if (reader.Open(archive) != ZipStatus::Ok)
        return false;
    reader.SetBaseFolder(folder);
    for (std::size_t index = 0; index < reader.EntryCount(); ++index) {
        ZipEntryInfo info;
        // Entries with refused names or failed extraction are skipped, not fatal; info.name is the
        // cleaned name.
        if (reader.GetEntry(index, info) != ZipStatus::Ok ||
            reader.ExtractEntry(index, info.name.c_str()) != ZipStatus::Ok)
            continue;
        // Folders are created but not listed.
        if (!(info.attributes & FILE_ATTRIBUTE_DIRECTORY))
            extracted.push_back(info.name);
    }
    reader.Close();
    return true;
}

bool EmptyFolder(const wchar_t* folder) {
    std::wstring prefix = folder;
    if (!prefix.empty() && prefix.back() != L'\\' && prefix.back() != L'/')
        prefix += L'\\';
    WIN32_FIND_DATAW found{};
    const UniqueFind search(FindFirstFileW((prefix + L'*').c_str(), &found));
    // When the folder cannot be listed, this counts as empty only if it does not exist.
    if (!search)
        return GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES;
    bool emptied = true;
    do {
        const std::wstring_view name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        // Goes on after a failure so that as much as possible is deleted, but reports false.
        if (!RemoveItem(prefix + found.cFileName, found.dwFileAttributes))
            emptied = false;
    } while (FindNextFileW(search.Get(), &found));
    return emptied;
}
