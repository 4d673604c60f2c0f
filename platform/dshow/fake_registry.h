// The fake device registry's state, as the system device enumerator reads it.
#pragma once

#include <optional>
#include <vector>

#include "platform/testing/fake_devices.h"

namespace dshow {

bool FakeEnumeratorCreationFails();
bool FakeClassEnumeratorFails(REFCLSID category);
// The fakes installed for a category, or nullopt when the real devices count.
std::optional<std::vector<FakeDevice>> FakeDevicesFor(REFCLSID category);

}  // namespace dshow
