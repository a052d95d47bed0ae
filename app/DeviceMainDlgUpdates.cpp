// The main window's update tasks: the version checks on the worker, the prompt on the window
// thread, and the download, unpacking and start of an accepted update on the worker.

#include "DeviceMainDlg.h"

#include "device/DisplayLink.h"
#include "device/TaskQueue.h"
#include "update/CUIMessageBox.h"
#include "update/FileHash.h"
#include "update/UpdateFiles.h"
#include "update/VersionCheck.h"

#include <veneer/CString.h>

#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kVersionFile[] = L"version";
constexpr wchar_t kHashSuffix[] = L".sha256";
constexpr wchar_t kWorkingFolder[] = L"temp\\";

// Version and hash files are a few bytes: the display's reconnect, queued behind the start-up
// check, waits for one of them at most this long.
DownloadSettings SmallFileSettings() {
    DownloadSettings settings;
    settings.connectTimeoutMs = settings.sendTimeoutMs = settings.receiveTimeoutMs = 5'000;
    settings.textDeadlineMs = 10'000;
    return settings;
}

// What differs between the two kinds of update.
struct UpdateKind {
    const wchar_t* title;
    const wchar_t* latestText;
    const wchar_t* namePrefix;
    int downloadTask;
};

UpdateKind KindOf(int kind) {
    if (kind == kSoftwareKind)
        return {L"Software Updates", L"The software is the latest version!", L"Software-",
                kSoftwareUpdateTask};
    return {L"Firmware Updates", L"The Firmware is the latest version!", L"FirmwareUpdateTool-",
            kFirmwareUpdateTask};
}

bool SameNameNoCase(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](wchar_t x, wchar_t y) { return std::towlower(x) == std::towlower(y); });
}

