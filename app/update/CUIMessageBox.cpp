#include "update/CUIMessageBox.h"

#include <veneer/MAirBladder.h>
#include <veneer/MButton.h>
#include <veneer/MText.h>

#include <objidl.h>
#include <gdiplus.h>

#include <atomic>
#include <memory>

using Veneer::CRect;

namespace {

constexpr wchar_t kWindowTitle[] = L"MessageBox";
// WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN.
constexpr DWORD kStyle = 0x96000000;
constexpr DWORD kExStyle = WS_EX_TOOLWINDOW;
constexpr int kWidth = 380;
constexpr int kHeight = 200;
// The default two-colour fill, framed with this corner size.
constexpr int kFrameCorner = 30;

constexpr UINT kTitleId = 31;
constexpr UINT kTextId = 32;
constexpr UINT kOkId = 33;
constexpr UINT kNoId = 34;
constexpr UINT kButtonClicked = 2;
constexpr int kModeOk = 0;
constexpr int kModeYesNo = 4;

// What ShowMessageBox answers: the end codes of DoOK and DoCancel, and 0 for anything else.
constexpr int kOkResult = 1;
constexpr int kNoResult = 2;
constexpr int kClosedOtherwise = 0;

constexpr Gdiplus::ARGB kWhite = 0xFFFFFFFF;
constexpr wchar_t kButtonImage[] = L"img_button.png";
constexpr int kButtonFrames = 4;
constexpr UINT kCentre = 1;
constexpr UINT kVCentre = 4;

// Whether a box is open, and its window once it has one. A second box would run its modal loop
// inside the first one's, and the first could not end before the second did.
std::atomic<bool> g_box_open{false};
std::atomic<HWND> g_open_window{nullptr};

// The claim on the one open box, held while a box runs.
class OpenBoxClaim {
public:
    OpenBoxClaim() : m_held(!g_box_open.exchange(true)) {}
    ~OpenBoxClaim() {
        if (!m_held)
            return;
        g_open_window = nullptr;
        g_box_open = false;
    }
    OpenBoxClaim(const OpenBoxClaim&) = delete;
    OpenBoxClaim& operator=(const OpenBoxClaim&) = delete;

    bool Held() const { return m_held; }

private:
    const bool m_held;
};

} // namespace

int ShowMessageBox(const wchar_t* text, const wchar_t* title, int mode) {
    const OpenBoxClaim claim;
    if (!claim.Held()) {
        // The question still waiting for an answer is the one the user should see.
        if (const HWND open = g_open_window.load(); open && IsWindow(open))
            SetForegroundWindow(open);
        return kClosedOtherwise;
    }
    const std::unique_ptr<CUIMessageBox> box(new CUIMessageBox);
    box->m_title = title ? title : L"";
    box->m_text = text ? text : L"";
    box->SetBackMode(Veneer::BACK_MODE_FRAME, kFrameCorner);
    box->m_mode = mode;
    g_open_window =
        box->Create(nullptr, kWindowTitle, kStyle, kExStyle, CRect(0, 0, kWidth, kHeight));
    box->CenterWindow(nullptr);
    // No window at all reads as the all-ones code, -1 here.
    const int code = static_cast<int>(box->ShowModal(SW_SHOWNORMAL));
    // A loop ended by WM_QUIT leaves the window up; it must not outlive its object.
    box->DestroyWindow();
    return code == kOkResult || code == kNoResult ? code : kClosedOtherwise;
}

CUIMessageBox::~CUIMessageBox() = default;

// Escape is the way out of a box without buttons; it ends every box the same way.
LRESULT CUIMessageBox::OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_KEYDOWN && wParam == VK_ESCAPE) {
        PostCloseRequest(kClosedOtherwise);
        return 0;
    }
    return MDialog::OnWindowMessage(message, wParam, lParam);
}

BOOL CUIMessageBox::OnInitDialog() {
    MDialog::OnInitDialog();
    SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return TRUE;
}

void CUIMessageBox::InitUI(CRect client) {
    SetLayeredWindow(1);
    const int width = client.Width();
    const int height = client.Height();
    const int centre = width / 2;

    if (auto* title = static_cast<Veneer::MText*>(
            CreateArea(L"MText", kTitleId, CRect(20, 15, width - 20, 40), m_title.c_str(), 1, 1))) {
        title->SetAlignment(kCentre);
        title->SetTextColor(Gdiplus::Color(kWhite));
    }
    if (auto* text = static_cast<Veneer::MText*>(
            CreateArea(L"MText", kTextId, CRect(20, height / 2 - 30, width - 20, height / 2 + 30),
                       m_text.c_str(), 1, 1))) {
        text->SetAlignment(kCentre, kVCentre);
        text->EnableMultiLine(1);
        text->EnableVCenter(1);
        text->SetTextColor(Gdiplus::Color(kWhite));
    }

    const auto addButton = [this](UINT id, CRect rect, const wchar_t* label) {
        if (auto* button =
                static_cast<Veneer::MButton*>(CreateControl(L"MButton", id, rect, label, 1, 1))) {
            button->SetImage(kButtonImage, kButtonFrames);
            button->SetTextColor(Gdiplus::Color(kWhite));
        }
    };
    if (m_mode == kModeOk) {
        addButton(kOkId, CRect(60, height - 40, width - 60, height - 10), L"OK");
    } else if (m_mode == kModeYesNo) {
        addButton(kOkId, CRect(centre - 120, height - 40, centre - 20, height - 10), L"YES");
        addButton(kNoId, CRect(centre + 20, height - 40, centre + 120, height - 10), L"NO");
    }
}

// The layout is fixed: the box is never resized.
void CUIMessageBox::UISize(CRect) {}

LRESULT CUIMessageBox::OnMessage(UINT id, UINT event, WPARAM, LPARAM) {
    if (event != kButtonClicked)
        return 0;
    if (id == kOkId) {
        DoOK();
        return 1;
    }
    if (id == kNoId) {
        DoCancel();
        return 1;
    }
    return 0;
}

// Nothing of its own goes with the window: the painter owns the controls.
BOOL CUIMessageBox::OnDestroy() {
    return FALSE;
}
