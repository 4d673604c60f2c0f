// The virtual camera's picture controls, on videobalance.
#include "platform/dshow/control_set.h"
#include "platform/ole/olectl.h"

namespace dshow {

namespace {

// Offers an element's picture settings as whole-number slider controls, translating both ways
// through one table. Each row holds the control's range and the scale that turns it into the
// element's floating-point property, so Hue 90 becomes 90 / 180 = 0.5. Controls lists the rows,
// while Get and Set look a row up by id and then read or write the element directly, so no value
// is cached here.
struct BalanceControl {
    ULONG id;
    const char* name;
    const char* property;
    LONG minimum, maximum, defaultValue;
    double scale;  // property value = control value / scale
};

// Ranges as cameras commonly report them; the element's own are -1..1 and 0..2.
constexpr BalanceControl kControls[] = {
    {1, "Brightness", "brightness", -100, 100, 0, 100.0},
    {2, "Contrast", "contrast", 0, 200, 100, 100.0},
    {3, "Saturation", "saturation", 0, 200, 100, 100.0},
    {4, "Hue", "hue", -180, 180, 0, 180.0},
};

const BalanceControl* Find(ULONG id)
{
    for (const BalanceControl& c : kControls)
        if (c.id == id) return &c;
    return nullptr;
}

class BalanceControls final : public ControlSet {
public:
    explicit BalanceControls(GstElement* balance) : m_balance(GST_ELEMENT(gst_object_ref(balance))) {}
    ~BalanceControls() override { gst_object_unref(m_balance); }

    std::vector<DeviceControl> Controls() override
    {
        std::vector<DeviceControl> controls;
        for (const BalanceControl& c : kControls) {
            DeviceControl d;
            d.id = c.id;
            d.name = c.name;
            d.kind = DeviceControl::Kind::Slider;
            d.minimum = c.minimum;
            d.maximum = c.maximum;
            d.defaultValue = c.defaultValue;
            d.page = CLSID_VideoProcAmpPropertyPage;
            controls.push_back(d);
        }
        return controls;
    }

    // Rounds to the nearest whole number, away from zero on a half, because the cast alone cuts
    // off. A stored 0.29 times 100 comes out just under 29, and without the added 0.5 it would
    // read back as 28.
    bool Get(ULONG id, LONG* value) override
    {
        const BalanceControl* c = Find(id);
        if (c == nullptr || value == nullptr) return false;
        double v = 0;
        g_object_get(m_balance, c->property, &v, nullptr);
        *value = static_cast<LONG>(v * c->scale + (v < 0 ? -0.5 : 0.5));
        return true;
    }

    // Out-of-range values are refused, not clamped: Brightness 101 returns false and the element
    // keeps its setting.
    bool Set(ULONG id, LONG value) override
    {
        const BalanceControl* c = Find(id);
        if (c == nullptr || value < c->minimum || value > c->maximum) return false;
        // The property is passed through varargs as a double, which holds because scale is a
        // double; an integer division here would break the call.
        g_object_set(m_balance, c->property, value / c->scale, nullptr);
        return true;
    }

private:
    GstElement* m_balance;
};

}  // namespace

std::unique_ptr<ControlSet> NewBalanceControls(GstElement* balance)
{
    return std::make_unique<BalanceControls>(balance);
}

}  // namespace dshow
