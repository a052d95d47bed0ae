/*
 * Table-driven tests for version comparison, the software and firmware version text checks, the
 * firmware comparison and the choice of update server address. Each test walks its own table,
 * calls the function once per row and prints the row's inputs, narrowed to ASCII, when an
 * expectation fails. The address test uses a fresh folder under the temp path and writes or
 * removes a server file before each call, so each row sees only its own file.
 */
#include "update/UpdateServerAddress.h"
#include "update/VersionCheck.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string Narrow(std::wstring_view text) {
    std::string narrow;
    for (const wchar_t c : text)
        narrow += c < 0x80 ? static_cast<char>(c) : '?';
    return narrow;
}

TEST(VersionCheck, ComparesPartsAsNumbers) {
    struct Row {
        const wchar_t* local;
        const wchar_t* remote;
        int result;
    };
    const Row rows[] = {
        {L"1.0.0.3", L"1.0.0.4", 1},
        {L"1.0.0.3", L"1.0.0.10", 1}, // numbers, not text
        {L"1.0.0.10", L"1.0.0.9", -1},
        {L"1.0.0.3", L"1.0.0.03", 0},
        {L"1.0.0.3", L"1.0.0.3", 0},
        {L"1.0.0.4", L"1.0.0.4x", 0}, // digits up to the first other character
        {L"1.0.0.3", L"1.0.1", 2},    // another number of parts counts as newer
        {L"1.0.0.3", L"1.1", 2},
        {L"1.0.0.3", L"2.0.0.0", 1},
        {L"2.0.0.0", L"1.9.9.9", -1},
        {L"1.0.0.3", L"9999999999.0.0.0", 1}, // saturates instead of wrapping
        {L"4294967295.0", L"9999999999.0", 0},
        {L"1.0.0.3", L"\u0661.0.0.3", -1}, // only ASCII digits count
        {L"1..3", L"1.0.3", 0},
        {L"", L"", 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(CompareVersions(row.local, row.remote), row.result)
            << Narrow(row.local) << " vs " << Narrow(row.remote);
}

TEST(VersionCheck, OnlyDigitsAndDotsAreASoftwareVersion) {
    struct Row {
        const wchar_t* text;
        bool software;
        bool firmware;
    };
    const Row rows[] = {
        {L"1.0.0.4", true, false},
        {L"1", true, true},
        {L"106", true, true},
        {L"1234567890", true, true}, // ten characters
        {L"1.0.0.1000", true, false},
        {L"1.0.0.10000", false, false}, // eleven
        {L"", false, false},
        {L"Not Found", false, false},
        {L"1.0.0.4\n", false, false},
        {L"1.0.0.4 ", false, false},
        {L"..\\..\\x", false, false},
        {L"1..2", false, false},
        {L".1", false, false},
        {L"1.", false, false},
        {L"+1.0", false, false},
        {L"0x106", false, false},
        {L"10a", false, false},
        {L"\u0661.0", false, false},
        {L"\u0661\u0660\u0666", false, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(IsSoftwareVersionText(row.text), row.software) << Narrow(row.text);
        EXPECT_EQ(IsFirmwareVersionText(row.text), row.firmware) << Narrow(row.text);
    }
}

// The server's digits stand for the hexadecimal digits of the display's version.
TEST(VersionCheck, FirmwareTextNamesHexadecimalDigits) {
    // display holds the number the display reported, with -1 when none answered; server holds the
    // text as the server sent it.
    struct Row {
        int display;
        const wchar_t* server;
        bool newer;
    };
    const Row rows[] = {
        {0x0106, L"106", false}, {0x0106, L"107", true}, {0x0106, L"110", true},
        {0x010A, L"106", false}, // read as 10 this would be offered forever
        {0x010A, L"111", true},  {0x0199, L"200", true}, {0x0106, L"1000", true},
        {-1, L"107", false}, // no display answered
        {0x0106, L"Not", false}, {0x0106, L"", false},   {0xFFFF, L"9999999999", true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(IsNewerFirmware(row.display, row.server), row.newer)
            << std::hex << row.display << " vs " << Narrow(row.server);
}

// The shipped build asks only its https address; test builds may name a local server in a
// file beside the program.
TEST(UpdateServerAddress, HttpsUnlessATestBuildNamesAnotherServer) {
    // The folder is removed first so that a file left by an earlier run cannot change any row, and
    // it is removed again at the end.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / L"update server address test";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // UpdateServerBaseUrl is given the program folder as text ending in a backslash, since the
    // file name is looked up beside it.
    const std::wstring programFolder = folder.wstring() + L"\\";
    // With fromFile false, the rows show the file is ignored and the build address is used only
    // when it starts with https, with any trailing slash dropped. With fromFile true, an http or
    // https file address wins and keeps its case, a file scheme gives empty text, and an address
    // with a space or a bare newline falls back to the build address.
    struct Row {
        const char* file; // null: no file
        const wchar_t* build;
        bool fromFile;
        const wchar_t* address;
    };
    const Row rows[] = {
        {nullptr, L"https://updates.example", false, L"https://updates.example"},
        {nullptr, L"https://updates.example/", false, L"https://updates.example"},
        {nullptr, L"http://updates.example", false, L""},
        {nullptr, L"ftp://updates.example", false, L""},
        {"http://127.0.0.1:8080/\r\n", L"https://updates.example", false,
         L"https://updates.example"},
        {"http://127.0.0.1:8080/\r\n", L"https://updates.example", true, L"http://127.0.0.1:8080"},
        {"HTTPS://local.test\n", L"https://updates.example", true, L"HTTPS://local.test"},
        {"file://C:/x\n", L"https://updates.example", true, L""},
        {"http://a b\n", L"https://updates.example", true, L"https://updates.example"},
        {"\n", L"https://updates.example", true, L"https://updates.example"},
    };
    for (const Row& row : rows) {
        // Removing the file before each row keeps one row's file from reaching the next, including
        // the rows that expect no file at all.
        std::filesystem::remove(folder / L"update-server.txt");
        if (row.file)
            std::ofstream(folder / L"update-server.txt", std::ios::binary) << row.file;
        EXPECT_EQ(UpdateServerBaseUrl(row.build, programFolder, row.fromFile), row.address)
            << (row.file ? row.file : "no file") << " " << Narrow(row.build) << " " << row.fromFile;
    }
    std::filesystem::remove_all(folder);
}

} // namespace
