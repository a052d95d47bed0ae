#pragma once

#include <veneer/CString.h>
#include <veneer/MWindow.h>
#include <veneer/VeneerApi.h>

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <memory>

namespace Veneer {

// How a background image is drawn: stretched over the window, or as a frame
// whose corner size is the mode's value.
enum enumBackMode : int {
    BACK_MODE_STRETCH = 0,
    BACK_MODE_FRAME = 1,
};

// Whether the bubble hides itself after five seconds (any value but KEEP).
enum AIRBLADDER_TYPE : int {
    AIRBLADDER_TYPE_TIMED = 1,
    AIRBLADDER_TYPE_KEEP = 4,
};

// Placement of the bubble relative to its anchor point.
enum AIRBLADDER_MODE : int {
    AIRBLADDER_MODE_RIGHT = 1,
    AIRBLADDER_MODE_LEFT = 2,
    AIRBLADDER_MODE_BELOW = 3,
    AIRBLADDER_MODE_ABOVE = 4,
    // Right of the anchor, and kept when the bubble loses the focus.
    AIRBLADDER_MODE_RIGHT_STAY = 5,
};

// The tooltip bubble: a borderless layered pop-up with a rounded outline that
// shows a message next to an anchor point and hides itself after five seconds
// or when it loses the focus. Needs GDI+ for its whole life.
class VENEER_API MAirBladder : public MWindow {
public:
    MAirBladder();
    MAirBladder(const MAirBladder&) = delete;
    MAirBladder& operator=(const MAirBladder&) = delete;
    ~MAirBladder() override;

    LRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* message) override;
    BOOL OnInitDialog() override;
    virtual LRESULT OnUserCloseWindow(WPARAM wParam, LPARAM lParam);
    virtual void CloseWindow();
    virtual LRESULT OnCreate(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnSize(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnMouseMove(WPARAM wParam, int x, int y);
    virtual LRESULT OnMouseLeave(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnMouseHover(WPARAM wParam, int x, int y);
    virtual LRESULT OnMouseWheel(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnLButtonDown(WPARAM wParam, int x, int y);
    virtual LRESULT OnLButtonUp(WPARAM wParam, int x, int y);
    virtual LRESULT OnLButtonDblClk(WPARAM wParam, int x, int y);
    virtual LRESULT OnRButtonDown(WPARAM wParam, int x, int y);
    virtual LRESULT OnRButtonUp(WPARAM wParam, int x, int y);
    virtual LRESULT OnRButtonDblClk(WPARAM wParam, int x, int y);
    virtual LRESULT OnKeyDown(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnNcHitTest(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnGetMinMaxInfo(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnNcCalcSize(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnNcActivate(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnSetFocus(MWindow* previous);
    virtual LRESULT OnKillFocus(MWindow* next);
    virtual LRESULT OnWindowPosChanging(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnWindowPosChanged(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnPaint();
    virtual LRESULT OnTimer(UINT_PTR id);
    virtual LRESULT OnNcPaint(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnClose(WPARAM wParam, LPARAM lParam);
    virtual LRESULT PostNcDestroy();
    virtual LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);

    // Each returns 1 when the image was loaded: by name from the skin folder, or
    // by resource id and type from the application's module.
    int LoadBKImage(const CString& fileName);
    int LoadBKImage(unsigned id, const CString& type);
    int LoadArrowLImage(const CString& fileName);
    int LoadArrowLImage(unsigned id, const CString& type);
    int LoadArrowRImage(const CString& fileName);
    int LoadArrowRImage(unsigned id, const CString& type);
    int LoadArrowTImage(const CString& fileName);
    int LoadArrowTImage(unsigned id, const CString& type);
    void SetBackMode(enumBackMode mode, int value);
    // An identical second call changes nothing (the running timer goes on); a
    // null text counts as empty.
    int SetAirBladderMsg(const wchar_t* text, POINT anchor, AIRBLADDER_TYPE type,
                         AIRBLADDER_MODE mode);
    // Frees every GDI+ object; the painter calls it before GDI+ shuts down.
    void ReleaseImages();

    // Window timer that hides a timed bubble.
    static constexpr UINT_PTR kHideTimer = 10;
    static constexpr UINT kHideDelay = 5000;

protected:
    void SetupRegion(int radius);
    void AutoFit();
    void LoadTempFont();

private:
    CString m_text;
    int m_x;
    int m_y;
    AIRBLADDER_TYPE m_type;
    AIRBLADDER_MODE m_mode;
    // The family lives in the collection, so the collection is kept beside it.
    std::unique_ptr<Gdiplus::PrivateFontCollection> m_font_collection;
    std::unique_ptr<Gdiplus::FontFamily> m_font_family;
    std::unique_ptr<Gdiplus::StringFormat> m_string_format;
    Gdiplus::Status m_last_status;
    std::unique_ptr<Gdiplus::Image> m_bk_image;
    int m_bk_width;
    int m_bk_height;
    std::unique_ptr<Gdiplus::Image> m_arrow_l_image;
    int m_arrow_l_width;
    int m_arrow_l_height;
    std::unique_ptr<Gdiplus::Image> m_arrow_r_image;
    int m_arrow_r_width;
    int m_arrow_r_height;
    std::unique_ptr<Gdiplus::Image> m_arrow_t_image;
    int m_arrow_t_width;
    int m_arrow_t_height;
    enumBackMode m_back_mode;
    int m_back_value;
    int m_line_count;
};

} // namespace Veneer
