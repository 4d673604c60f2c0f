// The property frame over an object's controls: where it opens, what each page
// shows, live setting, Cancel and OK, and controls that rule others.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <functional>
#include <map>

#include "platform/ole/device_controls.h"
#include "platform/ole/olectl.h"
#include "platform/user32/modal_loop.h"

namespace {

constexpr ULONG kBrightness = 1, kAutoWhite = 2, kWhiteTemperature = 3, kPowerLine = 4, kExposure = 5;

// A device whose manual white balance only counts while the automatic one is off.
class FakeControls final : public IDeviceControls {
public:
    // Both interface ids give the same pointer, with a reference added for the caller as COM
    // requires. For other ids the out pointer is cleared.
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IDeviceControls) {
            *ppv = static_cast<IDeviceControls*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are only kept, never acted on: the tests hold this object on the stack, so
    // reaching zero must not delete it.
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }

    // Replaces the caller's list. The opening values differ from the defaults for brightness (10
    // against 0), so a test can tell whether the frame shows the value or the default. The menu is
    // attached by index 3, so the power line entry must keep its place in the list.
    HRESULT GetControls(std::vector<DeviceControl>* controls) override
    {
        auto make = [](ULONG id, const char* name, DeviceControl::Kind kind, LONG lo, LONG hi, LONG step, LONG def,
                       const CLSID& page) {
            DeviceControl c;
            c.id = id;
            c.name = name;
            c.kind = kind;
            c.minimum = lo;
            c.maximum = hi;
            c.step = step;
            c.defaultValue = def;
            c.page = page;
            return c;
        };
        using K = DeviceControl::Kind;
        *controls = {make(kBrightness, "Brightness", K::Slider, -64, 64, 1, 0, CLSID_VideoProcAmpPropertyPage),
                     make(kAutoWhite, "White Balance, Automatic", K::CheckBox, 0, 1, 1, 1, CLSID_VideoProcAmpPropertyPage),
                     make(kWhiteTemperature, "White Balance Temperature", K::Slider, 2800, 6500, 10, 4600,
                          CLSID_VideoProcAmpPropertyPage),
                     make(kPowerLine, "Power Line Frequency", K::Menu, 0, 2, 1, 1, CLSID_VideoProcAmpPropertyPage),
                     make(kExposure, "Exposure", K::Slider, 3, 2047, 1, 250, CLSID_CameraControlPropertyPage)};
        (*controls)[3].menu = {{0, "Disabled"}, {1, "50 Hz"}, {2, "60 Hz"}};
        // Ids from 100 up stay clear of the fixed ones. They have no entry in the value map, so
        // their first read creates one holding 0.
        for (int i = 0; i < extraSliders; ++i)
            controls->push_back(make(100 + i, "Extra", K::Slider, 0, 10, 1, 0, CLSID_VideoProcAmpPropertyPage));
        return S_OK;
    }
    HRESULT GetValue(ULONG id, LONG* value) override
    {
        *value = values[id];
        return S_OK;
    }
    // Stores the value as given, without a range or step check, so a rounding seen in a test was
    // done by the caller.
    HRESULT SetValue(ULONG id, LONG value) override
    {
        values[id] = value;
        sets.push_back({id, value});
        return S_OK;
    }
    // Worked out from the current values at each call: S_FALSE for the temperature while the
    // automatic flag is set. A caller has to ask again after a change to see the new state.
    HRESULT IsActive(ULONG id) override { return id == kWhiteTemperature && values[kAutoWhite] != 0 ? S_FALSE : S_OK; }

    std::map<ULONG, LONG> values{{kBrightness, 10}, {kAutoWhite, 1}, {kWhiteTemperature, 4600}, {kPowerLine, 1},
                                 {kExposure, 250}};
    std::vector<std::pair<ULONG, LONG>> sets;
    // Starts at 1 for the test's own reference, so a balanced user leaves it at 1.
    ULONG refs = 1;
    int extraSliders = 0;  // more controls, on the first page
};

// Looks for a visible top-level widget by object name. The visibility test keeps a closed frame
// that still exists from counting as open. The cast relies on that name being used for a QDialog.
QDialog* OpenFrame()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "PropertyFrame" && w->isVisible()) return static_cast<QDialog*>(w);
    return nullptr;
}

