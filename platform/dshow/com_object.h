// Reference counting and interface pointers shared by the layer's COM objects.
#pragma once

#include <atomic>
#include <utility>

#include "platform/com/com.h"

namespace dshow {

// One count for all the interfaces an object implements; the object deletes
// itself when the count reaches zero.
template <class... Interfaces>
class ComObject : public Interfaces... {
public:
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;
    ULONG AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override
    {
        const ULONG left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

protected:
    ComObject() = default;
    virtual ~ComObject() = default;

private:
    std::atomic<ULONG> m_refs{1};
};

// Owns one reference.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    explicit ComPtr(T* adopted) : m_p(adopted) {}
    ComPtr(const ComPtr& other) : m_p(other.m_p)
    {
        if (m_p != nullptr) m_p->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept
    {
        std::swap(m_p, other.m_p);
        return *this;
    }
    ~ComPtr()
    {
        if (m_p != nullptr) m_p->Release();
    }
    static ComPtr Share(T* p)
    {
        if (p != nullptr) p->AddRef();
        return ComPtr(p);
    }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    T* detach() { return std::exchange(m_p, nullptr); }
    T** put()
    {
        *this = ComPtr();
        return &m_p;
    }

private:
    T* m_p = nullptr;
};

// Hands out `object` through a QueryInterface-style out parameter.
template <class I>
HRESULT Hand(I* object, void** ppv)
{
    object->AddRef();
    *ppv = object;
    return S_OK;
}

// DirectShow's own error codes where the calls below answer them.
constexpr HRESULT VFW_E_INVALIDMEDIATYPE = static_cast<HRESULT>(0x80040200u);
constexpr HRESULT VFW_E_ALREADY_CONNECTED = static_cast<HRESULT>(0x80040204u);
constexpr HRESULT VFW_E_INVALID_DIRECTION = static_cast<HRESULT>(0x80040208u);
constexpr HRESULT VFW_E_NOT_FOUND = static_cast<HRESULT>(0x80040216u);
constexpr HRESULT VFW_E_CANNOT_CONNECT = static_cast<HRESULT>(0x80040217u);
constexpr HRESULT VFW_E_NOT_STOPPED = static_cast<HRESULT>(0x80040224u);
constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = static_cast<HRESULT>(0x8004022Au);
constexpr HRESULT VFW_E_NOT_IN_GRAPH = static_cast<HRESULT>(0x8004025Fu);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);

// Layer-internal interface ids: they let the layer find its own objects behind
// the interface pointers the program hands back.
extern const IID IID_LayerFilter;
extern const IID IID_LayerPin;
extern const IID IID_LayerGraph;

extern const GUID GUID_NULL_VALUE;
extern const GUID MEDIASUBTYPE_YUY2;
extern const GUID MEDIASUBTYPE_MJPG;
extern const GUID MEDIASUBTYPE_I420;

}  // namespace dshow
