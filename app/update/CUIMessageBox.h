#pragma once

// The program's own message box: a borderless, layered, topmost window drawn by the UI library
// with a title line, a centred text and one or two buttons.

#include <veneer/CRect.h>
#include <veneer/MDialog.h>

#include <windows.h>

#include <string>

// Opens a box, runs it modally on the calling thread and answers which button closed it: 1 for
// "OK" (mode 0) or "YES" (mode 4), 2 for "NO" (mode 4), 0 for any other way out. Any other mode
// shows no buttons; Escape closes every box with 0. Only one box is open at a time: a call while
// one is open brings that one to the front and answers 0 at once. Null texts are empty.
int ShowMessageBox(const wchar_t* text, const wchar_t* title, int mode);

// Made and run only by ShowMessageBox, one object per box.
class CUIMessageBox : public Veneer::MDialog {
public:
    ~CUIMessageBox() override;

    LRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnInitDialog() override;
    void InitUI(Veneer::CRect client) override;
    void UISize(Veneer::CRect client) override;
    LRESULT OnMessage(UINT id, UINT event, WPARAM value, LPARAM extra) override;
    BOOL OnDestroy() override;

private:
    friend int ShowMessageBox(const wchar_t* text, const wchar_t* title, int mode);

    CUIMessageBox() = default;

    std::wstring m_title;
    std::wstring m_text;
    int m_mode = 0;
};
