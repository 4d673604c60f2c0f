// How the property pages reach a device's own controls: each device filter that
// offers pages answers this interface with the controls its driver reports.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/com/com.h"

extern const IID IID_IDeviceControls;

struct DeviceControl {
    enum class Kind { Slider, CheckBox, Menu, Button };
    ULONG id = 0;
    std::string name;
    Kind kind = Kind::Slider;
    LONG minimum = 0, maximum = 0, step = 1, defaultValue = 0;
    std::vector<std::pair<LONG, std::string>> menu;  // value and text, for Kind::Menu
    CLSID page{};  // the page that shows it
};

struct IDeviceControls : IUnknown {
    virtual HRESULT GetControls(std::vector<DeviceControl>* controls) = 0;
    virtual HRESULT GetValue(ULONG id, LONG* value) = 0;
    virtual HRESULT SetValue(ULONG id, LONG value) = 0;
    // S_FALSE while the control has no effect (an automatic mode rules it).
    virtual HRESULT IsActive(ULONG id) = 0;
};
