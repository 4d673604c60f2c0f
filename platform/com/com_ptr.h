// CComPtr: one owned reference to a COM interface, given back when the pointer
// goes or when Release is called.
#pragma once

#include "platform/com/com.h"

template <typename T>
class CComPtr {
public:
    CComPtr() = default;
    ~CComPtr() { Release(); }
    CComPtr(const CComPtr&) = delete;
    CComPtr& operator=(const CComPtr&) = delete;

    operator T*() const { return p; }  // NOLINT: implicit as in ATL
    T* operator->() const { return p; }
    // For an out-parameter: a reference still held is given back first.
    T** operator&()
    {
        Release();
        return &p;
    }
    // Takes over a reference the caller holds, giving back one still held.
    void Attach(T* other)
    {
        Release();
        p = other;
    }
    // Gives the reference back and empties the pointer; safe when empty.
    void Release()
    {
        T* held = p;
        p = nullptr;
        if (held != nullptr) held->Release();
    }

    T* p = nullptr;
};
