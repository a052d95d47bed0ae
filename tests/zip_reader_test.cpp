/*
 * Tests the zip reader, entry name cleaning, UnzipAll and the update folder helpers against the
 * archives in zip_fixtures beside the test program. TempTree gives each test a fresh work folder
 * three levels below a parent of its own, so a test can walk the parent before and after
 * extraction and see anything that landed outside the work folder. kHostileEntries lists
 * hostile.zip's entries in archive order and is shared by the reader, UnzipAll and limits tests.
 * The helpers read and write files through Win32 calls and turn FILETIME values into single tick
 * counts so that times compare as numbers.
 */
#include "update/UpdateFiles.h"
#include "update/ZipReader.h"

#include "support/ChildProcess.h"

#include <veneer/Handles.h>

#include <gtest/gtest.h>

#include <shlobj.h>
#include <windows.h>

#include <array>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

// Names instead of numbers in failure messages.
void PrintTo(ZipStatus status, std::ostream* out) {
    // Each name's position must equal the numeric value of the ZipStatus it names, and an index
    // past the end prints "unknown".
    constexpr std::array<const char*, 13> kNames = {
        "Ok",        "CannotOpen",     "NotOpen",      "NoSuchEntry",
        "BadRecord", "BadName",        "Encrypted",    "UnsupportedMethod",
        "TooLarge",  "TargetReadOnly", "CannotCreate", "WriteFailed",
        "BadData"};
    const auto index = static_cast<std::size_t>(status);
    *out << (index < kNames.size() ? kNames[index] : "unknown");
}

namespace {

using UniqueFind = Veneer::UniqueResource<HANDLE, FindClose, Veneer::NullOrInvalidIsNone>;

// The archives tests/zip_fixtures/make_zip_fixtures.py writes beside the test.
std::wstring Fixture(const wchar_t* name) {
    // No separator is added before zip_fixtures, so this relies on ProgramFolder() ending in a
    // backslash.
    return ProgramFolder() + L"zip_fixtures\\" + name;
}

// A fresh folder to extract into, three levels below a parent of its own, so
// that a name climbing out of it lands where the test looks.
class TempTree {
public:
    // The process id and a per-process counter keep trees from parallel test processes, and from
    // repeated constructions inside one loop, apart. The levels are created parent first because
    // CreateDirectoryW makes only one level at a time; its failures are not checked.
    TempTree() {
        static int s_count = 0;
        std::wstring temp(MAX_PATH, L'\0');
        // GetTempPathW returns the count of characters it wrote, not counting the null, and its
        // path ends in a backslash, so the resize leaves exactly that path.
        temp.resize(GetTempPathW(MAX_PATH, temp.data()));
        m_parent = temp + L"zip-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                   std::to_wstring(++s_count) + L"\\";
        // For example, with a temp path of C:\Temp\, process 42 and the first tree, the work
        // folder is C:\Temp\zip-test-42-1\outer\inner\work\.
        m_work = m_parent + L"outer\\inner\\work\\";
        for (const std::wstring& folder :
             {m_parent, m_parent + L"outer\\", m_parent + L"outer\\inner\\", m_work})
            CreateDirectoryW(folder.c_str(), nullptr);
    }
    // Copying is refused because every copy's destructor would delete the same folder.
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;
    // EmptyFolder clears the whole parent first, because RemoveDirectoryW removes only an empty
    // folder.
    ~TempTree() {
        EmptyFolder(m_parent.c_str());
        RemoveDirectoryW(m_parent.c_str());
    }

