#pragma once

#include <veneer/Handles.h>

#include <unzip.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Extraction of downloaded update archives. Archives come from the network, so
// every entry is treated as hostile: names are cleaned or refused, sizes are
// capped, and a file counts only once its size and CRC were checked.

// The outcome of the reader's calls; Ok is 0, everything else a failure.
enum class ZipStatus : int {
    Ok = 0,
    CannotOpen,        // missing file or not a zip archive
    NotOpen,           // no archive is open
    NoSuchEntry,       // index past the entries read at opening
    BadRecord,         // the entry's central-directory record cannot be read
    BadName,           // the name could leave the folder, names a device or is too long
    Encrypted,         // no password is ever given
    UnsupportedMethod, // neither stored nor deflated
    TooLarge,          // over the entry's or the archive's byte limit
    TargetReadOnly,    // a read-only file of that name exists and is kept
    CannotCreate,      // a folder or the file could not be created
    WriteFailed,
    BadData, // does not inflate, ends short of its declared size or fails its CRC
};

struct ZipEntryInfo {
    std::size_t index = 0;
    // Cleaned, relative to the base folder, backslashes only, fewer than 260
    // characters; empty when GetEntry refused the name.
    std::wstring name;
    // FILE_ATTRIBUTE_READONLY, _HIDDEN, _SYSTEM, _DIRECTORY and _ARCHIVE.
    DWORD attributes = 0;
    FILETIME accessTime{};
    FILETIME creationTime{};
    FILETIME writeTime{};
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
};

// What one reader takes from an archive at most. Entries past the count are
// not seen; an entry declaring more than the byte limits is not extracted.
struct ZipLimits {
    std::size_t maxEntries = 10000;
    std::uint64_t maxEntryBytes = 256ull << 20;
    // Bytes written by all entries of the reader together.
    std::uint64_t maxTotalBytes = 512ull << 20;
};

// The stored name as it may be used under the base folder, or nothing when it
// is refused. Leading separators and ".." levels are dropped, as is everything up
// to the last "\..\"-like part; names with a colon (drive letters, streams),
// control or wildcard characters, a device name as any level (NUL, NUL.txt, COM1,
// ...), a level of dots and blanks alone (a ".." left over, "...", ". ."), or 260
// characters or more are refused.
std::optional<std::wstring> CleanEntryName(std::wstring_view stored);

class ZipReader {
public:
    void SetLimits(const ZipLimits& limits) { m_limits = limits; }

    // Reads the central directory, entry by entry, up to the first unreadable
    // record or the entry limit. The base folder becomes the current directory.
    ZipStatus Open(const wchar_t* path);
    // Ends in a backslash; an empty folder stands for the current directory.
    void SetBaseFolder(const wchar_t* folder);
    // The entries read at opening (not the count the archive claims).
    std::size_t EntryCount() const { return m_entries.size(); }
    ZipStatus GetEntry(std::size_t index, ZipEntryInfo& info);
    // Writes the entry under the base folder as name (cleaned again), through a
    // temporary file in the target's folder that replaces the target only once
    // the data were complete and correct; nothing is left behind otherwise.
    ZipStatus ExtractEntry(std::size_t index, const wchar_t* name);
    void Close();

    // Bytes written to files since opening, those of failed entries included.
    std::uint64_t BytesWritten() const { return m_bytesWritten; }

private:
    ZipStatus ReadEntry(std::size_t index, ZipEntryInfo& info, unz_file_info64& record);
    ZipStatus WriteEntry(const ZipEntryInfo& info, const unz_file_info64& record,
                         const std::wstring& target);

    using UniqueZip = Veneer::UniqueResource<unzFile, unzClose>;
    UniqueZip m_zip;
    std::vector<unz64_file_pos> m_entries;
    std::wstring m_base;
    ZipLimits m_limits;
    std::uint64_t m_bytesWritten = 0;
};