// ShellExecuteW may hand the start to shell extensions, which want an apartment.
class ComApartment {
public:
    ComApartment()
        : m_joined(SUCCEEDED(
              CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
    ~ComApartment() {
        if (m_joined)
            CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    bool m_joined;
};

} // namespace

DeviceWorker::TaskTable DeviceMainDlg::UpdateTasks() {
    return {
        {kSoftwareCheckTask,
         [this] {
             CheckSoftwareVersion(true);
         }},
        {kFirmwareCheckTask,
         [this] {
             CheckFirmwareVersion(true);
         }},
        {kStartupSoftwareCheckTask,
         [this] {
             CheckSoftwareVersion(false);
         }},
        {kStartupFirmwareCheckTask,
         [this] {
             CheckFirmwareVersion(false);
         }},
        {kSoftwareUpdateTask,
         [this] {
             DownloadAndRunUpdate(kSoftwareKind);
         }},
        {kFirmwareUpdateTask,
         [this] {
             DownloadAndRunUpdate(kFirmwareKind);
         }},
    };
}

bool DeviceMainDlg::StopRequested() const {
    return !Pause(0);
}

// An empty text stands for a failed download as well: neither is a version or a hash.
std::wstring DeviceMainDlg::FetchSmallFile(const std::wstring& url) {
    DownloadClient client([this] { return StopRequested(); }, SmallFileSettings());
    Veneer::CString text;
    if (client.DownloadText(url.c_str(), &text) != DownloadClient::kSuccess)
        return {};
    return text.c_str();
}

void DeviceMainDlg::PostCheckResult(int kind, bool newer, bool alwaysReport) {
    if (newer || alwaysReport)
        ::PostMessageW(GetSafeHwnd(), kUpdateCheckResultMessage, static_cast<WPARAM>(kind),
                       newer ? 1 : 0);
}

void DeviceMainDlg::CheckSoftwareVersion(bool alwaysReport) {
    if (m_software_url.empty())
        return;
    const std::wstring version = FetchSmallFile(m_software_url + kVersionFile);
    // Anything but a version is no answer: no prompt, and no name is built from it.
    if (!IsSoftwareVersionText(version))
        return;
    {
        const std::lock_guard lock(m_version_lock);
        m_latest_software = version;
    }
    PostCheckResult(kSoftwareKind, CompareVersions(m_software_version, version) >= 1, alwaysReport);
}

void DeviceMainDlg::CheckFirmwareVersion(bool alwaysReport) {
    {
        const std::lock_guard lock(m_version_lock);
        m_latest_firmware.clear();
    }
    if (m_firmware_url.empty())
        return;
    const std::wstring version = FetchSmallFile(m_firmware_url + kVersionFile);
    if (!IsFirmwareVersionText(version))
        return;
    {
        const std::lock_guard lock(m_version_lock);
        m_latest_firmware = version;
    }
    int displayVersion = -1;
    DisplayLink::Instance().QueryFirmwareVersion(displayVersion);
    PostCheckResult(kFirmwareKind, IsNewerFirmware(displayVersion, version), alwaysReport);
}

LRESULT DeviceMainDlg::OnUpdateCheckResult(int kind, int flag) {
    if (kind != kSoftwareKind && kind != kFirmwareKind)
        return 0;
    // One question at a time: a result that comes while a box is open is dropped.
    if (m_prompt_open)
        return 0;
    const UpdateKind what = KindOf(kind);
    std::wstring version;
    {
        const std::lock_guard lock(m_version_lock);
        version = kind == kSoftwareKind ? m_latest_software : m_latest_firmware;
    }
    m_prompt_open = true;
    const std::wstring prompt = L"Detected the latest version:v" + version + L", update now?";
    const int answer = flag == 0 ? ShowMessageBox(what.latestText, what.title, 0)
                                 : ShowMessageBox(prompt.c_str(), what.title, 4);
    m_prompt_open = false;
    if (flag == 0 || answer != 1 || version.empty())
        return 0;
    {
        const std::lock_guard lock(m_version_lock);
        (kind == kSoftwareKind ? m_accepted_software : m_accepted_firmware) = version;
    }
    // The download's progress shows in the window.
    ShowInCorner();
    QueueTask(what.downloadTask);
    return 0;
}

void DeviceMainDlg::DownloadAndRunUpdate(int kind) {
    const UpdateKind what = KindOf(kind);
    std::wstring version;
    {
        const std::lock_guard lock(m_version_lock);
        version = kind == kSoftwareKind ? m_accepted_software : m_accepted_firmware;
    }
    const std::wstring& folderUrl = kind == kSoftwareKind ? m_software_url : m_firmware_url;
    if (version.empty() || folderUrl.empty())
        return;
    const std::wstring archiveName = what.namePrefix + version + L".zip";
    const std::wstring programName = what.namePrefix + version + L".exe";
    // The folder address ends in "/": the server expects three slashes before the name.
    const std::wstring archiveUrl = folderUrl + L"//" + archiveName;

    // Only what this run downloads, checks and unpacks is started.
    const std::wstring working = GetUpdateFolder() + kWorkingFolder;
    if (!MakeDirs(working.c_str()) || !EmptyFolder(working.c_str()))
        return;
    const std::wstring archive = working + archiveName;
    if (m_download_client.DownloadFile(archiveUrl.c_str(), archive.c_str(), GetSafeHwnd()) !=
        DownloadClient::kSuccess)
        return;

    // A server that publishes a hash beside the archive is held to it.
    if (const auto published = ParseSha256Line(FetchSmallFile(archiveUrl + kHashSuffix));
        published && FileSha256(archive) != published) {
        DeleteFileW(archive.c_str());
        return;
    }

    std::vector<std::wstring> extracted;
    if (UnzipAll(archive.c_str(), working.c_str(), extracted))
        DeleteFileW(archive.c_str());
    if (std::none_of(extracted.begin(), extracted.end(),
                     [&](const std::wstring& name) { return SameNameNoCase(name, programName); }))
        return;

    const ComApartment apartment;
    const HINSTANCE started =
        ShellExecuteW(nullptr, L"open", (working + programName).c_str(), nullptr, nullptr, SW_SHOW);
    if (reinterpret_cast<INT_PTR>(started) <= 32)
        return;
    // The installer replaces this program: it ends the way the Exit command ends it.
    ::PostMessageW(GetSafeHwnd(), WM_COMMAND, kExitCommand, 0);
}