// Runs the frame for the pages given; the action runs while it is open.
HRESULT RunFrame(IUnknown* object, std::vector<CLSID> pages, const std::function<void(QDialog*)>& action)
{
    bool acted = false;
    // The call below does not return until the frame closes, so the action is queued first and
    // runs from the frame's own event loop.
    QTimer::singleShot(0, [&] {
        QDialog* frame = OpenFrame();
        acted = true;
        if (frame == nullptr) {
            ADD_FAILURE() << "no property frame open";
            return;
        }
        action(frame);
        // An action that leaves the frame open, or returns early from a failed ASSERT, would
        // otherwise keep the call from returning.
        if (frame->isVisible()) frame->reject();
    });
    // A fallback for a frame still open after three seconds. It captures nothing, because it can
    // fire after this function has returned.
    QTimer::singleShot(3000, [] {
        if (QDialog* stuck = OpenFrame()) {
            ADD_FAILURE() << "the frame did not close";
            stuck->done(QDialog::Rejected);
        }
    });
    IUnknown* objects[] = {object};
    const HRESULT hr = OleCreatePropertyFrame(nullptr, 30, 30, nullptr, 1, objects, static_cast<ULONG>(pages.size()),
                                              pages.data(), 0, 0, nullptr);
    // If the call fails without running a loop, the zero timer is still pending. Running events
    // here lets it fire while the locals it refers to exist.
    QApplication::processEvents();
    EXPECT_TRUE(acted || FAILED(hr));
    return hr;
}

// The name may belong to the control itself or to a widget that holds it, so both are tried. Gives
// null when the name is not found or no control of type T is there.
template <class T>
T* Field(QDialog* frame, const char* name)
{
    QWidget* holder = frame->findChild<QWidget*>(name);
    if (holder == nullptr) return nullptr;
    if (auto* direct = qobject_cast<T*>(holder)) return direct;
    return holder->findChild<T*>();
}

// Needs a frame that has a button box; the result is null if the box lacks that button.
QPushButton* Button(QDialog* frame, QDialogButtonBox::StandardButton which)
{
    return frame->findChild<QDialogButtonBox*>()->button(which);
}

}  // namespace

TEST(PropertyFrame, OpensAtItsPlaceWithOnePagePerKnownPage)
{
    FakeControls device;
    // Placed between two known pages, so the test also shows that an unknown page is passed over
    // without dropping the one after it: three ids give two tabs.
    const GUID unknownPage = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    RunFrame(&device, {CLSID_VideoProcAmpPropertyPage, unknownPage, CLSID_CameraControlPropertyPage}, [](QDialog* f) {
        EXPECT_EQ(f->pos(), QPoint(30, 30));
        EXPECT_TRUE(f->isWindow()) << "a window of its own";
        auto* tabs = f->findChild<QTabWidget*>();
        // ASSERT returns from this lambda only. RunFrame then rejects the frame and the reference
        // count is still checked.
        ASSERT_EQ(tabs->count(), 2);
        EXPECT_EQ(tabs->tabText(0), "Video Proc Amp");
        EXPECT_EQ(tabs->tabText(1), "Camera Control");
        // The controls show the device's values, by kind, on their own pages.
        ASSERT_NE(Field<QSlider>(f, "Brightness"), nullptr);
        // 10 is the device's current value; the default would show 0.
        EXPECT_EQ(Field<QSlider>(f, "Brightness")->value(), 10);
        EXPECT_EQ(Field<QSlider>(f, "Brightness")->minimum(), -64);
        EXPECT_TRUE(Field<QCheckBox>(f, "White Balance, Automatic")->isChecked());
        EXPECT_EQ(Field<QComboBox>(f, "Power Line Frequency")->currentText(), "50 Hz");
        EXPECT_EQ(Field<QComboBox>(f, "Power Line Frequency")->count(), 3);
        EXPECT_TRUE(tabs->widget(1)->isAncestorOf(Field<QSlider>(f, "Exposure")));
        EXPECT_FALSE(tabs->widget(0)->isAncestorOf(Field<QSlider>(f, "Exposure")));
    });
    EXPECT_EQ(device.refs, 1u) << "the frame gives its reference back";
}

