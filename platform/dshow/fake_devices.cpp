// The fake device registry of the tests.
#include <mutex>
#include <utility>

#include "platform/dshow/fake_registry.h"

namespace {

// Keeps, behind one mutex, what the tests want device enumeration to report: a device list per
// category, the categories whose enumeration fails, and a flag that fails the enumerator's
// creation. The global functions change this state and the dshow ones read it, each under the lock
// for its whole access. It lasts for the life of the process, so fakes stay in force until
// ClearFakeDevices empties all three.
struct CategoryFakes {
    CLSID category;
    std::vector<FakeDevice> devices;
};

struct FakeRegistry {
    std::mutex lock;
    bool failEnumerator = false;
    std::vector<CategoryFakes> installed;
    std::vector<CLSID> failingCategories;
};

FakeRegistry& Registry()
{
    static FakeRegistry registry;
    return registry;
}

}  // namespace

void InstallFakeDevices(REFCLSID category, std::vector<FakeDevice> devices)
{
    FakeRegistry& r = Registry();
    const std::lock_guard<std::mutex> guard(r.lock);
    for (CategoryFakes& entry : r.installed) {
        // Replacing in place keeps one entry per category, so the lookup can stop at its first
        // match.
        if (entry.category == category) {
            entry.devices = std::move(devices);
            return;
        }
    }
    r.installed.push_back({category, std::move(devices)});
}

void FailDeviceEnumeratorCreation(bool fail)
{
    FakeRegistry& r = Registry();
    const std::lock_guard<std::mutex> guard(r.lock);
    r.failEnumerator = fail;
}

void FailClassEnumerator(REFCLSID category, bool fail)
{
    FakeRegistry& r = Registry();
    const std::lock_guard<std::mutex> guard(r.lock);
    // Erasing first keeps a category listed once however often it is failed, so a single call with
    // false clears it.
    std::erase_if(r.failingCategories, [&](const CLSID& c) { return c == category; });
    if (fail) r.failingCategories.push_back(category);
}

void ClearFakeDevices()
{
    FakeRegistry& r = Registry();
    const std::lock_guard<std::mutex> guard(r.lock);
    r.failEnumerator = false;
    r.installed.clear();
    r.failingCategories.clear();
}

namespace dshow {

bool FakeEnumeratorCreationFails()
{
    FakeRegistry& r = Registry();
    const std::lock_guard<std::mutex> guard(r.lock);
    return r.failEnumerator;
}

bool FakeClassEnumeratorFails(REFCLSID category)
{
    FakeRegistry& r = Registry();
    const std::lock_guard<std::mutex> guard(r.lock);
    for (const CLSID& c : r.failingCategories)
        if (c == category) return true;
    return false;
}

std::optional<std::vector<FakeDevice>> FakeDevicesFor(REFCLSID category)
{
    FakeRegistry& r = Registry();
    const std::lock_guard<std::mutex> guard(r.lock);
    // Returns a copy, which the caller can read after the lock is gone. A category installed with
    // an empty list gives an empty vector, not nullopt.
    for (const CategoryFakes& entry : r.installed)
        if (entry.category == category) return entry.devices;
    return std::nullopt;
}

}  // namespace dshow
