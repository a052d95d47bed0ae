/*
 * Gives a control a title, font settings, a text colour with its GDI+ brush, an alignment pair and
 * a frame strip of an image. The font setters drop the cached HFONT only when size or style really
 * changes, and GetGDIFont rebuilds it on the next call. The image setters register the picture
 * with the manager, and TakeImage copies that record's frame size and repaints. The alignment and
 * title setters repaint through UpdateControl; the font and colour setters do not.
 */
#include <veneer/MControlFont.h>

#include <veneer/Manager.h>
#include <veneer/PaintManager.h>

#include <algorithm>
#include <cwchar>
#include <new>

namespace Veneer {

namespace {

// No brush when GDI+ cannot allocate one. Its own operator new may answer null
// without throwing, so the memory is taken and checked here; the brush's
// operator delete gives it back.
std::unique_ptr<Gdiplus::SolidBrush> MakeBrush(Gdiplus::ARGB color) {
    void* memory = Gdiplus::DllExports::GdipAlloc(sizeof(Gdiplus::SolidBrush));
    if (!memory)
        return nullptr;
    std::unique_ptr<Gdiplus::SolidBrush> brush(::new (memory)
                                                   Gdiplus::SolidBrush(Gdiplus::Color(color)));
    // A brush whose construction failed is discarded, so callers get null rather than a brush in
    // an error state.
    if (brush->GetLastStatus() != Gdiplus::Ok)
        brush.reset();
    return brush;
}

// Null text becomes an empty string, so it is never handed to CString.
CString TextOrEmpty(const wchar_t* text) {
    return text ? CString(text) : CString();
}

} // namespace

// m_text_brush is built from m_text_color, so that member must be declared before the brush for
// the colour to be set first. A valign of 4 is what MPicture and GetOriginPoint treat as centred.
MControlFont::MControlFont(MObject* parent, UINT id, CRect rect, const wchar_t* title, int visible,
                           int enabled, int rresponse)
    : MControl(parent, id, rect, visible, enabled, rresponse), m_title(TextOrEmpty(title)),
      m_font_name(Manager::GetFontName()), m_font_width(Manager::GetFontWidth()),
      m_text_color(0xFFFFFFFF), m_text_brush(MakeBrush(m_text_color)),
      m_font_style(Gdiplus::FontStyleRegular), m_align(0), m_valign(4),
      m_render_hint(Gdiplus::TextRenderingHintClearTypeGridFit), m_image(nullptr),
      m_image_count(4) {}

MControlFont::~MControlFont() {
    m_gdi_font.Reset();
    m_text_brush.reset();
}

// Only the name is stored: the cached GDI font is kept and nothing is repainted.
void MControlFont::SetTextFont(CString name) {
    m_font_name = name;
}

// The old brush goes first; if the new allocation fails the control is left with no brush.
void MControlFont::SetTextColor(Gdiplus::Color color) {
    m_text_brush.reset();
    m_text_color = color.GetValue();
    m_text_brush = MakeBrush(m_text_color);
}

// Without a manager or with fewer than one frame nothing is registered and 0 comes back; otherwise
// TakeImage decides the result.
int MControlFont::SetImage(UINT resId, CString type, int count) {
    if (!m_manager || count < 1)
        return 0;
    return TakeImage(m_manager->AddImgResInfo(resId, type, count, 1), count);
}

int MControlFont::SetImage(const wchar_t* path, int count) {
    if (!m_manager || !path || count < 1)
        return 0;
    return TakeImage(m_manager->AddImgResInfo(path, count), count);
}

void MControlFont::SetTitle(const wchar_t* title) {
    ClearGDIFont();
    SetControlTitle(title);
    UpdateControl(1, 0);
}

CString MControlFont::GetTitle() {
    return GetControlTitle();
}

void MControlFont::SetAlignment(UINT align) {
    SetAlignment(align, m_valign);
}

void MControlFont::SetVAlignment(UINT valign) {
    SetAlignment(m_align, valign);
}

// Repaints only when either value changes, so repeating the same pair costs nothing.
void MControlFont::SetAlignment(UINT align, UINT valign) {
    if (align == m_align && valign == m_valign)
        return;
    m_align = align;
    m_valign = valign;
    UpdateControl(1, 0);
}

void MControlFont::GetAlignment(UINT& align, UINT& valign) const {
    align = m_align;
    valign = m_valign;
}

// A null name gives an empty face; size and style pass through their setters, so the cached font
// is dropped only when one of them differs.
void MControlFont::SetFont(const wchar_t* name, int size, Gdiplus::FontStyle style) {
    m_font_name = TextOrEmpty(name);
    SetFontWidth(size);
    SetFontStyle(style);
}

CString MControlFont::GetTextFont() const {
    return m_font_name;
}

void MControlFont::SetFontWidth(int size) {
    // The cached GDI font is made from the size: it must not outlive it.
    if (size != m_font_width)
        ClearGDIFont();
    m_font_width = size;
}

int MControlFont::GetFontWidth() const {
    return m_font_width;
}

void MControlFont::SetFontStyle(Gdiplus::FontStyle style) {
    if (style != m_font_style)
        ClearGDIFont();
    m_font_style = style;
}

Gdiplus::FontStyle MControlFont::GetFontStyle() const {
    return m_font_style;
}

void MControlFont::SetTextRenderingHint(Gdiplus::TextRenderingHint hint) {
    m_render_hint = hint;
}

// The result is owned by the control and stays valid only until the next call, which releases it
// first. Null without a manager, for a name the manager does not know, or when cloning fails.
Gdiplus::FontFamily* MControlFont::GetFontFamily(const wchar_t* name) {
    if (!m_manager)
        return nullptr;
    m_font_family.reset();
    if (const Gdiplus::FontFamily* family = m_manager->FindTempFont(name)) {
        m_font_family.reset(family->Clone());
        if (m_font_family && m_font_family->GetLastStatus() != Gdiplus::Ok)
            m_font_family.reset();
    }
    return m_font_family.get();
}

// The handle is cached and owned by m_gdi_font: callers must not delete it, and it stops being
// valid once a setter clears it. It starts from the stock GUI font's LOGFONT.
HFONT MControlFont::GetGDIFont() {
    if (m_gdi_font)
        return m_gdi_font.Get();
    LOGFONTW font{};
    ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(font), &font);
    // The library-wide family, cut to what the face name holds with its terminator.
    const CString face = Manager::GetFontName();
    // For example, a 40-character face keeps its first 31 characters and a terminator.
    const std::size_t length = std::min<std::size_t>(face.GetLength(), LF_FACESIZE - 1);
    std::wmemcpy(font.lfFaceName, face.c_str(), length);
    font.lfFaceName[length] = L'\0';
    // A negative height asks for a character height: a width of 12 gives -12.
    font.lfHeight = -m_font_width;
    font.lfCharSet = DEFAULT_CHARSET;
    // Bold adds to the stock weight, within the range a weight has.
    if (m_font_style & Gdiplus::FontStyleBold)
        font.lfWeight = std::min<LONG>(font.lfWeight + FW_BOLD, 1000);
    font.lfUnderline = (m_font_style & Gdiplus::FontStyleUnderline) ? TRUE : FALSE;
    font.lfItalic = (m_font_style & Gdiplus::FontStyleItalic) ? TRUE : FALSE;
    m_gdi_font.Reset(::CreateFontIndirectW(&font));
    return m_gdi_font.Get();
}

void MControlFont::ClearGDIFont() {
    m_gdi_font.Reset();
}

void MControlFont::SetImageCount(int count) {
    // A strip has at least one frame; drawing code divides by the count.
    if (count >= 1)
        m_image_count = count;
}

CSize MControlFont::GetImageSize() const {
    return m_image_size;
}

CString MControlFont::GetImagePath() const {
    return m_image_path;
}

void MControlFont::SetControlTitle(const wchar_t* title) {
    m_title = TextOrEmpty(title);
}

CString MControlFont::GetControlTitle() {
    return m_title;
}

// A null record leaves the current image untouched. Otherwise m_image borrows the image held by
// the manager's record rather than owning it.
int MControlFont::TakeImage(const ImgResInfo* info, int count) {
    if (!info)
        return 0;
    m_image_count = count;
    m_image = info->image.get();
    m_image_size = CSize(info->frame_width, info->height);
    UpdateControl(1, 0);
    return 1;
}

} // namespace Veneer
