/*
 * Builds controls by class name for the paint manager. It looks the name up in a fixed table,
 * constructs the control, gives it this manager and records it in the area list or the control
 * list. Both public creators go through CreateControl(kind, …): controls use kind 1 and areas use
 * kind 0. A null or empty name, a name missing from the table, or a name whose entry has no maker
 * all give null. The pointer returned is the same one that was pushed onto the list.
 */
#include <veneer/PaintManager.h>

#include <veneer/CArea.h>
#include <veneer/MButton.h>
#include <veneer/MControl.h>
#include <veneer/MPicture.h>
#include <veneer/MText.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

namespace Veneer {

namespace {

using ControlMaker = std::unique_ptr<MControl> (*)(MObject* parent, unsigned id, CRect rect,
                                                   const wchar_t* text, int visible, int enabled);

// Maps one class name to its maker.
struct FactoryEntry {
    std::wstring_view name;
    // Null for a widget that this build leaves out.
    ControlMaker make;
};

// The text and enabled arguments are ignored: an area is always created enabled.
std::unique_ptr<MControl> MakeArea(MObject* parent, unsigned id, CRect rect, const wchar_t*,
                                   int visible, int) {
    return std::make_unique<CArea>(parent, id, rect, visible, 1);
}

// The enabled argument is not passed on.
std::unique_ptr<MControl> MakeText(MObject* parent, unsigned id, CRect rect, const wchar_t* text,
                                   int visible, int) {
    return std::make_unique<MText>(parent, id, rect, text, visible);
}

std::unique_ptr<MControl> MakePicture(MObject* parent, unsigned id, CRect rect, const wchar_t*,
                                      int visible, int enabled) {
    return std::make_unique<MPicture>(parent, id, rect, visible, enabled);
}

std::unique_ptr<MControl> MakeButton(MObject* parent, unsigned id, CRect rect, const wchar_t* text,
                                     int visible, int enabled) {
    return std::make_unique<MButton>(parent, id, rect, text, visible, enabled);
}

// Compared in this order, exactly and case-sensitively; the first equal name decides.
constexpr std::array<FactoryEntry, 43> kFactory = {{
    {L"CArea", MakeArea},        {L"MText", MakeText},         {L"MPicture", MakePicture},
    {L"CPhotoFrame", nullptr},   {L"CSliderPicture", nullptr}, {L"CGifPicture", nullptr},
    {L"MProgress", nullptr},     {L"MSlider", nullptr},        {L"MLevelCtrl", nullptr},
    {L"MButton", MakeButton},    {L"CImageButton", nullptr},   {L"CTextButton", nullptr},
    {L"CCheckButton", nullptr},  {L"CRadioButton", nullptr},   {L"CColorButton", nullptr},
    {L"MSpinButton", nullptr},   {L"CSpinButton", nullptr},    {L"CSwitchButton", nullptr},
    {L"CIconButton", nullptr},   {L"CTimerButton", nullptr},   {L"CHelpButton", nullptr},
    {L"MEdit", nullptr},         {L"MRichEdit", nullptr},      {L"MEditEx", nullptr},
    {L"MComboBox", nullptr},     {L"MTabCtrl", nullptr},       {L"MTabLayout", nullptr},
    {L"MListBox", nullptr},      {L"MPalette", nullptr},       {L"CColorPalette", nullptr},
    {L"CColorSelect", nullptr},  {L"CirclePalette", nullptr},  {L"CComboBoxList", nullptr},
    {L"MenuItem", nullptr},      {L"KeyboardCtrl", nullptr},   {L"CDeviceCtrl", nullptr},
    {L"CFanDevCtrl", nullptr},   {L"MButton2", nullptr},       {L"CImageButton2", nullptr},
    {L"CTabCtrl2", nullptr},     {L"CTabCtrlEx", nullptr},     {L"CTabCtrl5", nullptr},
    {L"CHomeFuncCtrl", nullptr},
}};

} // namespace

MControl* PaintManager::CreateControl(unsigned kind, MObject* parent, const wchar_t* className,
                                      unsigned id, CRect rect, const wchar_t* text, int visible,
                                      int enabled) {
    if (!className || !*className)
        return nullptr;
    const std::wstring_view name(className);
    // The search is linear over all 43 entries, comparing only the name field.
    const auto entry = std::ranges::find(kFactory, name, &FactoryEntry::name);
    if (entry == kFactory.end() || !entry->make)
        return nullptr;
    // Owned here until a list takes it, so a throwing attach frees it.
    std::unique_ptr<MControl> control = entry->make(parent, id, rect, text, visible, enabled);
    // SetManager also runs the control's InitControl, so initialisation happens before the control
    // is listed.
    control->SetManager(this);
    // Any kind other than 0 or 1 creates the control and sets its manager, but puts it in neither
    // list.
    if (kind == 0) {
        ScopedLock lock(m_areas_lock);
        m_areas.push_back(control.get());
    } else if (kind == 1) {
        ScopedLock lock(m_controls_lock);
        m_controls.push_back(control.get());
    }
    // Ownership leaves the unique_ptr only after the list push has succeeded.
    return control.release();
}

MControl* PaintManager::CreateControl(MObject* parent, const wchar_t* className, unsigned id,
                                      CRect rect, const wchar_t* text, int visible, int enabled) {
    // Ordinary controls go to m_controls.
    return CreateControl(1, parent, className, id, rect, text, visible, enabled);
}

MControl* PaintManager::CreateArea(MObject* parent, const wchar_t* className, unsigned id,
                                   CRect rect, const wchar_t* text, int visible, int enabled) {
    // Areas go to m_areas.
    return CreateControl(0, parent, className, id, rect, text, visible, enabled);
}

} // namespace Veneer