// Opened with no owner, as the program opens it, the frame is a window of its own: the window
// whose loop opened it stays usable. Once that window's loop is ended, the frame is cancelled
// first, so it never stays behind a closed window.
TEST(PropertyFrame, WithoutAnOwnerTheWindowBeneathStaysUsableAndItsEndCancelsTheFrame)
{
    QDialog owner;
    auto* button = new QPushButton("Press", &owner);
    button->setGeometry(10, 10, 80, 25);
    int presses = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++presses; });
    FakeControls device;
    const auto before = device.values[kBrightness];
    // Queued so that it runs inside the owner's modal loop, which the last line of the test
    // starts. The frame's loop is then nested in the owner's.
    QTimer::singleShot(0, &owner, [&] {
        RunFrame(&device, {CLSID_VideoProcAmpPropertyPage}, [&](QDialog* f) {
            EXPECT_EQ(f->parentWidget(), &owner);
            EXPECT_EQ(RunningModalWindows().back(), f) << "the frame's loop is the layer's own";
            // The click goes to the window handle rather than to the button, so it passes through
            // Qt's check for windows blocked by a modal one. Sent straight to the widget it would
            // not test that.
            QTest::mouseClick(owner.windowHandle(), Qt::LeftButton, {}, button->geometry().center());
            EXPECT_EQ(presses, 1) << "the window beneath took no click";
            // End moves a focused slider to its maximum, so brightness goes from 10 to 64. This
            // relies on the brightness slider having the focus when the frame opens.
            QTest::keyClick(f->windowHandle(), Qt::Key_End);
            EXPECT_EQ(device.values[kBrightness], 64) << "the frame takes keys itself";
            // Called from within the frame's own loop. The frame must be hidden and the value back
            // at 10 before the action returns, so RunFrame's own reject cannot be what restored
            // it.
            CancelModalWindowsAbove(owner);
            EXPECT_FALSE(f->isVisible()) << "the frame stayed as the window beneath ended";
            EXPECT_EQ(device.values[kBrightness], before) << "cancelled as by its Cancel button";
        });
        // Reached only after the frame's nested loop has returned; it ends the owner's loop and
        // with it the test.
        owner.done(QDialog::Accepted);
    });
    RunModalWindow(owner);
}

TEST(PropertyFrame, FitsOnTheScreenWhateverTheNumberOfControls)
{
    // With none added the page should fit. Eighty more sliders make it longer than the screen
    // allows, so the frame has to limit its height and scroll.
    for (const int extra : {0, 80}) {
        FakeControls device;
        device.extraSliders = extra;
        RunFrame(&device, {CLSID_VideoProcAmpPropertyPage, CLSID_CameraControlPropertyPage}, [&](QDialog* f) {
            const QRect screen = f->screen()->availableGeometry();
            EXPECT_TRUE(screen.contains(f->frameGeometry())) << extra << " more: " << f->frameGeometry().height();
            QPushButton* cancel = Button(f, QDialogButtonBox::Cancel);
            // The button is checked by its own global rectangle, so it must stay reachable even
            // when the page scrolls.
            EXPECT_TRUE(screen.contains(QRect(cancel->mapToGlobal(QPoint(0, 0)), cancel->size())));
            auto* page = qobject_cast<QScrollArea*>(f->findChild<QTabWidget*>()->widget(0));
            ASSERT_NE(page, nullptr);
            // A page that fits is shown whole; a longer one scrolls.
            EXPECT_EQ(page->verticalScrollBar()->maximum() > 0, extra > 0) << extra << " more";
        });
    }
}

