#include "update/ZipReader.h"

#include "update/UpdateFiles.h"

#include <iowin32.h>

#include <algorithm>
#include <array>

namespace {

constexpr std::wstring_view kSeparators = L"\\/";
// Besides control characters: a colon makes a drive or a stream, the rest are
// wildcards and characters no file name may hold.
constexpr std::wstring_view kRefusedCharacters = L":<>\"|?*";

constexpr uLong kEncryptedFlag = 1u << 0;
constexpr uLong kUtf8NameFlag = 1u << 11;
constexpr unsigned kExtendedTimestampTag = 0x5455; // "UT"
constexpr unsigned kChunkBytes = 16384;

// Hosts of the "version made by" field whose external attributes are DOS ones.
constexpr std::array<unsigned, 4> kDosLikeHosts = {0, 7, 11, 14};
constexpr DWORD kDosAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                 FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY |
                                 FILE_ATTRIBUTE_ARCHIVE;
constexpr uLong kUnixDirectoryBit = 1u << 30;  // S_IFDIR in the high half
constexpr uLong kUnixOwnerWriteBit = 1u << 23; // S_IWUSR in the high half

bool IsSeparator(wchar_t c) {
    return kSeparators.find(c) != std::wstring_view::npos;
}

bool EqualsIgnoringCase(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Windows opens the device for these names whatever extension follows and
// whatever blanks end the stem.
bool IsDeviceName(std::wstring_view level) {
    std::wstring_view stem = level.substr(0, level.find(L'.'));
    while (!stem.empty() && stem.back() == L' ')
        stem.remove_suffix(1);
    constexpr std::array<std::wstring_view, 4> kDevices = {L"CON", L"PRN", L"AUX", L"NUL"};
    if (std::any_of(kDevices.begin(), kDevices.end(),
                    [&](std::wstring_view device) { return EqualsIgnoringCase(stem, device); }))
        return true;
    return stem.size() == 4 &&
           (EqualsIgnoringCase(stem.substr(0, 3), L"COM") ||
            EqualsIgnoringCase(stem.substr(0, 3), L"LPT")) &&
           stem[3] >= L'1' && stem[3] <= L'9';
}

// The first "\..\" (either separator on either side), or npos.
std::size_t FindUpLevel(std::wstring_view name) {
    for (std::size_t at = 0; at + 4 <= name.size(); ++at) {
        if (IsSeparator(name[at]) && name.substr(at + 1, 2) == L".." && IsSeparator(name[at + 3]))
            return at;
    }
    return std::wstring_view::npos;
}

std::optional<std::wstring> FullPath(const std::wstring& path) {
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return std::nullopt;
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size)
        return std::nullopt;
    full.resize(length);
    return full;
}

// True when path names something below folder (which ends in a backslash).
bool IsInside(const std::wstring& folder, const std::wstring& path) {
    return path.size() > folder.size() &&
           EqualsIgnoringCase(std::wstring_view(path).substr(0, folder.size()), folder);
}

std::optional<std::wstring> DecodeName(const std::string& stored, bool utf8) {
    if (stored.empty())
        return std::wstring();
    const UINT codePage = utf8 ? CP_UTF8 : CP_ACP;
    const DWORD flags = utf8 ? MB_ERR_INVALID_CHARS : 0;
    const int length = static_cast<int>(stored.size());
    const int size = MultiByteToWideChar(codePage, flags, stored.data(), length, nullptr, 0);
    if (size <= 0)
        return std::nullopt;
    std::wstring name(size, L'\0');
    MultiByteToWideChar(codePage, flags, stored.data(), length, name.data(), size);
    return name;
}

DWORD EntryAttributes(const unz_file_info64& record, bool storedAsFolder) {
    const unsigned host = (record.version >> 8) & 0xFF;
    DWORD attributes = 0;
    if (std::find(kDosLikeHosts.begin(), kDosLikeHosts.end(), host) != kDosLikeHosts.end()) {
        attributes = record.external_fa & kDosAttributes;
    } else {
        if (record.external_fa & kUnixDirectoryBit)
            attributes |= FILE_ATTRIBUTE_DIRECTORY;
        if (!(record.external_fa & kUnixOwnerWriteBit))
            attributes |= FILE_ATTRIBUTE_READONLY;
        attributes |= FILE_ATTRIBUTE_ARCHIVE;
    }
    if (storedAsFolder)
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    return attributes;
}

FILETIME FromUnixSeconds(std::int32_t seconds) {
    constexpr std::int64_t kUnixEpoch = 116444736000000000; // 1970-01-01 as a file time
    const std::uint64_t value = static_cast<std::uint64_t>(kUnixEpoch + seconds * 10000000LL);
    return {static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

unsigned ReadLittleEndian(const std::vector<unsigned char>& bytes, std::size_t at, int count) {
    unsigned value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | bytes[at + i];
    return value;
}

// The extended-timestamp block: a flags byte, then the times it announces as
// 32-bit Unix seconds. The central record usually holds the write time only
// while its flags still announce all three, so the block's size decides.
void ApplyExtendedTimestamp(const std::vector<unsigned char>& extra, ZipEntryInfo& info) {
    for (std::size_t at = 0; extra.size() - at >= 4;) {
        const unsigned tag = ReadLittleEndian(extra, at, 2);
        const std::size_t size = ReadLittleEndian(extra, at + 2, 2);
        at += 4;
        if (size > extra.size() - at)
            return;
        if (tag == kExtendedTimestampTag && size >= 1) {
            const unsigned flags = extra[at];
            const std::array<FILETIME*, 3> times = {&info.writeTime, &info.accessTime,
                                                    &info.creationTime};
            std::size_t field = at + 1;
            for (std::size_t bit = 0; bit < times.size(); ++bit) {
                if (!(flags & (1u << bit)))
                    continue;
                if (at + size - field < 4)
                    return;
                *times[bit] =
                    FromUnixSeconds(static_cast<std::int32_t>(ReadLittleEndian(extra, field, 4)));
                field += 4;
            }
            return;
        }
        at += size;
    }
}

// The entry's data open for reading; closed at scope end unless Close was called.
class CurrentEntry {
public:
    explicit CurrentEntry(unzFile zip) : m_zip(zip), m_open(unzOpenCurrentFile(zip) == UNZ_OK) {}
    CurrentEntry(const CurrentEntry&) = delete;
    CurrentEntry& operator=(const CurrentEntry&) = delete;
    ~CurrentEntry() {
        if (m_open)
            unzCloseCurrentFile(m_zip);
    }

    bool IsOpen() const { return m_open; }
    // UNZ_CRCERROR when all the data were read and their CRC is wrong.
    int Close() {
        m_open = false;
        return unzCloseCurrentFile(m_zip);
    }

private:
    unzFile m_zip;
    bool m_open;
};

// A file being written, deleted at scope end unless kept.
class PartialFile {
public:
    explicit PartialFile(std::wstring path) : m_path(std::move(path)) {}
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;
    ~PartialFile() {
        if (m_keep)
            return;
        SetFileAttributesW(m_path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(m_path.c_str());
    }

    void Keep() { m_keep = true; }

private:
    std::wstring m_path;
    bool m_keep = false;
};

} // namespace

std::optional<std::wstring> CleanEntryName(std::wstring_view stored) {
    if (stored.size() >= MAX_PATH)
        return std::nullopt;
    if (std::any_of(stored.begin(), stored.end(), [](wchar_t c) {
            return c < L' ' || kRefusedCharacters.find(c) != std::wstring_view::npos;
        }))
        return std::nullopt;

    std::wstring_view name = stored;
    for (bool changed = true; changed;) {
        if (!name.empty() && IsSeparator(name.front()))
            name.remove_prefix(1);
        else if (name.size() >= 3 && name.starts_with(L"..") && IsSeparator(name[2]))
            name.remove_prefix(3);
        else if (const std::size_t up = FindUpLevel(name); up != std::wstring_view::npos)
            name.remove_prefix(up + 4);
        else
            changed = false;
    }

    // Level by level: empty and "." levels go; a ".." left at the end, any other
    // level of dots and blanks alone (the system trims it, "..." resolving like
    // "..") or a device anywhere refuses the name.
    std::wstring cleaned;
    for (std::size_t start = 0; start <= name.size();) {
        const std::size_t end = std::min(name.find_first_of(kSeparators, start), name.size());
        const std::wstring_view level = name.substr(start, end - start);
        start = end + 1;
        if (level.empty() || level == L".")
            continue;
        if (level.find_first_not_of(L". ") == std::wstring_view::npos || IsDeviceName(level))
            return std::nullopt;
        if (!cleaned.empty())
            cleaned += L'\\';
        cleaned += level;
    }
    if (cleaned.empty())
        return std::nullopt;
    return cleaned;
}

ZipStatus ZipReader::Open(const wchar_t* path) {
    Close();
    m_bytesWritten = 0;
    zlib_filefunc64_def files{};
    fill_win32_filefunc64W(&files);
    m_zip.Reset(unzOpen2_64(path, &files));
    if (!m_zip)
        return ZipStatus::CannotOpen;
    // The walk stops at the first record that cannot be read, which is where a
    // count claiming more entries than the directory holds leads.
    for (int result = unzGoToFirstFile(m_zip.Get());
         result == UNZ_OK && m_entries.size() < m_limits.maxEntries;
         result = unzGoToNextFile(m_zip.Get())) {
        unz64_file_pos position{};
        if (unzGetFilePos64(m_zip.Get(), &position) != UNZ_OK)
            break;
        m_entries.push_back(position);
    }
    SetBaseFolder(nullptr);
    return ZipStatus::Ok;
}

void ZipReader::SetBaseFolder(const wchar_t* folder) {
    if (folder && *folder) {
        m_base = folder;
    } else {
        std::wstring current(GetCurrentDirectoryW(0, nullptr), L'\0');
        current.resize(GetCurrentDirectoryW(static_cast<DWORD>(current.size()), current.data()));
        m_base = std::move(current);
    }
    if (!m_base.empty() && !IsSeparator(m_base.back()))
        m_base += L'\\';
}

ZipStatus ZipReader::GetEntry(std::size_t index, ZipEntryInfo& info) {
    unz_file_info64 record{};
    return ReadEntry(index, info, record);
}

ZipStatus ZipReader::ReadEntry(std::size_t index, ZipEntryInfo& info, unz_file_info64& record) {
    info = ZipEntryInfo{};
    info.index = index;
    if (!m_zip)
        return ZipStatus::NotOpen;
    if (index >= m_entries.size())
        return ZipStatus::NoSuchEntry;
    if (unzGoToFilePos64(m_zip.Get(), &m_entries[index]) != UNZ_OK ||
        unzGetCurrentFileInfo64(m_zip.Get(), &record, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return ZipStatus::BadRecord;
    std::string storedName(record.size_filename, '\0');
    std::vector<unsigned char> extra(record.size_file_extra);
    if (unzGetCurrentFileInfo64(m_zip.Get(), &record, storedName.data(),
                                static_cast<uLong>(storedName.size()), extra.data(),
                                static_cast<uLong>(extra.size()), nullptr, 0) != UNZ_OK)
        return ZipStatus::BadRecord;

    info.compressedSize = record.compressed_size;
    info.uncompressedSize = record.uncompressed_size;
    const std::optional<std::wstring> stored = DecodeName(storedName, record.flag & kUtf8NameFlag);
    info.attributes =
        EntryAttributes(record, stored && !stored->empty() && IsSeparator(stored->back()));

    // The DOS time is local time; the extended timestamp, where present, is UTC.
    FILETIME local{};
    FILETIME utc{};
    if (DosDateTimeToFileTime(HIWORD(record.dosDate), LOWORD(record.dosDate), &local) &&
        LocalFileTimeToFileTime(&local, &utc))
        info.accessTime = info.creationTime = info.writeTime = utc;
    ApplyExtendedTimestamp(extra, info);

    std::optional<std::wstring> name = stored ? CleanEntryName(*stored) : std::nullopt;
    if (!name)
        return ZipStatus::BadName;
    info.name = std::move(*name);
    return ZipStatus::Ok;
}

ZipStatus ZipReader::ExtractEntry(std::size_t index, const wchar_t* name) {
    ZipEntryInfo info;
    unz_file_info64 record{};
    // The caller's name stands in for a stored one that was refused.
    if (const ZipStatus status = ReadEntry(index, info, record);
        status != ZipStatus::Ok && status != ZipStatus::BadName)
        return status;

    const std::optional<std::wstring> cleaned =
        name ? CleanEntryName(name) : std::optional<std::wstring>();
    if (!cleaned)
        return ZipStatus::BadName;
    // The checks above are about text; what counts is where the system resolves it.
    const std::optional<std::wstring> base = FullPath(m_base);
    const std::optional<std::wstring> target = FullPath(m_base + *cleaned);
    if (!base || !target || !IsInside(*base, *target))
        return ZipStatus::BadName;

    if (info.attributes & FILE_ATTRIBUTE_DIRECTORY)
        return MakeDirs(target->c_str()) ? ZipStatus::Ok : ZipStatus::CannotCreate;
    return WriteEntry(info, record, *target);
}

ZipStatus ZipReader::WriteEntry(const ZipEntryInfo& info, const unz_file_info64& record,
                                const std::wstring& target) {
    // Without a password minizip would hand out the encrypted bytes as data.
    if (record.flag & kEncryptedFlag)
        return ZipStatus::Encrypted;
    // For any other method minizip copies the compressed bytes unchecked.
    if (record.compression_method != 0 && record.compression_method != Z_DEFLATED)
        return ZipStatus::UnsupportedMethod;
    // minizip never returns more than the declared size, so this bounds what is written.
    const std::uint64_t totalLeft =
        m_limits.maxTotalBytes - std::min(m_bytesWritten, m_limits.maxTotalBytes);
    if (record.uncompressed_size > std::min(m_limits.maxEntryBytes, totalLeft))
        return ZipStatus::TooLarge;
    // The file would not be replaced on Windows; refused here for every system alike.
    const DWORD existing = GetFileAttributesW(target.c_str());
    if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY))
        return ZipStatus::TargetReadOnly;

    const std::wstring folder = target.substr(0, target.rfind(L'\\') + 1);
    if (!MakeDirs(folder.c_str()))
        return ZipStatus::CannotCreate;
    // A name of the system's choosing, taken over by CREATE_NEW so that the file
    // is created with the entry's attributes.
    std::array<wchar_t, MAX_PATH> temporaryName{};
    if (!GetTempFileNameW(folder.c_str(), L"unz", 0, temporaryName.data()))
        return ZipStatus::CannotCreate;
    PartialFile partial(temporaryName.data());
    DeleteFileW(temporaryName.data());
    const DWORD fileAttributes = info.attributes & ~FILE_ATTRIBUTE_DIRECTORY;
    Veneer::UniqueHandle file(
        CreateFileW(temporaryName.data(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    fileAttributes ? fileAttributes : FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return ZipStatus::CannotCreate;

    CurrentEntry entry(m_zip.Get());
    if (!entry.IsOpen())
        return ZipStatus::BadData;
    std::vector<char> chunk(kChunkBytes);
    std::uint64_t written = 0;
    for (;;) {
        const int read = unzReadCurrentFile(m_zip.Get(), chunk.data(), kChunkBytes);
        if (read < 0)
            return ZipStatus::BadData;
        if (read == 0)
            break;
        DWORD done = 0;
        const bool wrote =
            WriteFile(file.Get(), chunk.data(), static_cast<DWORD>(read), &done, nullptr);
        written += done;
        m_bytesWritten += done;
        if (!wrote || done != static_cast<DWORD>(read))
            return ZipStatus::WriteFailed;
    }
    // A stream that ends early leaves minizip's CRC check out: the size catches it.
    if (written != record.uncompressed_size || entry.Close() != UNZ_OK)
        return ZipStatus::BadData;

    SetFileTime(file.Get(), &info.creationTime, &info.accessTime, &info.writeTime);
    file.Reset();
    if (!MoveFileExW(temporaryName.data(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
        return ZipStatus::CannotCreate;
    partial.Keep();
    return ZipStatus::Ok;
}

void ZipReader::Close() {
    m_zip.Reset();
    m_entries.clear();
}
