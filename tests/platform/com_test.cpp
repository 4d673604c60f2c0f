/*
 * Tests the COM layer through the calls a program makes: initialisation per thread, objects made
 * from the class registry, BSTR, VARIANT and task memory, and conversion between UTF-16 and UTF-8.
 * The registry tests register a factory for a counting object, whose static total of live objects
 * shows whether references balance. Both registry tests register the class themselves, so neither
 * relies on the other having run. The conversion tests ask for the needed size first, then convert
 * with an exact buffer and with one a unit short.
 */
#include "platform/com/com.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace {

const CLSID kTestClass = {0x1234abcd, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
// Differs from kTestClass in the last eight bytes alone, so a lookup has to compare the whole
// identifier to miss it.
const CLSID kUnknownClass = {0x1234abcd, 0x1, 0x2, {8, 7, 6, 5, 4, 3, 2, 1}};

// A counted object: the registry test checks the reference counts it hands out.
class Counted final : public IUnknown {
public:
    // Shared by all tests of the process: an object leaked in one of them upsets the counts in the
    // next.
    static std::atomic<int> live;
    Counted() { ++live; }
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown) {
            AddRef();
            *ppv = static_cast<IUnknown*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override
    {
        // Kept in a local because refs is gone once the object has deleted itself.
        const ULONG left = --refs;
        if (left == 0) {
            --live;
            delete this;
        }
        return left;
    }

private:
    // Private, so an object can go only through Release, never by a plain delete or by leaving a
    // scope.
    ~Counted() = default;
    // The creator starts out holding one reference.
    ULONG refs = 1;
};
std::atomic<int> Counted::live{0};

HRESULT CreateCounted(REFIID riid, void** ppv)
{
    auto* object = new Counted();
    const HRESULT hr = object->QueryInterface(riid, ppv);
    // Gives up the creator's reference. After a successful QueryInterface the count goes 1, 2, 1
    // and the caller owns what is left; after a failed one it goes 1, 0 and the object is deleted
    // here.
    object->Release();
    return hr;
}

TEST(Com, InitialisationCountsPerThread)
{
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    // S_FALSE still counts as an initialisation, so this thread owes two CoUninitialize calls
    // before S_OK can come again.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    // Starts as a failure, so the check after the join passes only if the thread stored its own
    // result.
    HRESULT other = E_FAIL;
    std::thread([&] {
        other = CoInitialize(nullptr);
        CoUninitialize();
    }).join();
    EXPECT_EQ(other, S_OK);
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
}

TEST(Com, CreateInstanceFromTheRegistry)
{
    RegisterComClass(kTestClass, CreateCounted);
    void* object = reinterpret_cast<void*>(1);
    ASSERT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), S_OK);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(Counted::live, 1);
    // Zero left means the caller held the sole reference and the registry kept none.
    EXPECT_EQ(static_cast<IUnknown*>(object)->Release(), 0u);
    EXPECT_EQ(Counted::live, 0);
}

TEST(Com, CreateInstanceErrors)
{
    RegisterComClass(kTestClass, CreateCounted);
    const IID otherInterface = {0x99, 0, 0, {0}};
    struct Case {
        const char* what;
        const CLSID* clsid;
        bool outer;
        const IID* iid;
        HRESULT expected;
    } cases[] = {
        {"unknown class", &kUnknownClass, false, &IID_IUnknown, REGDB_E_CLASSNOTREG},
        {"aggregation", &kTestClass, true, &IID_IUnknown, static_cast<HRESULT>(0x80040110u)},
        {"interface the class lacks", &kTestClass, false, &otherInterface, E_NOINTERFACE},
    };
    // Made directly by the factory, to have a real outer object for the aggregation case. It
    // counts in live, so it must be released before the final check.
    IUnknown* outerObject = nullptr;
    ASSERT_EQ(CreateCounted(IID_IUnknown, reinterpret_cast<void**>(&outerObject)), S_OK);
    for (const Case& c : cases) {
        // Starts non-null, to show that a failing call clears the pointer instead of leaving it
        // alone.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(CoCreateInstance(*c.clsid, c.outer ? outerObject : nullptr, CLSCTX_INPROC_SERVER, *c.iid, &object),
                  c.expected)
            << c.what;
        EXPECT_EQ(object, nullptr) << c.what;
    }
    outerObject->Release();
    EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(Counted::live, 0);
}

