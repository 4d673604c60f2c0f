// The class-library object that stands for a window, device context or drawing object.
#pragma once

// The handle tells its object when it goes, so the object never uses a dead handle;
// the layer below knows the object only through this.
class HandleObject {
public:
    virtual ~HandleObject() = default;
    virtual void HandleGone() = 0;
};
