// The standard property frame on Qt: one tab per page, each showing the device's
// controls of that page by their kind. Values are set on the device the moment
// they change, so the running picture shows them; Cancel puts back what was there
// when the frame opened.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <map>

#include "platform/ole/device_controls.h"
#include "platform/ole/olectl.h"
#include "platform/user32/modal_loop.h"

namespace {

struct PageKind {
    const CLSID* clsid;
    const char* title;
};
const PageKind kPages[] = {
    {&CLSID_VideoProcAmpPropertyPage, "Video Proc Amp"},
    {&CLSID_CameraControlPropertyPage, "Camera Control"},
};

class PropertyFrame : public QDialog {
public:
    PropertyFrame(IDeviceControls* device, const std::vector<const PageKind*>& pages, QWidget* under)
        : QDialog(under, Qt::Window), m_device(device)
    {
        setObjectName("PropertyFrame");
        setWindowTitle("Properties");
        m_device->GetControls(&m_controls);
        for (const DeviceControl& c : m_controls) {
            LONG value = 0;
            if (m_device->GetValue(c.id, &value) == S_OK) m_opening[c.id] = value;
        }
        auto* tabs = new QTabWidget(this);
        for (const PageKind* page : pages) tabs->addTab(BuildPage(*page->clsid), page->title);
        if (tabs->count() == 0) tabs->addTab(new QLabel("This device offers no settings.", tabs), "Device");

        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(tabs);
        layout->addWidget(buttons);
        Refresh();
        // The keyboard starts on the first control, as on the pages of other systems.
        if (!m_rows.empty()) m_rows.front().field->setFocus();
    }

    // Each page whole where the screen below `top` has room, else as tall as it does, scrolled.
    void FitBelow(int top)
    {
        const QRect screen = (parentWidget() != nullptr ? parentWidget()->screen() : QGuiApplication::primaryScreen())
                                 ->availableGeometry();
        int tallest = 0;
        for (QScrollArea* area : m_areas) {
            const QSize content = area->widget()->sizeHint();
            area->setMinimumWidth(content.width() + area->verticalScrollBar()->sizeHint().width());
            area->setMinimumHeight(content.height());
            tallest = std::max(tallest, content.height());
        }
        constexpr int kTitleBar = 40;  // the window manager's, beyond the frame's own height
        const int excess = sizeHint().height() - (screen.bottom() - top - kTitleBar);
        if (excess > 0)
            for (QScrollArea* area : m_areas) area->setMinimumHeight(std::max(100, tallest - excess));
        // Not shown yet, so nothing has told the layouts their children changed.
        for (QWidget* child : findChildren<QWidget*>()) child->updateGeometry();
        layout()->invalidate();
        resize(sizeHint());
    }

    void reject() override
    {
        for (const auto& [id, value] : m_opening) m_device->SetValue(id, value);
        QDialog::reject();
    }

private:
    QWidget* BuildPage(const CLSID& page)
    {
        auto* widget = new QWidget;
        auto* grid = new QGridLayout(widget);
        int row = 0;
        for (const DeviceControl& c : m_controls) {
            if (!(c.page == page)) continue;
            auto* label = new QLabel(QString::fromStdString(c.name), widget);
            grid->addWidget(label, row, 0);
            QWidget* field = BuildField(c, widget);
            field->setObjectName(QString::fromStdString(c.name));
            label->setBuddy(field);
            grid->addWidget(field, row, 1);
            m_rows.push_back({c.id, label, field});
            ++row;
        }
        auto* defaults = new QPushButton("Default", widget);
        connect(defaults, &QPushButton::clicked, this, [this, page] {
            for (const DeviceControl& c : m_controls)
                if (c.page == page && c.kind != DeviceControl::Kind::Button) m_device->SetValue(c.id, c.defaultValue);
            Refresh();
        });
        grid->addWidget(defaults, row, 1, Qt::AlignRight);
        grid->setRowStretch(row + 1, 1);
        // A device may have more controls than the screen has room for.
        auto* area = new QScrollArea;
        area->setFrameShape(QFrame::NoFrame);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setWidgetResizable(true);
        area->setWidget(widget);
        m_areas.push_back(area);
        return area;
    }

