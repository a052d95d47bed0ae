#pragma once

#include <veneer/CString.h>
#include <veneer/Handles.h>
#include <veneer/VeneerApi.h>

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cstdint>
#include <map>
#include <memory>

namespace Veneer {

class PaintManager;

// The soft drop shadow of a dialog: a layered, click-through pop-up owned by
// the dialog, kept under it by subclassing the dialog's window procedure. Its
// alpha is computed from the dialog's window region or drawn from a nine-grid
// image. UI thread only. Not copyable: the dialog's procedure finds it by address.
class VENEER_API MShadow {
public:
    MShadow();
    MShadow(const MShadow&) = delete;
    MShadow& operator=(const MShadow&) = delete;
    // Gives the dialog its own procedure back (if it is still ours), forgets the
    // map entry and destroys the shadow window, so a dialog that outlives this
    // object never calls into freed memory.
    virtual ~MShadow();

    // Registers the "ShadowWnd" class; 0 when it already was and force is false.
    static int Initialize(HINSTANCE instance, bool force);
    // Creates the shadow window for the painter's window; nothing while the show
    // flag is 0, nothing again once created.
    void Create(PaintManager* painter);
    void ShowShadow(int show);
    int IsShowShadow() const;
    void DisableShadow(int disable);
    int IsDisableShadow() const;
    // Range-checked settings: 0 rejects and keeps the old value, 1 stores and redraws.
    int SetSize(int size);
    int SetSharpness(unsigned sharpness);
    int SetDarkness(unsigned darkness);
    int SetPosition(int x, int y);
    // 0x00RRGGBB.
    int SetColor(unsigned long color);
    int SetImage(const wchar_t* fileName);
    int SetImage(unsigned resourceId);
    int SetShadowCorner(RECT corners);
    int CopyShadow(MShadow* other);
    void Update(HWND parent);
    // Fills the (pw + 2s) × (ph + 2s) bottom-up BGRA bitmap from the parent's region.
    void MakeShadow(std::uint32_t* pixels, HWND parent, const RECT& parentRect);
    // Each channel × alpha / 255; bits 24..31 are 0.
    static std::uint32_t PreMultiply(unsigned long color, std::uint8_t alpha);
    static LRESULT CALLBACK ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // Frees the GDI+ image; the painter calls it before GDI+ shuts down.
    void ReleaseImages();
    HWND GetShadowHwnd() const;

    static int s_bHasInit;
    static std::map<HWND, MShadow*>& GetShadowMap();

private:
    enum Status : std::uint8_t { kEnabled = 1, kVisible = 2, kParentVisible = 4 };

    void Refresh();
    void MoveToParent(HWND parent);
    POINT ShadowOrigin(const RECT& parentRect) const;
    void ReadStatusFromParent(HWND parent);

    PaintManager* m_manager;
    // The dialog, kept so the destructor can find it after the painter let go.
    HWND m_parent;
    UniqueResource<HWND, ::DestroyWindow> m_hwnd;
    WNDPROC m_parent_proc;
    std::uint8_t m_status;
    int m_image_mode;
    int m_show;
    int m_disabled;
    std::unique_ptr<Gdiplus::Image> m_image;
    int m_image_width;
    int m_image_height;
    std::uint8_t m_darkness;
    std::uint8_t m_sharpness;
    std::int8_t m_size;
    std::int8_t m_x_offset;
    std::int8_t m_y_offset;
    std::uint32_t m_last_parent_size;
    int m_update_pending;
    unsigned long m_color;
    CString m_image_file;
    UINT m_image_res_id;
    RECT m_corners;
};

} // namespace Veneer