TEST(Com, BstrIsLengthPrefixed)
{
    BSTR text = SysAllocString(u"Kamera \u00e9");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(SysStringLen(text), 8u);
    std::uint32_t prefix = 0;
    // The length lies in the four bytes before the text: 8 units of 2 bytes give 16.
    std::memcpy(&prefix, reinterpret_cast<const char*>(text) - 4, 4);
    EXPECT_EQ(prefix, 16u);  // bytes, not characters
    EXPECT_EQ(text[8], 0);
    EXPECT_EQ(std::u16string(text), u"Kamera \u00e9");
    SysFreeString(text);
    SysFreeString(nullptr);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    BSTR empty = SysAllocString(u"");
    EXPECT_EQ(SysStringLen(empty), 0u);
    SysFreeString(empty);
}

TEST(Com, VariantClearFreesItsString)
{
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(v.vt, VT_EMPTY);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(u"name");  // LeakSanitizer would report it if not freed
    // The type tag tells VariantClear that there is a string to free, which is why vt is set along
    // with bstrVal.
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
}

TEST(Com, TaskMemory)
{
    void* block = CoTaskMemAlloc(64);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xAB, 64);
    CoTaskMemFree(block);
    CoTaskMemFree(nullptr);
}

std::string Narrow(const std::u16string& wide, int length, int size, int* result = nullptr)
{
    // The filler makes bytes that are counted in the result but were never written show up in a
    // comparison.
    std::string out(static_cast<std::size_t>(std::max(size, 0)), '\x7f');
    const int n = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), length, out.data(), size, nullptr, nullptr);
    if (result != nullptr) *result = n;
    out.resize(static_cast<std::size_t>(std::max(n, 0)));
    return out;
}

TEST(Com, WideToUtf8)
{
    const std::u16string text = u"Gr\u00fc\u00dfe \u6771\u4eac \U0001F3A5";  // 2-, 3- and 4-byte sequences
    // The literal is split before the "e" because a hex escape would otherwise take it in as a
    // further digit.
    const std::string utf8 = "Gr\xc3\xbc\xc3\x9f" "e \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x8e\xa5";
    // -1: NUL-terminated, and the NUL is counted and written.
    const int needed = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    // 19 bytes of text and the NUL make 20.
    EXPECT_EQ(needed, static_cast<int>(utf8.size()) + 1);
    int written = 0;
    EXPECT_EQ(Narrow(text, -1, needed, &written), utf8 + '\0');
    EXPECT_EQ(written, needed);
    // An explicit length converts just that many units, without a NUL.
    EXPECT_EQ(Narrow(text, 2, 10), "Gr");
    // One byte short: fails and says so with 0.
    EXPECT_EQ(Narrow(text, -1, needed - 1, &written), "");
    EXPECT_EQ(written, 0);
}

TEST(Com, InvalidInputIsReplaced)
{
    // A high surrogate followed by a letter and a low one with nothing before it: each becomes a
    // single question mark.
    const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00, 0};
    BOOL usedDefault = FALSE;
    char out[16] = {};
    const int n = WideCharToMultiByte(CP_ACP, 0, lone, -1, out, sizeof out, nullptr, &usedDefault);
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)), std::string("a?b?") + '\0');
    EXPECT_TRUE(usedDefault);

    // Overlong, surrogate, truncated and stray bytes each become U+FFFD.
    struct Case {
        const char* bytes;
        std::u16string wide;
    } cases[] = {
        {"x\xc0\xafy", u"x\uFFFD\uFFFDy"},
        {"\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"ab\xe6\x9d", u"ab\uFFFD"},
        {"\x80z", u"\uFFFDz"},
        {"\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    };
    for (const Case& c : cases) {
        char16_t wide[16] = {};
        const int length = static_cast<int>(std::strlen(c.bytes));
        const int got = MultiByteToWideChar(CP_ACP, 0, c.bytes, length, wide, 16);
        EXPECT_EQ(std::u16string(wide, static_cast<std::size_t>(got)), c.wide) << c.bytes;
    }
}

TEST(Com, Utf8ToWide)
{
    const char* utf8 = "Gr\xc3\xbc\xc3\x9f" "e \xf0\x9f\x8e\xa5";
    const int needed = MultiByteToWideChar(CP_ACP, 0, utf8, -1, nullptr, 0);
    EXPECT_EQ(needed, 9);  // 6 units, a surrogate pair, and the NUL
    std::u16string wide(static_cast<std::size_t>(needed), u'\x7f');
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, utf8, -1, wide.data(), needed), needed);
    EXPECT_EQ(wide, std::u16string(u"Gr\u00fc\u00dfe \U0001F3A5") + u'\0');
    // A buffer one unit short, a source length of zero and a null source all fail with 0.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, utf8, -1, wide.data(), needed - 1), 0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, utf8, 0, wide.data(), needed), 0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, nullptr, -1, wide.data(), needed), 0);
}

}  // namespace
