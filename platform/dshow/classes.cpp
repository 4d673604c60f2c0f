// The layer's DirectShow classes: their identifiers, with their Windows values, and
// their registration.
//
// Both sit in this file on purpose: a program cannot ask for a class without naming
// its identifier, so naming one links this object file out of the static library,
// and with it the static initialiser below that puts the classes into
// CoCreateInstance's registry. No call from the program is needed.
#include "platform/dshow/dshow.h"
#include "platform/dshow/graph.h"

const CLSID CLSID_SystemDeviceEnum = {0x62BE5D10, 0x60EB, 0x11d0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
const CLSID CLSID_FilterGraph = {0xe436ebb3, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
const CLSID CLSID_CaptureGraphBuilder2 = {0xBF87B6E1, 0x8C27, 0x11d0,
                                          {0xB3, 0xF0, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5}};
const CLSID CLSID_SampleGrabber = {0xC1F400A0, 0x3F08, 0x11d3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
const CLSID CLSID_NullRenderer = {0xC1F400A4, 0x3F08, 0x11d3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};

namespace dshow {

namespace {

struct ClassRegistration {
    ClassRegistration()
    {
        RegisterComClass(CLSID_SystemDeviceEnum, CreateSystemDeviceEnum);
        RegisterComClass(CLSID_FilterGraph, CreateFilterGraph);
        RegisterComClass(CLSID_CaptureGraphBuilder2, CreateCaptureGraphBuilder);
        RegisterComClass(CLSID_SampleGrabber, CreateSampleGrabber);
        RegisterComClass(CLSID_NullRenderer, CreateNullRenderer);
    }
} const registration;

}  // namespace

}  // namespace dshow
