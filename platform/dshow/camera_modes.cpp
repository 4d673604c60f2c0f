// Mode choice: a camera's modes from its caps, their rates, the nearest to a size.
#include "platform/dshow/camera_modes.h"

#include <algorithm>
#include <tuple>

#include "platform/dshow/video_source.h"

namespace dshow {

namespace {

// The frames a second the program's frame tick takes (one each 50 ms): from a
// slower mode each tick waits for its frame, holding up the window.
constexpr int kFrameTickRate = 20;

// Reads a caps field as one number: a fixed integer as it is, a range by its upper end, so 160 to
// 1920 gives 1920. A missing field or another type, such as a list, gives 0.
int IntField(const GstStructure* s, const char* name)
{
    const GValue* v = gst_structure_get_value(s, name);
    if (v == nullptr) return 0;
    if (G_VALUE_HOLDS_INT(v)) return g_value_get_int(v);
    if (GST_VALUE_HOLDS_INT_RANGE(v)) return gst_value_get_int_range_max(v);
    return 0;
}

}  // namespace

// Collects candidate rates from a single fraction, a list or a range, then keeps one in mode. When
// none is usable, mode keeps the rate it came with, 30/1 for a new Mode.
void PickRate(const GValue* rate, Mode& mode)
{
    std::vector<std::pair<int, int>> rates;
    auto add = [&](const GValue* v) {
        if (v != nullptr && GST_VALUE_HOLDS_FRACTION(v))
            rates.emplace_back(gst_value_get_fraction_numerator(v), gst_value_get_fraction_denominator(v));
    };
    if (rate == nullptr) return;
    if (GST_VALUE_HOLDS_LIST(rate)) {
        for (guint i = 0; i < gst_value_list_get_size(rate); ++i) add(gst_value_list_get_value(rate, i));
    } else if (GST_VALUE_HOLDS_FRACTION_RANGE(rate)) {
        const GValue* low = gst_value_get_fraction_range_min(rate);
        const GValue* high = gst_value_get_fraction_range_max(rate);
        add(low);
        add(high);
        const double lo = static_cast<double>(gst_value_get_fraction_numerator(low)) /
                          std::max(1, gst_value_get_fraction_denominator(low));
        const double hi = static_cast<double>(gst_value_get_fraction_numerator(high)) /
                          std::max(1, gst_value_get_fraction_denominator(high));
        // A range names only its ends, so 30 is added when it lies between them: 5 to 60 gives 5,
        // 60 and 30, and 30 wins.
        if (lo <= 30 && hi >= 30) rates.emplace_back(30, 1);
    } else {
        add(rate);
    }
    double chosen = -1;
    for (const auto& [n, d] : rates) {
        // Skips 0/1, which caps use for a variable rate, and keeps a zero denominator out of mode,
        // since NearestMode divides by fpsD.
        if (n <= 0 || d <= 0) continue;
        const double fps = static_cast<double>(n) / d;
        // Up to 30.5 the faster wins, and above it the slower, but only until one at or under 30.5
        // turns up. From 15, 25, 60 this picks 25; from 60, 50 it picks 50. The order of the list
        // does not change the rate chosen.
        const bool better = chosen < 0 || (fps <= 30.5 ? (chosen > 30.5 || fps > chosen) : (chosen > 30.5 && fps < chosen));
        if (better) {
            chosen = fps;
            mode.fpsN = n;
            mode.fpsD = d;
        }
    }
}

// Gives at most one mode for each caps structure, in caps order; null caps give an empty list.
std::vector<Mode> ModesOf(GstCaps* caps)
{
    std::vector<Mode> modes;
    if (caps == nullptr) return modes;
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        const GstStructure* s = gst_caps_get_structure(caps, i);
        Mode mode;
        if (gst_structure_has_name(s, "image/jpeg")) {
            mode.jpeg = true;
        } else if (gst_structure_has_name(s, "video/x-raw")) {
            const gchar* format = gst_structure_get_string(s, "format");
            if (format == nullptr) continue;  // a list of formats: skip the rare case
            mode.format = format;
        } else {
            continue;
        }
        mode.width = IntField(s, "width");
        mode.height = IntField(s, "height");
        if (mode.width < kMinSize || mode.height < kMinSize) continue;
        PickRate(gst_structure_get_value(s, "framerate"), mode);
        int parN = 0, parD = 0;
        if (gst_structure_get_fraction(s, "pixel-aspect-ratio", &parN, &parD) && parN > 0 && parD > 0) {
            mode.parN = parN;
            mode.parD = parD;
        }
        modes.push_back(mode);
    }
    return modes;
}

// The list must not be empty, as front() is taken at once. The result refers into modes, so it is
// valid only as long as that vector is unchanged.
const Mode& NearestMode(const std::vector<Mode>& modes, int width, int height)
{
    const Mode* best = &modes.front();
    auto key = [&](const Mode& m) {
        const bool covers = m.width >= width && m.height >= height;
        // Compares shapes by cross-multiplying in 64 bits, so no rounding spoils the equality:
        // 640x480 with square pixels against 320x240 gives 153600 on both sides.
        const bool sameShape = static_cast<long long>(m.width) * m.parN * height ==
                               static_cast<long long>(m.height) * m.parD * width;
        const long long area = static_cast<long long>(m.width) * m.height;
        const double fps = static_cast<double>(m.fpsN) / m.fpsD;
        // Every mode fast enough for the tick ranks alike; slower ones by their rate.
        const bool keepsUp = m.fpsN >= static_cast<long long>(kFrameTickRate) * m.fpsD;
        // Tuples compare from left to right and the smaller wins, so an earlier entry outranks all
        // later ones. For 640x480, a covering 800x600 at 30 beats 640x480 at 15, because keeping
        // up comes before area. Area is negated where nothing is covered, to prefer the largest.
        return std::make_tuple(covers ? 0 : 1, keepsUp ? 0 : 1, keepsUp ? 0.0 : -fps, covers && !sameShape ? 1 : 0,
                               covers ? area : -area, m.jpeg ? 1 : 0, -std::min(fps, 30.5));
    };
    // The strict comparison leaves the earlier mode in place on a tie.
    for (const Mode& m : modes)
        if (key(m) < key(*best)) best = &m;
    return *best;
}

}  // namespace dshow
