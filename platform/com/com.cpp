/*
 * Provides the COM runtime in-process: a per-thread initialisation count, a table from class id to
 * factory function, task memory on malloc, and BSTR and VARIANT handling. RegisterComClass fills
 * the table and CoCreateInstance looks a class up there, so a class must be registered before it
 * is asked for. The table is shared by the threads under one mutex, and object creation does not
 * consult the initialisation count.
 */
#include "platform/com/com.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);

thread_local int t_comInitCount = 0;

struct ClassEntry {
    CLSID clsid;
    ClassFactoryFunction create;
};

// A function-local registry, so registrations made by static initialisers of other
// libraries find it constructed whatever the initialisation order.
struct Registry {
    std::mutex lock;
    std::vector<ClassEntry> classes;
};
Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

}  // namespace

HRESULT CoInitialize(void*)
{
    // A nested call on the same thread gets S_FALSE, which is still a success and needs its own
    // CoUninitialize.
    return t_comInitCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize()
{
    // A surplus call is ignored, so the count stays at zero or above.
    if (t_comInitCount > 0) --t_comInitCount;
}

void RegisterComClass(REFCLSID clsid, ClassFactoryFunction create)
{
    Registry& registry = TheRegistry();
    const std::lock_guard<std::mutex> guard(registry.lock);
    for (ClassEntry& entry : registry.classes) {
        if (entry.clsid == clsid) {
            // Registering a class id again replaces its function, so the table holds one entry per
            // id.
            entry.create = create;
            return;
        }
    }
    registry.classes.push_back({clsid, create});
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, void** ppv)
{
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
    // The function is copied out under the lock and called after it is released: a factory that
    // itself creates or registers a class would otherwise deadlock on the mutex.
    ClassFactoryFunction create = nullptr;
    {
        Registry& registry = TheRegistry();
        const std::lock_guard<std::mutex> guard(registry.lock);
        for (const ClassEntry& entry : registry.classes)
            if (entry.clsid == rclsid) create = entry.create;
    }
    // Every class here is an in-process server.
    if (create == nullptr || (dwClsContext & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
    const HRESULT hr = create(riid, ppv);
    if (FAILED(hr)) *ppv = nullptr;
    return hr;
}

void* CoTaskMemAlloc(std::size_t cb)
{
    // malloc(0) may return null, which a caller would take for lack of memory.
    return std::malloc(cb == 0 ? 1 : cb);
}

void CoTaskMemFree(void* pv)
{
    std::free(pv);
}

// A BSTR points at its characters; the 32-bit byte length stands just before them.
BSTR SysAllocString(const WCHAR* text)
{
    if (text == nullptr) return nullptr;
    std::size_t length = 0;
    while (text[length] != 0) ++length;
    const std::size_t bytes = length * sizeof(WCHAR);
    if (bytes > 0xFFFFFFFFu - 8) return nullptr;
    // For "abc" this is 4 + 6 + 2 = 12 bytes: the prefix holding 6, the characters, and the NUL.
    auto* block = static_cast<unsigned char*>(std::malloc(sizeof(std::uint32_t) + bytes + sizeof(WCHAR)));
    if (block == nullptr) return nullptr;
    const auto prefix = static_cast<std::uint32_t>(bytes);
    std::memcpy(block, &prefix, sizeof prefix);
    auto* chars = reinterpret_cast<WCHAR*>(block + sizeof prefix);
    std::memcpy(chars, text, bytes);
    chars[length] = 0;
    return chars;
}

void SysFreeString(BSTR text)
{
    if (text == nullptr) return;
    std::free(reinterpret_cast<unsigned char*>(text) - sizeof(std::uint32_t));
}

UINT SysStringLen(BSTR text)
{
    if (text == nullptr) return 0;
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<unsigned char*>(text) - sizeof bytes, sizeof bytes);
    return static_cast<UINT>(bytes / sizeof(WCHAR));
}

void VariantInit(VARIANT* v)
{
    if (v == nullptr) return;
    std::memset(v, 0, sizeof *v);
    v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v)
{
    if (v == nullptr) return E_INVALIDARG;
    // Only a BSTR is freed; the reset to VT_EMPTY below makes a second clear free nothing.
    if (v->vt == VT_BSTR) SysFreeString(v->bstrVal);
    VariantInit(v);
    return S_OK;
}
