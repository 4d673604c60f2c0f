// Inside the layer only: GStreamer start-up, element helpers and text conversion.
#pragma once

#include <gst/gst.h>

#include <string>

#include "platform/com/com.h"

namespace dshow {

// Initialises GStreamer once per process, on first use, from any thread.
void EnsureGstreamer();

// A new element (floating reference), or null when the factory is not installed.
GstElement* MakeElement(const char* factory, const char* name = nullptr);
bool HaveElement(const char* factory);
// Sets properties from "name=value name=value" text, as gst-launch does.
void SetProperties(GstElement* element, const char* settings);

std::string ToUtf8(const char16_t* wide);
std::u16string ToUtf16(const std::string& text);

// A bin's ghost pad named `name` for `target` (the bin takes it).
GstPad* AddGhostPad(GstElement* bin, const char* name, GstPad* target);

// Owns one GStreamer object reference.
template <class T>
class GstRef {
public:
    GstRef() = default;
    explicit GstRef(T* adopted) : m_p(adopted) {}
    GstRef(const GstRef&) = delete;
    GstRef& operator=(const GstRef&) = delete;
    GstRef(GstRef&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    GstRef& operator=(GstRef&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_p = other.m_p;
            other.m_p = nullptr;
        }
        return *this;
    }
    ~GstRef() { reset(); }
    void reset(T* adopted = nullptr)
    {
        if (m_p != nullptr) gst_object_unref(m_p);
        m_p = adopted;
    }
    T* get() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

struct CapsRef {
    explicit CapsRef(GstCaps* adopted) : caps(adopted) {}
    CapsRef(const CapsRef&) = delete;
    CapsRef& operator=(const CapsRef&) = delete;
    ~CapsRef()
    {
        if (caps != nullptr) gst_caps_unref(caps);
    }
    GstCaps* caps;
};

}  // namespace dshow
