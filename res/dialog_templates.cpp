// The dialog templates, control by control in tab order; positions in dialog units.
#include "res/dialog_templates.h"

#include <iterator>

#include "platform/win32/messages.h"
#include "res/resource_ids.h"

namespace {

// Marks controls without an identifier of their own, such as the group boxes. Many rows share it,
// so it cannot be used to find a single control; give a row its own identifier before addressing
// it from code.
constexpr int kNoId = -1;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// BS_PUSHBUTTON is 0 and adds no bit; the value is 0x50010000.
constexpr DWORD kButton = kChild | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kDefaultButton = kChild | WS_TABSTOP | BS_DEFPUSHBUTTON;
constexpr DWORD kRadio = kChild | WS_TABSTOP | BS_AUTORADIOBUTTON;
// WS_GROUP opens a group that runs in tab order up to the next control with WS_GROUP. Choosing one
// automatic radio button clears the others of its group, so the first of each set uses this style
// and the rest use kRadio.
constexpr DWORD kFirstRadio = kRadio | WS_GROUP;
// Without WS_TABSTOP the frame is passed over by the Tab key. BS_GROUPBOX is a type number in the
// low four bits, while BS_CENTER and BS_FLAT are flags above them.
constexpr DWORD kGroupBox = kChild | BS_GROUPBOX | BS_CENTER | BS_FLAT;
constexpr DWORD kLabel = kChild | SS_LEFT;
constexpr DWORD kCentredLabel = kChild | SS_CENTER;
constexpr DWORD kEdit = kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
// CBS_SORT makes CB_ADDSTRING place an entry by its text, so a list index need not match the order
// of adding. In the Windows API the height of such a box includes its opened list: the audio
// device box at y 62 with height 69 reaches 131, over the controls below it.
constexpr DWORD kCombo = kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL | CBS_SORT;
// DS_SETFONT says that the template names its own font; WS_CAPTION already includes the border.
constexpr DWORD kPopup = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;

using K = ControlKind;

// A row gives the identifier, kind, text, style, extended style, x, y, width, height and an icon
// resource, which is 0 except for the icon. The order of the rows is the tab order.
constexpr DialogControlTemplate kAboutControls[] = {
    {kNoId, K::Icon, nullptr, kChild | SS_ICON, 0, 18, 16, 21, 20, IDR_MAINFRAME},
    {kNoId, K::Label, "  ", kCentredLabel | SS_NOPREFIX, 0, 69, 15, 76, 10, 0},
    {IDC_ABOUT_LINE, K::Label, "", kCentredLabel, 0, 34, 59, 156, 0, 0},
    {IDOK, K::PushButton, "OK", kDefaultButton | WS_GROUP, 0, 175, 7, 50, 14, 0},
    {kNoId, K::Label, "Version: 1.00", kCentredLabel, 0, 79, 27, 58, 11, 0},
    {kNoId, K::Label, "", kCentredLabel, 0, 69, 40, 84, 10, 0},
};

// The order of the rows also bounds the radio groups: WS_GROUP on the "Video Position" box ends
// the size buttons, and on IDC_VIDEO_PANEL it ends the position buttons. Without them, buttons of
// one set could clear those of another. IDC_TIME ends at 332 + 8 = 340, just inside the dialog
// height of 342, so a row added below it needs a taller dialog.
constexpr DialogControlTemplate kCaptureControls[] = {
    {IDC_SHOW_TIME, K::PushButton, "Show time", kButton, 0, 7, 13, 50, 14, 0},
    {IDC_TIMER_SHOT, K::PushButton, "Timer shot", kButton, 0, 78, 13, 50, 14, 0},
    {IDC_SNAP_SHOT, K::PushButton, "Snap shot", kButton, 0, 149, 13, 50, 14, 0},
    {IDC_PROPERTY, K::PushButton, "Property", kButton, 0, 220, 13, 50, 14, 0},
    {IDC_IMAGE_SETTINGS, K::PushButton, "Settings", kButton, 0, 291, 13, 50, 14, 0},
    {IDC_ABOUT, K::PushButton, "About", kButton, 0, 361, 13, 50, 14, 0},
    {IDC_AUDIO_SETTINGS, K::PushButton, "Settings", kButton, 0, 129, 62, 63, 14, 0},
    {IDC_AUDIO, K::PushButton, "Enable audio", kButton, 0, 129, 90, 63, 14, 0},
    {IDC_RECORD_SETTINGS, K::PushButton, "Settings", kButton, 0, 331, 62, 63, 14, 0},
    {IDC_RECORD, K::PushButton, "Run recorder", kButton, 0, 331, 90, 63, 14, 0},
    {IDC_EXIT, K::PushButton, "Exit", kButton, 0, 19, 308, 60, 14, 0},
    {kNoId, K::GroupBox, "Audio Recorder", kGroupBox, 0, 17, 40, 181, 69, 0},
    {kNoId, K::Label, "Audio device:", kLabel, 0, 25, 47, 98, 11, 0},
    {IDC_AUDIO_DEVICE, K::ComboBox, nullptr, kCombo, 0, 25, 62, 98, 69, 0},
    {kNoId, K::Label, "Audio compressor:", kLabel, 0, 25, 77, 99, 12, 0},
    {IDC_AUDIO_COMPRESSOR, K::ComboBox, nullptr, kCombo, 0, 25, 90, 98, 80, 0},
    {kNoId, K::GroupBox, "Video Recorder", kGroupBox, 0, 222, 40, 181, 69, 0},
    {kNoId, K::Label, "Output file path:", kLabel, 0, 229, 49, 88, 11, 0},
    {IDC_OUTPUT_PATH, K::Edit, "", kEdit, 0, 228, 62, 98, 12, 0},
    {kNoId, K::Label, "Video compressor:", kLabel, 0, 229, 77, 89, 10, 0},
    {IDC_VIDEO_COMPRESSOR, K::ComboBox, nullptr, kCombo, 0, 229, 90, 98, 92, 0},
    {kNoId, K::GroupBox, "Video Size", kGroupBox, 0, 17, 118, 66, 113, 0},
    {IDC_SIZE_DEFAULT, K::RadioButton, "default", kFirstRadio, 0, 28, 128, 48, 17, 0},
    {IDC_SIZE_480KP, K::RadioButton, "480KP", kRadio, 0, 28, 145, 53, 12, 0},
    {IDC_SIZE_1_3MP, K::RadioButton, "1.3MP", kRadio, 0, 28, 160, 47, 13, 0},
    {IDC_SIZE_2_0MP, K::RadioButton, "2.0MP", kRadio, 0, 28, 177, 49, 14, 0},
    {IDC_SIZE_3_5MP, K::RadioButton, "3.5MP", kRadio, 0, 28, 194, 52, 13, 0},
    {IDC_SIZE_5_0MP, K::RadioButton, "5.0MP", kRadio, 0, 28, 210, 52, 12, 0},
    {kNoId, K::GroupBox, "Video Position", kGroupBox | WS_GROUP, 0, 17, 244, 66, 50, 0},
    {IDC_POSITION_DEFAULT, K::RadioButton, "default", kFirstRadio, 0, 29, 258, 45, 8, 0},
    {IDC_POSITION_OUTSIDE, K::RadioButton, "outside", kRadio, 0, 29, 276, 40, 8, 0},
    {IDC_VIDEO_PANEL, K::Static, nullptr, kChild | WS_GROUP, WS_EX_STATICEDGE | WS_EX_CLIENTEDGE, 95, 121, 313, 207, 0},
    {IDC_TIME, K::Label, "TIME", kLabel, 0, 17, 332, 310, 8, 0},
};

// The path field and Browse start disabled and must be enabled by code before they can be used.
// WS_GROUP on the path field closes the pair of radio buttons.
constexpr DialogControlTemplate kImageSettingsControls[] = {
    {IDC_SETTINGS_OK, K::PushButton, "OK", kButton, 0, 136, 85, 42, 12, 0},
    {IDC_IMAGE_BROWSE, K::PushButton, "Browse", kButton | WS_DISABLED, 0, 142, 52, 28, 12, 0},
    {kNoId, K::GroupBox, "Save Image File", kGroupBox, 0, 6, 6, 172, 73, 0},
    {IDC_SAME_PATH, K::RadioButton, "Save to same path", kFirstRadio, 0, 16, 20, 90, 16, 0},
    {IDC_SPECIFIED_PATH, K::RadioButton, "Save to specified path", kRadio, 0, 16, 34, 90, 16, 0},
    {IDC_IMAGE_PATH, K::Edit, "", kEdit | WS_DISABLED | WS_GROUP, 0, 25, 52, 110, 12, 0},
};

// None, Audio, Video must stay in this order, without WS_GROUP on the last two: CAudioSettingsDlg
// takes their positions 0, 1 and 2 as its radio index.
constexpr DialogControlTemplate kAudioSettingsControls[] = {
    {kNoId, K::GroupBox, "Master Stream", kGroupBox, 0, 6, 6, 164, 61, 0},
    {IDC_SETTINGS_OK, K::PushButton, "OK", kButton, 0, 124, 73, 46, 11, 0},
    {IDC_MASTER_NONE, K::RadioButton, "None", kFirstRadio, 0, 65, 20, 38, 9, 0},
    {IDC_MASTER_AUDIO, K::RadioButton, "Audio", kRadio, 0, 65, 36, 38, 9, 0},
    {IDC_MASTER_VIDEO, K::RadioButton, "Video", kRadio, 0, 65, 52, 38, 9, 0},
};

// The two edit fields start empty and are filled by the data exchange of CVideoSettingsDlg. OK has
// the standard IDOK here, unlike the other two settings dialogs.
constexpr DialogControlTemplate kVideoSettingsControls[] = {
    {IDOK, K::PushButton, "OK", kDefaultButton, 0, 130, 85, 50, 14, 0},
    {kNoId, K::GroupBox, "Save AVI file ", kGroupBox, 0, 5, 6, 174, 76, 0},
    {kNoId, K::Label, "Settings AVI file counter :", kLabel, 0, 18, 22, 87, 12, 0},
    {kNoId, K::Label, "Save to specified path :", kLabel, 0, 18, 40, 89, 12, 0},
    {IDC_COUNTER, K::Edit, "", kEdit, 0, 119, 20, 45, 12, 0},
    {IDC_AVI_PATH, K::Edit, "", kEdit, 0, 18, 55, 96, 11, 0},
    {IDC_AVI_BROWSE, K::PushButton, "Browse", kButton, 0, 119, 54, 46, 12, 0},
};

// Taking the table by reference lets the compiler deduce N, so the stored count follows the rows:
// the audio settings give 5. The result keeps a pointer to the table, which therefore has to live
// as long as the template.
template <std::size_t N>
constexpr DialogTemplate Template(UINT id, LPCSTR caption, DWORD style, short cx, short cy, LPCSTR font, int points,
                                  const DialogControlTemplate (&controls)[N])
{
    return DialogTemplate{id, caption, style, cx, cy, font, points, controls, N};
}

constexpr DialogTemplate kAbout = Template(IDD_ABOUTBOX, "About...", kPopup, 232, 81, "宋体", 9, kAboutControls);
constexpr DialogTemplate kCapture = Template(IDD_CAPTURE_DIALOG, "Daridi", kPopup, 423, 342, "宋体", 9, kCaptureControls);
// Written out by hand because it has no controls, and Template needs an array of at least one row.
// It leaves out WS_SYSMENU, so its caption has no system menu or close button.
constexpr DialogTemplate kOutside =
    DialogTemplate{IDD_OUTSIDE_VIDEO, "", WS_POPUP | WS_VISIBLE | WS_CAPTION, 187, 94, "System", 10, nullptr, 0};
constexpr DialogTemplate kImageSettings =
    Template(IDD_IMAGE_SETTINGS, "Settings", kPopup, 184, 101, "System", 10, kImageSettingsControls);
constexpr DialogTemplate kAudioSettings =
    Template(IDD_AUDIO_SETTINGS, "Audio settings", kPopup, 177, 88, "System", 10, kAudioSettingsControls);
constexpr DialogTemplate kVideoSettings =
    Template(IDD_VIDEO_SETTINGS, "Video settings", kPopup, 187, 101, "System", 10, kVideoSettingsControls);

}  // namespace

// A new template must be added here to be reachable through this table. The entries are addresses
// of constants, so the table is ready before any constructor of a global object runs.
const DialogTemplate* const g_dialogTemplates[] = {&kAbout, &kCapture, &kOutside, &kImageSettings, &kAudioSettings,
                                                   &kVideoSettings};
// Follows the table by itself, now 6.
const std::size_t g_dialogTemplateCount = std::size(g_dialogTemplates);