    const std::wstring& Parent() const { return m_parent; }
    const std::wstring& Work() const { return m_work; }

private:
    std::wstring m_parent;
    std::wstring m_work;
};

// Every file and folder below folder, relative to it; folders end in a backslash.
std::set<std::wstring> Walk(const std::wstring& folder, const std::wstring& relative = {}) {
    std::set<std::wstring> found;
    WIN32_FIND_DATAW data{};
    const UniqueFind search(FindFirstFileW((folder + relative + L"*").c_str(), &data));
    if (!search)
        return found;
    do {
        const std::wstring name = data.cFileName;
        // These entries name the folder itself and its parent; following them would recurse
        // without end.
        if (name == L"." || name == L"..")
            continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            found.insert(relative + name + L"\\");
            // merge moves the child's results into found. There are no clashes, because every name
            // carries its full relative path.
            found.merge(Walk(folder, relative + name + L"\\"));
        } else {
            found.insert(relative + name);
        }
    } while (FindNextFileW(search.Get(), &data));
    return found;
}

std::string FileText(const std::wstring& path) {
    const Veneer::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                nullptr, OPEN_EXISTING, 0, nullptr));
    // The buffer is sized from GetFileSize and filled by one ReadFile. A file that cannot be
    // opened, that is empty, or whose read fails gives empty text, so a missing file compares
    // equal to "".
    std::string text(file ? GetFileSize(file.Get(), nullptr) : 0, '\0');
    DWORD read = 0;
    if (!text.empty() &&
        !ReadFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &read, nullptr))
        text.clear();
    return text;
}

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// CREATE_ALWAYS replaces an existing file. Attributes of zero mean FILE_ATTRIBUTE_NORMAL, and
// callers pass FILE_ATTRIBUTE_READONLY to make read-only files. The result is true only when both
// the open and the single write succeed.
bool WriteText(const std::wstring& path, const std::string& text, DWORD attributes = 0) {
    const Veneer::UniqueHandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                    attributes ? attributes : FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return file &&
           WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::uint64_t Ticks(const FILETIME& time) {
    // Joins the two 32-bit halves into one 64-bit count of 100-nanosecond ticks.
    return static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

std::uint64_t UnixTicks(std::uint64_t seconds) {
    // FILETIME counts 100-nanosecond ticks from 1601. The constant is the count at the Unix epoch,
    // and each second adds ten million ticks, so UnixTicks(1'000'000'000) is 116444736000000000 +
    // 10^16 = 126444736000000000.
    return 116444736000000000ull + seconds * 10000000ull;
}

// The DOS time the script gives every entry, 2020-06-15 12:34:56, taken as local time.
std::uint64_t DosTicks() {
    // The SYSTEMTIME fields are year, month, day of week, day, hour, minute, second and
    // milliseconds; SystemTimeToFileTime ignores the day of week. Converting through
    // LocalFileTimeToFileTime uses the time zone of the machine running the test, so the expected
    // value follows that zone.
    const SYSTEMTIME local{2020, 6, 0, 15, 12, 34, 56, 0};
    FILETIME localTime{};
    FILETIME utc{};
    SystemTimeToFileTime(&local, &localTime);
    LocalFileTimeToFileTime(&localTime, &utc);
    return Ticks(utc);
}

// The stored names of hostile.zip in order, what the reader makes of each, and
// what extracting it gives.
struct HostileEntry {
    // A description of the stored name, used only in traces; some carry a note in parentheses,
    // such as the entry's Unix mode.
    const char* stored;
    const wchar_t* name; // empty: GetEntry refuses it
    // The status ExtractEntry returns when given the cleaned name; entries whose name is refused
    // are never extracted.
    ZipStatus extract;
};
// Tests address entries by index, so the order must match hostile.zip: index 22 is stamped.txt and
// 23 is stamped-write.txt, out of 25 entries.
const HostileEntry kHostileEntries[] = {
    {"../up.txt", L"up.txt", ZipStatus::Ok},
    {"..\\up2.txt", L"up2.txt", ZipStatus::Ok},
    {"a/../../b.txt", L"b.txt", ZipStatus::Ok},
    {"..\\..\\evil.exe", L"evil.exe", ZipStatus::Ok},
    {"C:\\Windows\\evil.exe", L"", ZipStatus::Ok},
    {"C:..\\c.txt", L"", ZipStatus::Ok},
    {"/abs.txt", L"abs.txt", ZipStatus::Ok},
    {"bin/x64/tool.dll", L"bin\\x64\\tool.dll", ZipStatus::Ok},
    {"docs/", L"docs", ZipStatus::Ok},
    {"readonly.txt (Unix 0444)", L"readonly.txt", ZipStatus::Ok},
    {"writable.txt (Unix 0644)", L"writable.txt", ZipStatus::Ok},
    {"dos-attributes.txt", L"dos-attributes.txt", ZipStatus::Ok},
    {"encrypted.txt", L"encrypted.txt", ZipStatus::Encrypted},
    {"badcrc.txt", L"badcrc.txt", ZipStatus::BadData},
    {"short.txt (declares 100 bytes more)", L"short.txt", ZipStatus::BadData},
    {"bzip2.txt", L"bzip2.txt", ZipStatus::UnsupportedMethod},
    {"nnn...nnn.txt (300 characters)", L"", ZipStatus::Ok},
    {"NUL.txt", L"", ZipStatus::Ok},
    {"ctl\\x01.txt", L"", ZipStatus::Ok},
    {"LPT1/inner.txt", L"", ZipStatus::Ok},
    {"stream.txt:hidden", L"", ZipStatus::Ok},
    {"tail/..", L"", ZipStatus::Ok},
    {"stamped.txt", L"stamped.txt", ZipStatus::Ok},
    {"stamped-write.txt", L"stamped-write.txt", ZipStatus::Ok},
    {"Software-1.0.0.4.exe", L"Software-1.0.0.4.exe", ZipStatus::Ok},
};

TEST(ZipEntryName, RewritesClimbingNamesAndRefusesTheRest) {
    struct Case {
        std::wstring stored;
        std::optional<std::wstring> cleaned; // nothing: refused
    };
    // Names are refused when they hold a drive or any colon, a control or wildcard character, a
    // reserved device name as a part's base (COM1 or "aux .txt", but not COM10 or LPT0), a part of
    // only dots and spaces, a trailing "..", or 260 or more characters, or when nothing is left.
    const Case cases[] = {
        {L"../up.txt", L"up.txt"},
        {L"..\\up2.txt", L"up2.txt"},
        {L"a/../../b.txt", L"b.txt"},
        {L"..\\..\\evil.exe", L"evil.exe"},
        {L"a/b/../c.txt", L"c.txt"},
        {L"/abs.txt", L"abs.txt"},
        {L"\\\\server\\share\\x.txt", L"server\\share\\x.txt"},
        {L"bin/x64/tool.dll", L"bin\\x64\\tool.dll"},
        {L"./a//b.txt", L"a\\b.txt"},
        {L"docs/", L"docs"},
        {L"CONFIG.SYS", L"CONFIG.SYS"},
        {L"COM10.txt", L"COM10.txt"},
        {L"LPT0", L"LPT0"},
        {L"nul-not.txt", L"nul-not.txt"},
        {L"..a/b..", L"..a\\b.."},
        {std::wstring(259, L'n'), std::wstring(259, L'n')},
        {std::wstring(260, L'n'), std::nullopt},
        {L"C:\\Windows\\evil.exe", std::nullopt},
        {L"C:..\\c.txt", std::nullopt},
        {L"c:evil.exe", std::nullopt},
        {L"stream.txt:hidden", std::nullopt},
        {L"NUL.txt", std::nullopt},
        {L"nul", std::nullopt},
        {L"Con.tar.gz", std::nullopt},
        {L"aux .txt", std::nullopt},
        {L"COM1", std::nullopt},
        {L"lpt9.log", std::nullopt},
        {L"prn/x.txt", std::nullopt},
        {L"dir/Com3/x.txt", std::nullopt},
        {L"ctl\x01.txt", std::nullopt},
        {L"tab\t.txt", std::nullopt},
        {L"what?.txt", std::nullopt},
        {L"star*.txt", std::nullopt},
        {L"pipe|.txt", std::nullopt},
        {L"tail/..", std::nullopt},
        {L"...", std::nullopt},
        {L"...\\x.txt", std::nullopt},
        {L"a/.. /x.txt", std::nullopt},
        {L"a/. ./x.txt", std::nullopt},
        {L" /x.txt", std::nullopt},
        {L"a..b/x..", L"a..b\\x.."},
        {L"..", std::nullopt},
        {L"../", std::nullopt},
        {L"/", std::nullopt},
        {L"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CleanEntryName(c.stored), c.cleaned) << c.stored;
}

// Checks that GetEntry fills in the index even for a refused name, leaves that name empty and
// returns BadName. Each accepted entry is extracted under its cleaned name into the work folder,
// and its status is compared with the table.
TEST(ZipReader, ReadsAndChecksEveryEntryOfAHostileArchive) {
    TempTree tree;
    ZipReader reader;
    ASSERT_EQ(reader.Open(Fixture(L"hostile.zip").c_str()), ZipStatus::Ok);
    // The names passed to ExtractEntry below are relative, so the base folder set here decides
    // where they are written.
    reader.SetBaseFolder(tree.Work().c_str());
    ASSERT_EQ(reader.EntryCount(), std::size(kHostileEntries));
    for (std::size_t index = 0; index < std::size(kHostileEntries); ++index) {
        const HostileEntry& expected = kHostileEntries[index];
        SCOPED_TRACE(expected.stored);
        ZipEntryInfo info;
        const ZipStatus status = reader.GetEntry(index, info);
        EXPECT_EQ(info.index, index);
        EXPECT_EQ(info.name, expected.name);
        if (*expected.name == L'\0') {
            EXPECT_EQ(status, ZipStatus::BadName);
            continue;
        }
        ASSERT_EQ(status, ZipStatus::Ok);
        // The cleaned name is passed back in, so ExtractEntry checks the given name again; the
        // calls after the loop show that a drive, a device name, a trailing "..", or a null name
        // is refused even for entry 0.
        EXPECT_EQ(reader.ExtractEntry(index, info.name.c_str()), expected.extract);
    }
    // The name given to ExtractEntry is checked as well as the stored one.
    EXPECT_EQ(reader.ExtractEntry(0, L"C:\\up.txt"), ZipStatus::BadName);
    EXPECT_EQ(reader.ExtractEntry(0, L"NUL"), ZipStatus::BadName);
    EXPECT_EQ(reader.ExtractEntry(0, L"tail\\.."), ZipStatus::BadName);
    EXPECT_EQ(reader.ExtractEntry(0, nullptr), ZipStatus::BadName);
    // An index equal to the count is one past the last entry and gives NoSuchEntry rather than a
    // name error.
    EXPECT_EQ(reader.ExtractEntry(std::size(kHostileEntries), L"x.txt"), ZipStatus::NoSuchEntry);
    reader.Close();
    // After Close, extraction reports NotOpen even with a name that worked while the archive was
    // open.
    EXPECT_EQ(reader.ExtractEntry(0, L"up.txt"), ZipStatus::NotOpen);
}

// Walks the whole parent tree before and after UnzipAll and compares the two with the work
// folder's contents left out. A file written beside or above the work folder, such as one climbing
// out through "../", would then show up as a difference. The sentinel gives the outer level a file
// of its own.
TEST(UnzipAll, WritesOnlyVerifiedEntriesAndNothingOutsideItsFolder) {
    TempTree tree;
    ASSERT_TRUE(WriteText(tree.Parent() + L"outer\\sentinel.txt", "sentinel"));
    // Where a name taken as it stands would land outside the parent.
    const std::wstring outside[] = {L"C:\\Windows\\evil.exe", L"C:\\abs.txt", L"C:\\evil.exe",
                                    L"C:\\up.txt"};
    // If one of these already exists the test stops, since it could not then tell whether
    // extraction wrote it.
    for (const std::wstring& path : outside)
        ASSERT_FALSE(Exists(path)) << "already there: " << path;
    const std::set<std::wstring> before = Walk(tree.Parent());

    std::vector<std::wstring> extracted;
    ASSERT_TRUE(UnzipAll(Fixture(L"hostile.zip").c_str(), tree.Work().c_str(), extracted));

    std::set<std::wstring> after = Walk(tree.Parent());
    std::erase_if(after, [](const std::wstring& path) {
        // The work folder itself stays in both sets; only what lies below it is removed.
        return path.starts_with(L"outer\\inner\\work\\") && path != L"outer\\inner\\work\\";
    });
    EXPECT_EQ(after, before);
    for (const std::wstring& path : outside)
        EXPECT_FALSE(Exists(path)) << path;

    // Folders as null; "evil.exe" is the rewritten entry's, never the drive one's.
    const std::map<std::wstring, const char*> expected = {
        {L"up.txt", "up"},
        {L"up2.txt", "up2"},
        {L"b.txt", "b"},
        {L"evil.exe", "evil, rewritten"},
        {L"abs.txt", "abs"},
        {L"bin\\", nullptr},
        {L"bin\\x64\\", nullptr},
        {L"bin\\x64\\tool.dll", "tool"},
        {L"docs\\", nullptr},
        {L"readonly.txt", "read only"},
        {L"writable.txt", "writable"},
        {L"dos-attributes.txt", "dos"},
        {L"stamped.txt", "stamped"},
        {L"stamped-write.txt", "stamped write"},
        {L"Software-1.0.0.4.exe", "MZ the new version"},
    };
    // The map keeps its keys sorted like Walk's set, so the paths alone can be compared with the
    // folder's contents.
    std::set<std::wstring> expectedPaths;
    for (const auto& [path, text] : expected)
        expectedPaths.insert(path);
    EXPECT_EQ(Walk(tree.Work()), expectedPaths);
    for (const auto& [path, text] : expected) {
        if (text) {
            EXPECT_EQ(FileText(tree.Work() + path), text) << path;
        }
    }

    // Every file written, in archive order; folders are not files.
    std::vector<std::wstring> files;
    // Builds the expected list from the table: entries with a cleaned name that extract Ok,
    // leaving out docs because it is a folder. bin\x64\tool.dll is listed but its parent folders
    // are not, and the encrypted, damaged and unsupported entries are absent.
    for (const HostileEntry& entry : kHostileEntries) {
        const std::wstring name = entry.name;
        if (!name.empty() && entry.extract == ZipStatus::Ok && name != L"docs")
            files.push_back(name);
    }
    EXPECT_EQ(extracted, files);
}

// Only the two stamped entries get their own times; every other checked entry takes the archive's
// DOS time as both its write and its access time.
TEST(UnzipAll, GivesFilesTheEntriesAttributesAndTimes) {
    TempTree tree;
    ASSERT_TRUE(UnzipAll(Fixture(L"hostile.zip").c_str(), tree.Work().c_str()));
    // Only these bits are compared, since the file system may set others that the entries do not
    // decide.
    constexpr DWORD kChecked =
        FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY;
    struct Case {
        const wchar_t* path;
        DWORD attributes; // of kChecked
        std::uint64_t writeTime;
        std::uint64_t accessTime;
    };
    const std::uint64_t dos = DosTicks();
    const Case cases[] = {
        {L"readonly.txt", FILE_ATTRIBUTE_READONLY, dos, dos},
        {L"writable.txt", 0, dos, dos},
        {L"dos-attributes.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, dos, dos},
        {L"up.txt", 0, dos, dos},
        {L"stamped.txt", 0, UnixTicks(1'000'000'000), UnixTicks(1'100'000'000)},
        // The central record's timestamp holds the write time only.
        {L"stamped-write.txt", 0, UnixTicks(1'000'000'000), dos},
    };
    for (const Case& c : cases) {
        const std::wstring path = tree.Work() + c.path;
        WIN32_FILE_ATTRIBUTE_DATA data{};
        ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) << c.path;
        EXPECT_EQ(data.dwFileAttributes & kChecked, c.attributes) << c.path;
        EXPECT_EQ(Ticks(data.ftLastWriteTime), c.writeTime) << c.path;
        EXPECT_EQ(Ticks(data.ftLastAccessTime), c.accessTime) << c.path;
    }
    EXPECT_EQ(GetFileAttributesW((tree.Work() + L"docs").c_str()) & kChecked,
              DWORD{FILE_ATTRIBUTE_DIRECTORY});

    // What the reader reports, including the creation time that Wine does not keep.
    ZipReader reader;
    ASSERT_EQ(reader.Open(Fixture(L"hostile.zip").c_str()), ZipStatus::Ok);
    ZipEntryInfo info;
    ASSERT_EQ(reader.GetEntry(22, info), ZipStatus::Ok);
    EXPECT_EQ(info.name, L"stamped.txt");
    EXPECT_EQ(Ticks(info.writeTime), UnixTicks(1'000'000'000));
    EXPECT_EQ(Ticks(info.accessTime), UnixTicks(1'100'000'000));
    EXPECT_EQ(Ticks(info.creationTime), UnixTicks(1'200'000'000));
    ASSERT_EQ(reader.GetEntry(23, info), ZipStatus::Ok);
    // Entry 23's timestamp gives only a write time, so its creation time falls back to the DOS
    // time; its size is 13 bytes.
    EXPECT_EQ(Ticks(info.creationTime), dos);
    EXPECT_EQ(info.uncompressedSize, 13u);
}

// The first archive writes Software-1.0.0.4.exe as read-only. The second holds a file of the same
// name, yet UnzipAll still returns true, keeps the "first" content and writes nothing else.
// extracted is reset on each call, so it ends up empty.
TEST(UnzipAll, KeepsAReadOnlyFileOfTheSameName) {
    TempTree tree;
    const std::wstring program = tree.Work() + L"Software-1.0.0.4.exe";
    std::vector<std::wstring> extracted;
    ASSERT_TRUE(UnzipAll(Fixture(L"readonly-first.zip").c_str(), tree.Work().c_str(), extracted));
    EXPECT_EQ(extracted, std::vector<std::wstring>{L"Software-1.0.0.4.exe"});
    ASSERT_TRUE(GetFileAttributesW(program.c_str()) & FILE_ATTRIBUTE_READONLY);

    EXPECT_TRUE(UnzipAll(Fixture(L"readonly-second.zip").c_str(), tree.Work().c_str(), extracted));
    EXPECT_TRUE(extracted.empty()) << "the kept file was not written by this run";
    EXPECT_EQ(FileText(program), "first");
    EXPECT_EQ(Walk(tree.Work()), std::set<std::wstring>{L"Software-1.0.0.4.exe"});
}

TEST(ZipReader, LimitsBoundEntriesAndBytes) {
    struct Case {
        const char* what;
        ZipLimits limits;
        std::size_t count;
        // Of the first four entries: up.txt (2 bytes), up2.txt (3), b.txt (1), evil.exe (15).
        std::array<ZipStatus, 4> statuses;
        std::uint64_t written;
    };
    constexpr ZipStatus kOk = ZipStatus::Ok;
    constexpr ZipStatus kTooLarge = ZipStatus::TooLarge;
    constexpr std::size_t kAll = std::size(kHostileEntries);
    const Case cases[] = {
        {"defaults", {}, kAll, {kOk, kOk, kOk, kOk}, 21},
        {"3 entries", {3, 1 << 20, 1 << 20}, 3, {kOk, kOk, kOk, ZipStatus::NoSuchEntry}, 6},
        {"3 bytes an entry", {100, 3, 1 << 20}, kAll, {kOk, kOk, kOk, kTooLarge}, 6},
        {"6 bytes in all", {100, 1 << 20, 6}, kAll, {kOk, kOk, kOk, kTooLarge}, 6},
        {"4 bytes in all", {100, 1 << 20, 4}, kAll, {kOk, kTooLarge, kOk, kTooLarge}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        ZipReader reader;
        reader.SetLimits(c.limits);
        ASSERT_EQ(reader.Open(Fixture(L"hostile.zip").c_str()), ZipStatus::Ok);
        reader.SetBaseFolder(tree.Work().c_str());
        EXPECT_EQ(reader.EntryCount(), c.count);
        for (std::size_t index = 0; index < c.statuses.size(); ++index) {
            ZipEntryInfo info;
            // GetEntry's status is not checked. In the three-entry case index 3 fails there, and
            // ExtractEntry must still report NoSuchEntry for that index.
            reader.GetEntry(index, info);
            EXPECT_EQ(reader.ExtractEntry(index, info.name.c_str()), c.statuses[index]) << index;
        }
        EXPECT_EQ(reader.BytesWritten(), c.written);
    }

    // 1 GiB of zeros in 1 MiB: refused before a byte is written; the walk goes on.
    TempTree tree;
    ZipReader reader;
    ASSERT_EQ(reader.Open(Fixture(L"bomb.zip").c_str()), ZipStatus::Ok);
    reader.SetBaseFolder(tree.Work().c_str());
    ASSERT_EQ(reader.EntryCount(), 2u);
    ZipEntryInfo bomb;
    ASSERT_EQ(reader.GetEntry(0, bomb), ZipStatus::Ok);
    EXPECT_EQ(bomb.uncompressedSize, 1ull << 30);
    EXPECT_LT(bomb.compressedSize, 2ull << 20);
    // The declared 1 GiB size is refused under the default limits before anything is written, as
    // the zero BytesWritten shows.
    EXPECT_EQ(reader.ExtractEntry(0, bomb.name.c_str()), ZipStatus::TooLarge);
    EXPECT_EQ(reader.BytesWritten(), 0u);
    // The refusal does not stop the reader: the next entry still extracts, and it is the only file
    // in the folder.
    EXPECT_EQ(reader.ExtractEntry(1, L"after-bomb.txt"), ZipStatus::Ok);
    EXPECT_EQ(Walk(tree.Work()), std::set<std::wstring>{L"after-bomb.txt"});
}

// EntryCount and UnzipAll both report the two records the archive actually holds, whatever count
// the archive states, and the second record's content is written in full.
TEST(ZipReader, WalksToTheRealEndWhateverCountTheArchiveClaims) {
    TempTree tree;
    ZipReader reader;
    ASSERT_EQ(reader.Open(Fixture(L"count.zip").c_str()), ZipStatus::Ok);
    EXPECT_EQ(reader.EntryCount(), 2u);
    std::vector<std::wstring> extracted;
    ASSERT_TRUE(UnzipAll(Fixture(L"count.zip").c_str(), tree.Work().c_str(), extracted));
    EXPECT_EQ(extracted, (std::vector<std::wstring>{L"one.txt", L"two.txt"}));
    EXPECT_EQ(FileText(tree.Work() + L"two.txt"), "two");
}

// Only opening decides UnzipAll's result: bomb.zip returns true though its first entry is refused.
// The archives that cannot be opened return false, and the stale name is cleared from extracted
// either way.
TEST(UnzipAll, FailsOnlyWhenTheArchiveCannotBeOpened) {
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"not-a-zip.zip", false},
        {L"missing.zip", false},
        {L"count.zip", true},
        {L"bomb.zip", true},
    };
    for (const auto& [name, opens] : cases) {
        TempTree tree;
        std::vector<std::wstring> extracted{L"stale"};
        EXPECT_EQ(UnzipAll(Fixture(name).c_str(), tree.Work().c_str(), extracted), opens) << name;
        EXPECT_EQ(extracted.empty(), !opens) << name;
        ZipReader reader;
        EXPECT_EQ(reader.Open(Fixture(name).c_str()), opens ? ZipStatus::Ok : ZipStatus::CannotOpen)
            << name;
    }
}

// Each case records which folders appear below the work folder. An existing folder gives true and
// creates nothing. A file in the way, or a path below a file, gives false and creates nothing, as
// do empty text and null.
TEST(UpdateFiles, MakeDirsCreatesEveryLevelAndAcceptsAnExistingFolder) {
    TempTree tree;
    ASSERT_TRUE(WriteText(tree.Work() + L"file", "x"));
    struct Case {
        std::wstring path;
        bool result;
        std::set<std::wstring> created; // relative to the work folder
    };
    const Case cases[] = {
        {tree.Work(), true, {}},
        {tree.Work() + L"inner", true, {L"inner\\"}},
        {tree.Work() + L"a\\b\\c", true, {L"a\\", L"a\\b\\", L"a\\b\\c\\"}},
        // The working folder's own shape: a doubled backslash and a trailing one.
        {tree.Work() + L"TEMP Files\\\\temp\\", true, {L"TEMP Files\\", L"TEMP Files\\temp\\"}},
        {tree.Work() + L"file", false, {}},
        {tree.Work() + L"file\\below", false, {}},
        {L"", false, {}},
    };
    for (const Case& c : cases) {
        // The folders created by a case are those in the second walk but not in the first, since
        // earlier cases leave their folders behind.
        const std::set<std::wstring> before = Walk(tree.Work());
        EXPECT_EQ(MakeDirs(c.path.c_str()), c.result) << c.path;
        std::set<std::wstring> created;
        for (const std::wstring& path : Walk(tree.Work()))
            if (!before.contains(path))
                created.insert(path);
        EXPECT_EQ(created, c.created) << c.path;
    }
    EXPECT_FALSE(MakeDirs(nullptr));
}

// The update folder is "TEMP Files\" directly below the local application data folder, ending in a
// backslash; the test adds the separator after SHGetFolderPathW's path itself.
TEST(UpdateFiles, UpdateFolderIsTempFilesUnderLocalAppData) {
    wchar_t localAppData[MAX_PATH] = {};
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, localAppData), S_OK);
    const std::wstring folder = GetUpdateFolder();
    const std::wstring under = std::wstring(localAppData) + L"\\";
    EXPECT_TRUE(folder.starts_with(under)) << folder;
    EXPECT_EQ(folder.substr(under.size()), L"TEMP Files\\");
}

// The sibling file sits beside the work folder, so its survival shows that EmptyFolder stays
// inside the folder it is given. A missing folder also counts as success.
TEST(UpdateFiles, EmptyFolderRemovesEverythingInsideAndKeepsTheFolder) {
    TempTree tree;
    const std::wstring& work = tree.Work();
    ASSERT_TRUE(WriteText(tree.Parent() + L"outer\\inner\\beside.txt", "beside"));
    ASSERT_TRUE(MakeDirs((work + L"sub\\deep").c_str()));
    ASSERT_TRUE(MakeDirs((work + L"empty").c_str()));
    ASSERT_TRUE(WriteText(work + L"a.txt", "a"));
    ASSERT_TRUE(WriteText(work + L"ro.exe", "ro", FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(WriteText(work + L"sub\\deep\\x.txt", "x", FILE_ATTRIBUTE_READONLY));
    // The six are sub\, sub\deep\, empty\, a.txt, ro.exe and sub\deep\x.txt, two of them
    // read-only, and all of them must go.
    ASSERT_EQ(Walk(work).size(), 6u);

    EXPECT_TRUE(EmptyFolder(work.c_str()));
    EXPECT_EQ(Walk(work), std::set<std::wstring>{});
    EXPECT_TRUE(GetFileAttributesW(work.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(FileText(tree.Parent() + L"outer\\inner\\beside.txt"), "beside");

    EXPECT_TRUE(EmptyFolder((work + L"missing").c_str()));
}

} // namespace