TEST(PropertyFrame, ChangesAreLiveAndCancelPutsBackTheOpeningValues)
{
    struct Case {
        const char* what;
        QDialogButtonBox::StandardButton close;
        LONG brightnessAfter;
        LONG powerLineAfter;
    };
    // NoButton stands for closing with Escape. The restored values, 10 and 1, are those the fake
    // device opens with, and each case gets a new device.
    for (const Case c : {Case{"OK keeps", QDialogButtonBox::Ok, 40, 2}, Case{"Cancel restores", QDialogButtonBox::Cancel, 10, 1},
                         Case{"Escape restores", QDialogButtonBox::NoButton, 10, 1}}) {
        FakeControls device;
        RunFrame(&device, {CLSID_VideoProcAmpPropertyPage}, [&](QDialog* f) {
            Field<QSlider>(f, "Brightness")->setValue(40);
            EXPECT_EQ(device.values[kBrightness], 40) << c.what << ": set while the frame is open";
            QComboBox* menu = Field<QComboBox>(f, "Power Line Frequency");
            menu->setCurrentIndex(2);
            // Setting the index in code does not emit activated, which Qt keeps for a choice made
            // by the user, so the test emits it itself.
            emit menu->activated(2);
            EXPECT_EQ(device.values[kPowerLine], 2) << c.what;
            // Escape is sent to the slider, not to the dialog, so it has to travel up from the
            // focused control as it does for a user.
            if (c.close == QDialogButtonBox::NoButton) QTest::keyClick(Field<QSlider>(f, "Brightness"), Qt::Key_Escape);
            else Button(f, c.close)->click();
            // Checked before RunFrame's own reject, so the frame must have been closed by the
            // button or key.
            EXPECT_FALSE(f->isVisible()) << c.what;
        });
        EXPECT_EQ(device.values[kBrightness], c.brightnessAfter) << c.what;
        EXPECT_EQ(device.values[kPowerLine], c.powerLineAfter) << c.what;
    }
}

TEST(PropertyFrame, AnAutomaticModeRulesItsManualControl)
{
    FakeControls device;
    RunFrame(&device, {CLSID_VideoProcAmpPropertyPage}, [&](QDialog* f) {
        QWidget* temperature = f->findChild<QWidget*>("White Balance Temperature");
        EXPECT_FALSE(temperature->isEnabled()) << "automatic white balance is on";
        // Turning the flag off changes what IsActive answers for the temperature, so the frame has
        // to ask again for the control to become enabled.
        Field<QCheckBox>(f, "White Balance, Automatic")->click();
        EXPECT_EQ(device.values[kAutoWhite], 0);
        EXPECT_TRUE(temperature->isEnabled());
        // A slider step of 10: values in between go to the step below.
        Field<QSlider>(f, "White Balance Temperature")->setValue(5005);
        EXPECT_EQ(device.values[kWhiteTemperature], 5000);
        // Default puts every control of the page back to the driver's default.
        for (QPushButton* b : f->findChildren<QPushButton*>())
            if (b->text() == "Default" && b->isVisible()) b->click();
        EXPECT_EQ(device.values[kBrightness], 0);
        EXPECT_EQ(device.values[kWhiteTemperature], 4600);
        EXPECT_EQ(device.values[kAutoWhite], 1);
        EXPECT_FALSE(temperature->isEnabled());
        EXPECT_EQ(device.values[kExposure], 250) << "the other page is left alone";
    });
}

TEST(PropertyFrame, AnObjectWithoutControlsOpensNothing)
{
    // Answers no interface at all, so the frame cannot get any controls from it. The reference
    // counts are constants because the object lives on the stack.
    struct Plain final : IUnknown {
        HRESULT QueryInterface(REFIID, void** ppv) override
        {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        ULONG AddRef() override { return 2; }
        ULONG Release() override { return 1; }
    } plain;
    const CLSID page = CLSID_VideoProcAmpPropertyPage;
    IUnknown* objects[] = {&plain};
    EXPECT_EQ(OleCreatePropertyFrame(nullptr, 30, 30, nullptr, 1, objects, 1, &page, 0, 0, nullptr), E_NOINTERFACE);
    // With no objects and a null array the answer is a different error from that for an object
    // lacking the interface.
    EXPECT_EQ(OleCreatePropertyFrame(nullptr, 30, 30, nullptr, 0, nullptr, 1, &page, 0, 0, nullptr), E_POINTER);
    EXPECT_EQ(OpenFrame(), nullptr);
}
