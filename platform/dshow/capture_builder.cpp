// Capture Graph Builder 2: finding a source's interfaces, rendering its
// streams, and setting up the AVI file.
#include "platform/dshow/graph.h"

namespace dshow {

namespace {

// Builds capture graphs by picking pins and connecting them. The builder holds one graph, given by
// SetFiltergraph or made by SetOutputFileName, and RenderStream needs it to be there already.
// SetOutputFileName prepares the multiplexer and file writer, and the multiplexer it returns can
// then be the renderer that RenderStream connects a source to. Pins are chosen by the first match
// in the filter's own order, where a null category or type matches any pin.
bool Matches(const PinImpl& pin, const GUID* category, const GUID* type)
{
    if (category != nullptr && !(pin.Description().category == *category)) return false;
    if (type != nullptr && !(pin.Description().majortype == *type)) return false;
    return true;
}

// Returns null when no pin fits. The pointer is borrowed from the filter, which goes on owning the
// pin.
PinImpl* FindPin(FilterBase& filter, PIN_DIRECTION direction, const GUID* category, const GUID* type,
                 bool unconnectedOnly)
{
    for (const auto& pin : filter.Pins()) {
        if (pin->Direction() != direction || !Matches(*pin, category, type)) continue;
        if (unconnectedOnly && pin->peer != nullptr) continue;
        return pin.get();
    }
    return nullptr;
}

// The first free input pin that takes `kind`.
PinImpl* FreeInputFor(FilterBase& filter, MediaKind kind)
{
    for (const auto& pin : filter.Pins())
        if (pin->Direction() == PINDIR_INPUT && pin->peer == nullptr && (pin->Description().accepts & KindBit(kind)))
            return pin.get();
    return nullptr;
}

class CaptureGraphBuilder final : public ComObject<ICaptureGraphBuilder2> {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_ICaptureGraphBuilder2)
            return Hand(static_cast<ICaptureGraphBuilder2*>(this), ppv);
        return E_NOINTERFACE;
    }

    // The graph can be set only once, and not after SetOutputFileName has made one. Foreign graphs
    // are refused here because the other methods use the result of AsGraph without testing it.
    HRESULT SetFiltergraph(IGraphBuilder* pfg) override
    {
        if (pfg == nullptr) return E_POINTER;
        if (m_graph) return E_UNEXPECTED;
        if (AsGraph(pfg) == nullptr) return E_INVALIDARG;
        m_graph = ComPtr<IGraphBuilder>::Share(pfg);
        return S_OK;
    }