    QWidget* BuildField(const DeviceControl& c, QWidget* parent)
    {
        const ULONG id = c.id;
        switch (c.kind) {
        case DeviceControl::Kind::CheckBox: {
            auto* box = new QCheckBox(parent);
            connect(box, &QCheckBox::toggled, this, [this, id](bool on) { Set(id, on ? 1 : 0); });
            m_show[id] = [box](LONG v) { box->setChecked(v != 0); };
            return box;
        }
        case DeviceControl::Kind::Menu: {
            auto* menu = new QComboBox(parent);
            for (const auto& [value, text] : c.menu) menu->addItem(QString::fromStdString(text), value);
            connect(menu, &QComboBox::activated, this, [this, id, menu](int index) { Set(id, menu->itemData(index).toInt()); });
            m_show[id] = [menu](LONG v) { menu->setCurrentIndex(menu->findData(v)); };
            return menu;
        }
        case DeviceControl::Kind::Button: {
            auto* button = new QPushButton("Do", parent);
            connect(button, &QPushButton::clicked, this, [this, id] { Set(id, 1); });
            return button;
        }
        case DeviceControl::Kind::Slider:
            break;
        }
        auto* holder = new QWidget(parent);
        auto* line = new QHBoxLayout(holder);
        line->setContentsMargins(0, 0, 0, 0);
        auto* slider = new QSlider(Qt::Horizontal, holder);
        slider->setObjectName("slider");
        slider->setRange(c.minimum, c.maximum);
        slider->setSingleStep(std::max<LONG>(1, c.step));
        slider->setPageStep(std::max<LONG>(1, c.step) * 10);
        slider->setMinimumWidth(200);
        auto* shown = new QLabel(holder);
        shown->setMinimumWidth(50);
        line->addWidget(slider);
        line->addWidget(shown);
        holder->setFocusProxy(slider);
        const LONG step = std::max<LONG>(1, c.step), minimum = c.minimum;
        connect(slider, &QSlider::valueChanged, this, [this, id, shown, step, minimum](int v) {
            const LONG snapped = minimum + (v - minimum) / step * step;
            shown->setNum(static_cast<int>(snapped));
            Set(id, snapped);
        });
        m_show[id] = [slider, shown](LONG v) {
            slider->setValue(v);
            shown->setNum(static_cast<int>(v));
        };
        return holder;
    }

    void Set(ULONG id, LONG value)
    {
        if (m_refreshing) return;
        m_device->SetValue(id, value);
        Refresh();
    }

    // Values and activity as the device has them now: one control can rule another.
    void Refresh()
    {
        m_refreshing = true;
        for (const Row& row : m_rows) {
            LONG value = 0;
            if (m_show.count(row.id) != 0 && m_device->GetValue(row.id, &value) == S_OK) m_show[row.id](value);
            const bool active = m_device->IsActive(row.id) == S_OK;
            row.label->setEnabled(active);
            row.field->setEnabled(active);
        }
        m_refreshing = false;
    }

    struct Row {
        ULONG id;
        QLabel* label;
        QWidget* field;
    };
    IDeviceControls* m_device;
    std::vector<DeviceControl> m_controls;
    std::map<ULONG, LONG> m_opening;
    std::map<ULONG, std::function<void(LONG)>> m_show;
    std::vector<Row> m_rows;
    std::vector<QScrollArea*> m_areas;
    bool m_refreshing = false;
};

}  // namespace

HRESULT OleCreatePropertyFrame(HWND hwndOwner, UINT x, UINT y, LPCOLESTR, ULONG cObjects, IUnknown** ppUnk,
                               ULONG cPages, const CLSID* pPageClsID, LCID, DWORD, void*)
{
    if (cObjects == 0 || ppUnk == nullptr || ppUnk[0] == nullptr) return E_POINTER;
    if (cPages > 0 && pPageClsID == nullptr) return E_POINTER;
    IDeviceControls* device = nullptr;
    if (FAILED(ppUnk[0]->QueryInterface(IID_IDeviceControls, reinterpret_cast<void**>(&device)))) return E_NOINTERFACE;
    std::vector<const PageKind*> pages;
    for (ULONG i = 0; i < cPages; ++i)
        for (const PageKind& kind : kPages)
            if (pPageClsID[i] == *kind.clsid) pages.push_back(&kind);
    // With an owner, the owner takes no input until the frame is closed. Without one the frame
    // is a window of its own and the window whose loop opened it stays usable; it belongs to that
    // window all the same, which only its own windows may reach while it runs modally.
    QPointer<PropertyFrame> frame = new PropertyFrame(device, pages, ModalOwner(hwndOwner));
    frame->FitBelow(static_cast<int>(y));
    frame->move(static_cast<int>(x), static_cast<int>(y));
    RunModalWindow(*frame, hwndOwner != nullptr);
    delete frame.data();
    device->Release();
    return S_OK;
}
