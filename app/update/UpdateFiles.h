#pragma once

#include <string>
#include <vector>

// Where update archives are downloaded and unpacked.

// The user's local application-data folder followed by "\TEMP Files\"; empty
// when that folder is unknown.
std::wstring GetUpdateFolder();

// Creates the folder and every missing parent; true when it is a folder afterwards.
bool MakeDirs(const wchar_t* path);

// Extracts every entry of the archive that passes the reader's checks into the
// folder; single entries that fail are skipped. False only when the archive
// cannot be opened.
bool UnzipAll(const wchar_t* archive, const wchar_t* folder);
// The same, listing the files that this call wrote and verified (names relative
// to the folder, as the reader cleaned them, in archive order). Only these may be
// trusted: anything else in the folder is older or someone else's.
bool UnzipAll(const wchar_t* archive, const wchar_t* folder, std::vector<std::wstring>& extracted);

// Deletes everything inside the folder, read-only files included, and keeps the
// folder itself. Links inside are removed, never followed. True when nothing is
// left (a missing folder is empty).
bool EmptyFolder(const wchar_t* folder);