    // Adds the multiplexer and the writer to the graph and connects them, taking out again what it
    // added if a step fails. Only the AVI subtype is accepted.
    HRESULT SetOutputFileName(const GUID* pType, LPCOLESTR lpstrFile, IBaseFilter** ppf,
                              IFileSinkFilter** ppSink) override
    {
        if (pType == nullptr || lpstrFile == nullptr || ppf == nullptr) return E_POINTER;
        *ppf = nullptr;
        if (ppSink != nullptr) *ppSink = nullptr;
        if (!(*pType == MEDIASUBTYPE_Avi)) return E_NOTIMPL;
        const std::string path = ToUtf8(lpstrFile);
        if (path.empty()) return E_INVALIDARG;
        // As in DirectShow, a builder without a graph makes its own.
        if (!m_graph) {
            const HRESULT hr = CreateFilterGraph(IID_IGraphBuilder, reinterpret_cast<void**>(m_graph.put()));
            if (FAILED(hr)) return hr;
        }
        EnsureGstreamer();
        // Checked before any filter is added, so a missing plugin leaves no half-built chain in
        // the graph.
        if (!HaveElement("avimux") || !HaveElement("filesink")) return E_FAIL;
        ComPtr<IBaseFilter> mux(NewAviMux());
        ComPtr<IBaseFilter> writer(NewFileWriter(path));
        HRESULT hr = m_graph->AddFilter(mux.get(), u"AVI Mux");
        if (SUCCEEDED(hr)) {
            hr = m_graph->AddFilter(writer.get(), lpstrFile);
            if (FAILED(hr)) m_graph->RemoveFilter(mux.get());
        }
        if (FAILED(hr)) return hr;
        FilterBase* muxFilter = AsFilter(mux.get());
        FilterBase* writerFilter = AsFilter(writer.get());
        hr = AsGraph(m_graph.get())
                 ->ConnectPins(*FindPin(*muxFilter, PINDIR_OUTPUT, nullptr, nullptr, false),
                               *FindPin(*writerFilter, PINDIR_INPUT, nullptr, nullptr, false));
        if (FAILED(hr)) {
            m_graph->RemoveFilter(writer.get());
            m_graph->RemoveFilter(mux.get());
            return hr;
        }
        // The caller gets the multiplexer as the filter to render into, and the sink interface
        // from the writer behind it.
        if (ppSink != nullptr) writer->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(ppSink));
        *ppf = mux.detach();
        return S_OK;
    }

    // Returns the first match that has the interface, passing over matching pins that lack it.
    HRESULT FindInterface(const GUID* pCategory, const GUID* pType, IBaseFilter* pf, REFIID riid,
                          void** ppint) override
    {
        if (ppint == nullptr || pf == nullptr) return E_POINTER;
        *ppint = nullptr;
        FilterBase* filter = AsFilter(pf);
        // A filter from outside this layer has no pin list to search here, so it is asked directly
        // and category and type are ignored.
        if (filter == nullptr) return pf->QueryInterface(riid, ppint);
        // With a category the interface is looked for on that pin; without one,
        // on the filter first, then on its pins.
        if (pCategory == nullptr && SUCCEEDED(pf->QueryInterface(riid, ppint))) return S_OK;
        for (const auto& pin : filter->Pins()) {
            if (!Matches(*pin, pCategory, pType)) continue;
            // With a category only outputs count; without one, input pins are searched too.
            if (pCategory != nullptr && pin->Direction() != PINDIR_OUTPUT) continue;
            if (SUCCEEDED(pin->QueryInterface(riid, ppint))) return S_OK;
        }
        return E_NOINTERFACE;
    }

    // Connects source to compressor to renderer, leaving out whichever is null. After each link,
    // `from` moves on to the free output of the filter just connected.
    HRESULT RenderStream(const GUID* pCategory, const GUID* pType, IUnknown* pSource, IBaseFilter* pfCompressor,
                         IBaseFilter* pfRenderer) override
    {
        if (pSource == nullptr) return E_POINTER;
        if (!m_graph) return E_UNEXPECTED;
        FilterGraph* graph = AsGraph(m_graph.get());
        PinImpl* from = AsPin(pSource);
        if (from == nullptr) {
            FilterBase* source = AsFilter(pSource);
            if (source == nullptr) return E_INVALIDARG;
            // Only unconnected pins count, so a source whose matching outputs are all in use ends
            // in E_FAIL below. A pin passed as pSource is used as given, without looking at
            // category or type.
            from = FindPin(*source, PINDIR_OUTPUT, pCategory, pType, true);
        }
        if (from == nullptr || from->Direction() != PINDIR_OUTPUT) return E_FAIL;
        // No default renderer is chosen: at least one of the two filters must be named.
        if (pfCompressor == nullptr && pfRenderer == nullptr) return E_INVALIDARG;

        std::vector<PinImpl*> made;  // outputs connected here, undone on failure
        HRESULT hr = S_OK;
        for (IBaseFilter* next : {pfCompressor, pfRenderer}) {
            if (next == nullptr) continue;
            FilterBase* filter = AsFilter(next);
            if (filter == nullptr) {
                hr = E_INVALIDARG;
                break;
            }
            // Filters are not added on the caller's behalf; they must be in the graph before this
            // call.
            if (!graph->Contains(*filter)) {
                hr = VFW_E_NOT_IN_GRAPH;
                break;
            }
            // The filter before had no free output. That is an error only when another filter
            // follows, so a renderer may well end the chain with `from` null.
            if (from == nullptr) {
                hr = VFW_E_CANNOT_CONNECT;
                break;
            }
            PinImpl* in = FreeInputFor(*filter, from->Description().produces);
            if (in == nullptr) {
                hr = VFW_E_CANNOT_CONNECT;
                break;
            }
            hr = graph->ConnectPins(*from, *in);
            if (FAILED(hr)) break;
            // Recorded only after success, so the undo below touches no link that this call did
            // not make.
            made.push_back(from);
            from = FindPin(*filter, PINDIR_OUTPUT, nullptr, nullptr, true);
        }
        if (FAILED(hr))
            for (PinImpl* out : made) graph->Disconnect(*out);
        return hr;
    }

private:
    ComPtr<IGraphBuilder> m_graph;
};

}  // namespace

HRESULT CreateCaptureGraphBuilder(REFIID riid, void** ppv)
{
    ComPtr<ICaptureGraphBuilder2> builder(new CaptureGraphBuilder());
    return builder->QueryInterface(riid, ppv);
}

}  // namespace dshow
