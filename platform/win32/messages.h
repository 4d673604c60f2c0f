// Window messages, notifications, styles and the other constants the program sends or tests.
#pragma once

#include "platform/win32/types.h"

// Messages
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_ICONERASEBKGND = 0x0027;
constexpr UINT WM_DRAWITEM = 0x002B;
constexpr UINT WM_QUERYDRAGICON = 0x0037;
constexpr UINT WM_INITDIALOG = 0x0110;
// The low word of wParam holds the control or command identifier, the high word one of the
// notification codes below.
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_MOUSEHOVER = 0x02A1;
constexpr UINT WM_MOUSELEAVE = 0x02A3;
// Private messages start here; a new one below this value could collide with a system message.
constexpr UINT WM_USER = 0x0400;

// Notification codes carried in the high word of WM_COMMAND's wParam
constexpr UINT BN_CLICKED = 0;
// Codes have a meaning only together with the kind of control that sent them, as each Windows
// control class numbers its own.
constexpr UINT CBN_SELCHANGE = 1;
constexpr UINT EN_CHANGE = 0x0300;

// Combo box messages and results
constexpr UINT CB_ADDSTRING = 0x0143;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_GETLBTEXT = 0x0148;
constexpr UINT CB_GETLBTEXTLEN = 0x0149;
constexpr UINT CB_INSERTSTRING = 0x014A;
constexpr UINT CB_RESETCONTENT = 0x014B;
constexpr UINT CB_SETCURSEL = 0x014E;
// Negative, so the result of a combo box message has to be compared as a signed value.
// CB_GETCURSEL gives it when nothing is selected.
constexpr int CB_ERR = -1;

// Command identifiers
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// Window styles
constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_CHILD = 0x40000000u;
constexpr DWORD WS_VISIBLE = 0x10000000u;
constexpr DWORD WS_DISABLED = 0x08000000u;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000u;
// Two bits, one of which is WS_BORDER: test (style & WS_CAPTION) == WS_CAPTION, since a mere
// border also gives a nonzero result.
constexpr DWORD WS_CAPTION = 0x00C00000u;
constexpr DWORD WS_BORDER = 0x00800000u;
constexpr DWORD WS_VSCROLL = 0x00200000u;
constexpr DWORD WS_SYSMENU = 0x00080000u;
constexpr DWORD WS_GROUP = 0x00020000u;
constexpr DWORD WS_TABSTOP = 0x00010000u;
// The same bit as WS_GROUP, as WS_MAXIMIZEBOX is the same as WS_TABSTOP: on a child control they
// mean grouping and tabbing, on a top-level window the caption buttons.
constexpr DWORD WS_MINIMIZEBOX = 0x00020000u;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000u;
// Extended styles are a separate word and must not be mixed into the normal style:
// WS_EX_STATICEDGE has the value of WS_GROUP.
constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200u;
constexpr DWORD WS_EX_STATICEDGE = 0x00020000u;
constexpr DWORD DS_MODALFRAME = 0x80u;
constexpr DWORD DS_SETFONT = 0x40u;

// Control styles
constexpr DWORD BS_PUSHBUTTON = 0x0u;
constexpr DWORD BS_DEFPUSHBUTTON = 0x1u;
constexpr DWORD BS_GROUPBOX = 0x7u;
constexpr DWORD BS_AUTORADIOBUTTON = 0x9u;
constexpr DWORD BS_OWNERDRAW = 0xBu;
// The button types are numbers, not flags, so mask before comparing: BS_AUTORADIOBUTTON (9) also
// contains the bit of BS_DEFPUSHBUTTON (1).
constexpr DWORD BS_TYPEMASK = 0xFu;
constexpr DWORD BS_CENTER = 0x300u;
constexpr DWORD BS_FLAT = 0x8000u;
constexpr DWORD SS_LEFT = 0x0u;
constexpr DWORD SS_CENTER = 0x1u;
constexpr DWORD SS_ICON = 0x3u;
// Equal to ES_AUTOHSCROLL, so the low style bits can be read only once the control's class is
// known.
constexpr DWORD SS_NOPREFIX = 0x80u;
constexpr DWORD ES_AUTOHSCROLL = 0x80u;
constexpr DWORD CBS_DROPDOWN = 0x2u;
constexpr DWORD CBS_AUTOHSCROLL = 0x40u;
constexpr DWORD CBS_SORT = 0x100u;

// Owner drawing
constexpr UINT ODT_BUTTON = 4;
constexpr UINT ODA_DRAWENTIRE = 1;
// The ODS values are separate bits that may occur together in itemState.
constexpr UINT ODS_SELECTED = 0x0001;
constexpr UINT ODS_DISABLED = 0x0004;
constexpr UINT ODS_FOCUS = 0x0010;
constexpr UINT ODS_DEFAULT = 0x0020;

// ShowWindow
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;

// Mouse tracking
constexpr DWORD TME_HOVER = 0x1u;
constexpr DWORD TME_LEAVE = 0x2u;

// Icon sizes in WM_SETICON
constexpr BOOL ICON_SMALL_FLAG = FALSE;
constexpr BOOL ICON_BIG_FLAG = TRUE;
