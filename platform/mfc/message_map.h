// Message maps: tables from messages and control notifications to handlers.
#pragma once

#include "platform/win32/messages.h"
#include "platform/win32/window_types.h"

// Builds a static table for a window class that pairs message numbers with lambdas calling the
// class's handlers. DECLARE_MESSAGE_MAP goes in the class; BEGIN_MESSAGE_MAP, the ON_ entries and
// END_MESSAGE_MAP, in that order, define the functions that return the table. A table leads to its
// base class's through a function pointer, so a dispatcher can walk from the most derived class to
// the root. The lambdas unpack wParam and lParam into the handler's typed arguments and turn its
// result into an LRESULT.
class CWnd;

using AFX_PMSG = LRESULT (*)(CWnd* target, WPARAM wParam, LPARAM lParam);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    UINT nCode;  // notification code, for WM_COMMAND
    UINT nID;    // control id, for WM_COMMAND
    AFX_PMSG pfn;
};

struct AFX_MSGMAP {
    // The address of a function, so a map can name its base before the base's table has been set
    // up. Null in the root class's map.
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

#define afx_msg

// Leaves the access at protected, so members declared after it need their own access specifier.
#define DECLARE_MESSAGE_MAP()                            \
protected:                                               \
    static const AFX_MSGMAP* GetThisMessageMap();        \
    const AFX_MSGMAP* GetMessageMap() const override;

// Opens a function that END_MESSAGE_MAP closes. The entries in between rely on the local name
// ThisClass for their casts.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                 \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                            \
    {                                                                          \
        using ThisClass [[maybe_unused]] = theClass;                           \
        using TheBaseClass = baseClass;                                        \
        static const AFX_MSGMAP_ENTRY entries[] = {

// The null pfn marks the end of the entries; without it a walk would run past the array.
#define END_MESSAGE_MAP()                                                         \
            {0, 0, 0, nullptr}};                                                  \
        static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, entries}; \
        return &messageMap;                                                       \
    }

// The lambda captures nothing, so it converts to a plain AFX_PMSG. Its cast is unchecked and
// relies on w being the object whose own map chain led to this entry.
#define AFX_NOTIFY_ENTRY(code, id, memberFxn)                                         \
    {WM_COMMAND, code, static_cast<UINT>(id), [](CWnd* w, WPARAM, LPARAM) -> LRESULT { \
         static_cast<ThisClass*>(w)->memberFxn();                                     \
         return 0;                                                                    \
     }},

// Uses the same code as ON_BN_CLICKED, so for one id in one table the entry listed first wins.
#define ON_COMMAND(id, memberFxn) AFX_NOTIFY_ENTRY(BN_CLICKED, id, memberFxn)
#define ON_BN_CLICKED(id, memberFxn) AFX_NOTIFY_ENTRY(BN_CLICKED, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) AFX_NOTIFY_ENTRY(CBN_SELCHANGE, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) AFX_NOTIFY_ENTRY(EN_CHANGE, id, memberFxn)

// The call becomes the lambda's whole body and has to return an LRESULT itself. Commas in it must
// stay inside parentheses, or the preprocessor takes them for further arguments.
#define AFX_MESSAGE_ENTRY(message, call) \
    {message, 0, 0, [](CWnd* w, [[maybe_unused]] WPARAM wParam, [[maybe_unused]] LPARAM lParam) -> LRESULT { call }},

#define ON_WM_PAINT() AFX_MESSAGE_ENTRY(WM_PAINT, static_cast<ThisClass*>(w)->OnPaint(); return 0;)
#define ON_WM_DESTROY() AFX_MESSAGE_ENTRY(WM_DESTROY, static_cast<ThisClass*>(w)->OnDestroy(); return 0;)
#define ON_WM_TIMER() \
    AFX_MESSAGE_ENTRY(WM_TIMER, static_cast<ThisClass*>(w)->OnTimer(static_cast<UINT_PTR>(wParam)); return 0;)
#define ON_WM_SYSCOMMAND()                                                                   \
    AFX_MESSAGE_ENTRY(WM_SYSCOMMAND,                                                         \
                      static_cast<ThisClass*>(w)->OnSysCommand(static_cast<UINT>(wParam), lParam); return 0;)
#define ON_WM_QUERYDRAGICON() \
    AFX_MESSAGE_ENTRY(WM_QUERYDRAGICON, return reinterpret_cast<LRESULT>(static_cast<ThisClass*>(w)->OnQueryDragIcon());)
#define ON_WM_ERASEBKGND()                                                                          \
    AFX_MESSAGE_ENTRY(WM_ERASEBKGND,                                                                \
                      return static_cast<ThisClass*>(w)->OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(wParam)));)
// Each half of lParam is a signed 16-bit coordinate: 0xFFFE has to become -2, not 65534, for a
// point left of or above the client area.
#define AFX_MOUSE_ENTRY(message, memberFxn)                                                      \
    AFX_MESSAGE_ENTRY(message, static_cast<ThisClass*>(w)->memberFxn(                            \
                                   static_cast<UINT>(wParam), CPoint(static_cast<SHORT>(LOWORD(lParam)), \
                                                                     static_cast<SHORT>(HIWORD(lParam)))); \
                      return 0;)
#define ON_WM_MOUSEMOVE() AFX_MOUSE_ENTRY(WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_LBUTTONDOWN() AFX_MOUSE_ENTRY(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() AFX_MOUSE_ENTRY(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_RBUTTONDOWN() AFX_MOUSE_ENTRY(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() AFX_MOUSE_ENTRY(WM_RBUTTONUP, OnRButtonUp)
#define ON_MESSAGE(message, memberFxn) \
    AFX_MESSAGE_ENTRY(message, return static_cast<ThisClass*>(w)->memberFxn(wParam, lParam);)
