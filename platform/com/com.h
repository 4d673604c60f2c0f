// COM as the program uses it: IUnknown, HRESULT, GUIDs, object creation over a
// class registry, task memory, BSTR and VARIANT, and text conversion.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32/types.h"

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using LONGLONG = std::int64_t;
using WCHAR = char16_t;  // UTF-16, as on Windows
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPOLESTR = WCHAR*;
using LPCOLESTR = const WCHAR*;
using BSTR = WCHAR*;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
// The cast turns the set top bit into a negative number, here -2147467263, which is what FAILED
// tests for.
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
// A file could not be written: the disk is full, or another write failed.
constexpr HRESULT STG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070u);
constexpr HRESULT STG_E_WRITEFAULT = static_cast<HRESULT>(0x8003001Du);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
// S_FALSE is 1 and so counts as success; code that must tell it from S_OK has to compare.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
inline bool operator==(const GUID& a, const GUID& b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const GUID&;
using REFCLSID = const GUID&;

struct IUnknown {
    // By COM's rules a successful call hands out a reference, which the caller gives back with
    // Release.
    virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    // Protected and not virtual, so an object cannot be deleted through an IUnknown pointer; its
    // life ends through Release.
    ~IUnknown() = default;
};
extern const IID IID_IUnknown;

// CoCreateInstance needs this bit in dwClsContext, else it answers REGDB_E_CLASSNOTREG even for a
// registered class.
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
HRESULT CoInitialize(void* pvReserved);
void CoUninitialize();
// Aggregation is refused, so pUnkOuter must be null. Whenever ppv itself is not null, *ppv is null
// after a failure.
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, void** ppv);
void* CoTaskMemAlloc(std::size_t cb);
void CoTaskMemFree(void* pv);

// Returns null for null text and also when memory runs out. Free the result with SysFreeString,
// not CoTaskMemFree, as the pointer lies four bytes inside its block.
BSTR SysAllocString(const WCHAR* text);
void SysFreeString(BSTR text);
// Counts WCHARs without the closing NUL, from the stored length; a plain WCHAR pointer has no such
// prefix and must not be passed.
UINT SysStringLen(BSTR text);

using VARTYPE = std::uint16_t;
constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_I4 = 3;
constexpr VARTYPE VT_BSTR = 8;
// vt says which union member is live, so set the two together: VariantClear frees bstrVal on the
// strength of vt alone.
struct VARIANT {
    VARTYPE vt;
    union {
        LONG lVal;
        BSTR bstrVal;
    };
};
// Overwrites without freeing, so it suits a fresh VARIANT; one that may hold a BSTR needs
// VariantClear.
void VariantInit(VARIANT* v);
HRESULT VariantClear(VARIANT* v);

// The ANSI code page is UTF-8 on this platform.
constexpr UINT CP_ACP = 0;
// Returns the bytes written, or 0 on failure. A multiSize of 0 only asks for the size, and a
// wideLength of -1 means text up to and including its NUL: "é" then needs 3 bytes.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength, LPSTR multi, int multiSize,
                        LPCSTR defaultChar, BOOL* usedDefaultChar);
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multi, int multiLength, LPWSTR wide, int wideSize);

// The platform's class registry behind CoCreateInstance.
using ClassFactoryFunction = HRESULT (*)(REFIID riid, void** ppv);
void RegisterComClass(REFCLSID clsid, ClassFactoryFunction create);
