// Inside the layer only: the ways a camera can deliver, and the one chosen for
// a size.
#pragma once

#include <gst/gst.h>

#include <string>
#include <utility>
#include <vector>

namespace dshow {

// One way the device can deliver: a format at a size and frame rate.
struct Mode {
    bool jpeg = false;
    std::string format;  // raw formats
    int width = 0, height = 0;
    int fpsN = 30, fpsD = 1;
    int parN = 1, parD = 1;  // pixel shape, square unless the device says otherwise
};

// The best rate up to 30 frames per second (else the slowest) from a caps field.
void PickRate(const GValue* rate, Mode& mode);
// The modes a device's caps list; fixed formats of at least the smallest size.
std::vector<Mode> ModesOf(GstCaps* caps);

// The sizes webcam programs ask for.
constexpr std::pair<int, int> kUsualSizes[] = {{320, 240}, {640, 480}, {800, 600}};

// The nearest mode: of those that cover the size (so the picture is only ever
// reduced) one that keeps up with the frame tick (else the fastest), then one of
// the size's shape, so nothing of the camera's field is cut off, then the
// smallest. Where none covers the size, the largest of those that keep up (else
// of the fastest). At an equal size raw before Motion JPEG, then the faster.
const Mode& NearestMode(const std::vector<Mode>& modes, int width, int height);

}  // namespace dshow
