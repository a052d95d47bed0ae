#pragma once

#include <veneer/CString.h>
#include <veneer/MControl.h>
#include <veneer/VeneerApi.h>

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <memory>

namespace Veneer {

struct ImgResInfo;

// What every text-bearing control needs: a title, a font (family, pixel size,
// style), a text colour, alignment, a rendering hint, a cached GDI font and one
// strip image of equal frames from the manager's image cache.
class VENEER_API MControlFont : public MControl {
public:
    // A null title is an empty one.
    MControlFont(MObject* parent, UINT id, CRect rect, const wchar_t* title, int visible,
                 int enabled, int rresponse);
    ~MControlFont() override;

    virtual void SetTextFont(CString name);
    virtual void SetTextColor(Gdiplus::Color color);
    // Both refuse a frame count below 1 and return 0.
    virtual int SetImage(UINT resId, CString type, int count);
    virtual int SetImage(const wchar_t* path, int count);

    void SetTitle(const wchar_t* title);
    CString GetTitle();
    void SetAlignment(UINT align);
    void SetVAlignment(UINT valign);
    void SetAlignment(UINT align, UINT valign);
    void GetAlignment(UINT& align, UINT& valign) const;
    void SetFont(const wchar_t* name, int size, Gdiplus::FontStyle style);
    CString GetTextFont() const;
    void SetFontWidth(int size);
    int GetFontWidth() const;
    void SetFontStyle(Gdiplus::FontStyle style);
    Gdiplus::FontStyle GetFontStyle() const;
    void SetTextRenderingHint(Gdiplus::TextRenderingHint hint);
    // A copy of the manager's family for the name, valid until the next call.
    Gdiplus::FontFamily* GetFontFamily(const wchar_t* name);
    HFONT GetGDIFont();
    void ClearGDIFont();
    void SetImageCount(int count);
    CSize GetImageSize() const;
    CString GetImagePath() const;

protected:
    virtual void SetControlTitle(const wchar_t* title);
    virtual CString GetControlTitle();

    CString m_title;
    CString m_font_name;
    CString m_image_path;
    int m_font_width;
    Gdiplus::ARGB m_text_color;
    std::unique_ptr<Gdiplus::SolidBrush> m_text_brush;
    Gdiplus::FontStyle m_font_style;
    std::unique_ptr<Gdiplus::FontFamily> m_font_family;
    UINT m_align;
    UINT m_valign;
    Gdiplus::TextRenderingHint m_render_hint;
    UniqueFont m_gdi_font;
    Gdiplus::Image* m_image;
    CSize m_image_size;
    int m_image_count;

private:
    // Refers to a cache entry's strip; 0 without one.
    int TakeImage(const ImgResInfo* info, int count);
};

} // namespace Veneer
