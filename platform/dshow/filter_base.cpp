// Pins, the filter base and pin enumeration.
#include "platform/dshow/graph.h"

namespace dshow {

// Puts COM filters and pins on top of GStreamer elements and pads. A filter owns its element and
// its pins; a pin passes its reference counting, and any interface it does not know, on to that
// filter. The virtual methods with defaults here are the hooks the graph calls while connecting
// and disconnecting, and AsFilter, AsPin and AsGraph lead from a COM pointer back to the object
// behind it.
PinImpl::PinImpl(FilterBase& owner, const Desc& desc, GstPad* pad) : m_owner(owner), m_desc(desc)
{
    SetPad(pad);
}

PinImpl::~PinImpl()
{
    SetPad(nullptr);
    if (peerPad != nullptr) gst_object_unref(peerPad);
}

void PinImpl::SetPad(GstPad* pad)
{
    // The new pad is referenced before the old one is let go, so setting the same pad again cannot
    // free it.
    if (pad != nullptr) gst_object_ref(pad);
    if (m_pad != nullptr) gst_object_unref(m_pad);
    m_pad = pad;
}

HRESULT PinImpl::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IPin || riid == IID_LayerPin) return Hand(static_cast<IPin*>(this), ppv);
    return m_owner.PinInterface(*this, riid, ppv);
}

// As in DirectShow, a reference to a pin keeps its filter alive.
ULONG PinImpl::AddRef() { return m_owner.AddRef(); }
ULONG PinImpl::Release() { return m_owner.Release(); }

HRESULT PinImpl::QueryDirection(PIN_DIRECTION* pPinDir)
{
    if (pPinDir == nullptr) return E_POINTER;
    *pPinDir = m_desc.direction;
    return S_OK;
}

namespace {

class PinEnumerator final : public ComObject<IEnumPins> {
public:
    explicit PinEnumerator(FilterBase& filter) : m_filter(ComPtr<FilterBase>::Share(&filter)) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IEnumPins) return Hand(static_cast<IEnumPins*>(this), ppv);
        return E_NOINTERFACE;
    }
    HRESULT Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override
    {
        // The count may be left out only when a single pin is asked for, where the result alone
        // tells whether one came.
        if (ppPins == nullptr || (pcFetched == nullptr && cPins != 1)) return E_POINTER;
        ULONG fetched = 0;
        const auto& pins = m_filter->Pins();
        // The position carries over between calls: with three pins, Next(2) gives two and S_OK,
        // and a second Next(2) gives one and S_FALSE.
        while (fetched < cPins && m_next < pins.size()) {
            IPin* pin = pins[m_next++].get();
            pin->AddRef();
            ppPins[fetched++] = pin;
        }
        if (pcFetched != nullptr) *pcFetched = fetched;
        return fetched == cPins ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        m_next = 0;
        return S_OK;
    }

private:
    ComPtr<FilterBase> m_filter;
    std::size_t m_next = 0;
};

}  // namespace

FilterBase::FilterBase(GstElement* element) : m_element(element)
{
    // Takes over a new element's floating reference, so the element outlives its removal from the
    // pipeline's bin.
    gst_object_ref_sink(m_element);
}

FilterBase::~FilterBase()
{
    // Pins drop their pads while the element still exists; left to member destruction, they would
    // go after it. The element must reach NULL before its last reference goes.
    m_pins.clear();
    gst_element_set_state(m_element, GST_STATE_NULL);
    gst_object_unref(m_element);
}

HRESULT FilterBase::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IBaseFilter || riid == IID_LayerFilter)
        return Hand(static_cast<IBaseFilter*>(this), ppv);
    return ExtraInterface(riid, ppv);
}

HRESULT FilterBase::EnumPins(IEnumPins** ppEnum)
{
    if (ppEnum == nullptr) return E_POINTER;
    *ppEnum = new PinEnumerator(*this);
    return S_OK;
}

void FilterBase::SetGraph(FilterGraph* graph, std::u16string name)
{
    // No reference is taken: the graph holds one on each of its filters, and one back would keep
    // both alive for ever. RemoveFilter clears this pointer.
    m_graph = graph;
    m_name = std::move(name);
}

HRESULT FilterBase::ExtraInterface(REFIID, void**) { return E_NOINTERFACE; }
HRESULT FilterBase::PinInterface(PinImpl&, REFIID, void**) { return E_NOINTERFACE; }

GstPad* FilterBase::AcquireInputPad(PinImpl& pin, MediaKind)
{
    // The caller gets a reference of its own, which ReleaseInputPad gives back on disconnection. A
    // null pad makes ConnectPins refuse the connection.
    return pin.Pad() != nullptr ? GST_PAD(gst_object_ref(pin.Pad())) : nullptr;
}

void FilterBase::ReleaseInputPad(PinImpl&, GstPad* pad)
{
    if (pad != nullptr) gst_object_unref(pad);
}

// The second argument is the connected output, or null after a disconnection, which also follows
// an attempt to link that failed.
void FilterBase::InputConnected(PinImpl&, PinImpl*) {}

std::vector<const char*> FilterBase::InputConverters(MediaKind kind) const
{
    // ConnectPins links these in list order before the input: sound passes audioconvert, then
    // audioresample. An empty list links the two pads directly.
    switch (kind) {
    case MediaKind::RawVideo:
        return {"videoconvert"};
    case MediaKind::RawAudio:
        return {"audioconvert", "audioresample"};
    default:
        return {};
    }
}

PinImpl& FilterBase::AddPin(const PinImpl::Desc& desc, GstPad* pad)
{
    // Each pin has its own allocation, so the returned reference stays valid as the vector grows.
    m_pins.push_back(std::make_unique<PinImpl>(*this, desc, pad));
    return *m_pins.back();
}

FilterBase* AsFilter(IUnknown* object)
{
    void* found = nullptr;
    if (object == nullptr || FAILED(object->QueryInterface(IID_LayerFilter, &found))) return nullptr;
    // The void pointer was made from an IBaseFilter pointer, so it must go back to that type
    // before the downcast.
    auto* filter = static_cast<FilterBase*>(static_cast<IBaseFilter*>(found));
    // The reference is given back at once: the result is borrowed, and lasts only as long as the
    // caller's hold on the object.
    filter->Release();
    return filter;
}

PinImpl* AsPin(IUnknown* object)
{
    void* found = nullptr;
    if (object == nullptr || FAILED(object->QueryInterface(IID_LayerPin, &found))) return nullptr;
    auto* pin = static_cast<PinImpl*>(static_cast<IPin*>(found));
    pin->Release();
    return pin;
}

FilterGraph* AsGraph(IUnknown* object)
{
    void* found = nullptr;
    if (object == nullptr || FAILED(object->QueryInterface(IID_LayerGraph, &found))) return nullptr;
    // The graph has several interface bases, and its QueryInterface answers this id with the
    // IGraphBuilder one, so the cast starts there.
    auto* graph = static_cast<FilterGraph*>(static_cast<IGraphBuilder*>(found));
    graph->Release();
    return graph;
}

bool FilterBase::Posted(const GraphError& error) const
{
    // When the element is a bin, the error may come from an element nested inside it, hence the
    // ancestor test.
    return error.source != nullptr &&
           (error.source == GST_OBJECT(m_element) || gst_object_has_as_ancestor(error.source, GST_OBJECT(m_element)));
}

}  // namespace dshow
