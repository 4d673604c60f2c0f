// The recorder on the main window offscreen with the virtual camera and microphone:
// start and stop, the numbering of the files, the failed start and the settings dialogs.
#include "app/capture_dlg.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/mfc/app.h"
#include "platform/testing/window_internals.h"
#include "platform/testing/fake_devices.h"
#include "platform/testing/modal_script.h"
#include "recording/output_names.h"
#include "res/resource_ids.h"
#include "tests/support/avi_reader.h"
#include "tests/support/main_window_driver.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/program_messages.h"

namespace {

CWinApp theTestApp("Camera");


// The checked radio of the master stream group, or 0.
int CheckedMaster(CWnd& dlg)
{
    // Reads the checked state from the Qt widgets behind the controls, not from g_nMasterStream,
    // so a test can compare what the dialog shows with what the program stored.
    for (int id : {IDC_MASTER_NONE, IDC_MASTER_AUDIO, IDC_MASTER_VIDEO})
        if (static_cast<QAbstractButton*>(WidgetOf(dlg.GetDlgItem(id)->m_hWnd))->isChecked()) return id;
    return 0;
}

struct Recorder : MainWindowFixture {
    // Read from disk at each call, as text: tests see what the program has written so far, and
    // compare with "8", not 8.
    static std::string Counter() { return ReadWholeFile(CounterPath()); }
    // Points "Output file path" at the test's folder, as a user typing a folder would.
    void UseFolder(CCaptureDlg& dlg) { SetItemText(dlg, IDC_OUTPUT_PATH, m_folder.File("anything.avi")); }
    // Records for a moment and stops; the file name recorded, or nothing when the start failed.
    static std::string RecordBriefly(CCaptureDlg& dlg)
    {
        Click(dlg, IDC_RECORD);
        // Returns before the second click, which after a failed start would begin a recording
        // instead of ending one.
        if (!dlg.m_bRecording) return {};
        // The start puts the name it settled on into the path field, so the field is read after
        // the first click.
        const std::string file = ItemText(dlg, IDC_OUTPUT_PATH);
        // Long enough for pictures to reach the file; a recording without any would fail the frame
        // counts.
        Wait(1500);
        Click(dlg, IDC_RECORD);
        return file;
    }

    // googletest builds a new fixture object for each test, so each has its own folder and no
    // numbered files from another test.
    TempFolder m_folder;
};

}  // namespace

// Follows the number through two recordings: counter 7 gives ruvo-00007.avi and is stored as 8 at
// the start, the stop leaves it at 8, and the second recording takes ruvo-00008.avi and stores 9.
TEST_F(Recorder, StartUsesTheCounterAndStopLeavesIt)
{
    WriteWholeFile(CounterPath(), "7");
    RunMainWindow([&](CCaptureDlg& dlg) {
        UseFolder(dlg);
        Click(dlg, IDC_RECORD);
        ASSERT_TRUE(dlg.m_bRecording);
        const std::string file = m_folder.File("ruvo-00007.avi");
        EXPECT_EQ(ItemText(dlg, IDC_OUTPUT_PATH), file);
        EXPECT_EQ(ItemText(dlg, IDC_RECORD), "Stop recorder");
        // The same button now stops the recording, so it has to stay usable while the settings
        // around it are locked.
        EXPECT_TRUE(dlg.GetDlgItem(IDC_RECORD)->IsWindowEnabled());
        EXPECT_FALSE(dlg.GetDlgItem(IDC_RECORD_SETTINGS)->IsWindowEnabled());
        EXPECT_FALSE(dlg.GetDlgItem(IDC_AUDIO)->IsWindowEnabled());
        EXPECT_EQ(Counter(), "8") << "the counter is written before the recording runs";
        Wait(1500);

        Click(dlg, IDC_RECORD);
        EXPECT_FALSE(dlg.m_bRecording);
        EXPECT_EQ(ItemText(dlg, IDC_RECORD), "Run recorder");
        EXPECT_TRUE(dlg.GetDlgItem(IDC_RECORD_SETTINGS)->IsWindowEnabled());
        EXPECT_EQ(Counter(), "8");
        EXPECT_TRUE(Messages().empty());

        const AviInfo avi = ReadAvi(file);
        ASSERT_TRUE(avi.valid) << file;
        // An assertion that ends the test body, because streams[0] is read next.
        ASSERT_EQ(avi.streams.size(), 1u) << "sound is off until it is enabled";
        EXPECT_EQ(avi.streams[0].type, "vids");
        EXPECT_EQ(avi.streams[0].width, 320);
        EXPECT_EQ(avi.streams[0].height, 240);
        EXPECT_GT(avi.totalFrames, 0u);

        // The next start takes the next number from the same folder.
        EXPECT_EQ(RecordBriefly(dlg), m_folder.File("ruvo-00008.avi"));
        EXPECT_EQ(Counter(), "9");
    });
}

// Counter 7 meets two taken names: 7 and 8 are passed over, 9 is recorded and 10 is stored. The
// old files hold plain text, so comparing their contents afterwards shows that neither was
// touched.
TEST_F(Recorder, AnExistingNumberedFileIsNeverOverwritten)
{
    WriteWholeFile(CounterPath(), "7");
    WriteWholeFile(m_folder.File("ruvo-00007.avi"), "an earlier recording");
    WriteWholeFile(m_folder.File("ruvo-00008.avi"), "another one");
    RunMainWindow([&](CCaptureDlg& dlg) {
        UseFolder(dlg);
        EXPECT_EQ(RecordBriefly(dlg), m_folder.File("ruvo-00009.avi"));
        EXPECT_EQ(Counter(), "10") << "the counter goes on after the free number";
    });
    EXPECT_EQ(ReadWholeFile(m_folder.File("ruvo-00007.avi")), "an earlier recording");
    EXPECT_EQ(ReadWholeFile(m_folder.File("ruvo-00008.avi")), "another one");
    EXPECT_TRUE(ReadAvi(m_folder.File("ruvo-00009.avi")).valid);
}

TEST_F(Recorder, AFailedStartRecoversAndGivesTheNumberBack)
{
    WriteWholeFile(CounterPath(), "7");
    RunMainWindow([&](CCaptureDlg& dlg) {
        UseFolder(dlg);
        // Clears the selection in the compressor list; the recorder cannot start without one,
        // which gives the test its failed start.
        dlg.m_cbVideoCompressor.SetCurSel(-1);
        Click(dlg, IDC_RECORD);
        EXPECT_FALSE(dlg.m_bRecording);
        ASSERT_EQ(Messages().size(), 1u);
        EXPECT_EQ(Messages()[0], kFailedStart);
        EXPECT_EQ(ItemText(dlg, IDC_RECORD), "Run recorder");
        EXPECT_TRUE(dlg.GetDlgItem(IDC_RECORD)->IsWindowEnabled());
        EXPECT_TRUE(dlg.GetDlgItem(IDC_RECORD_SETTINGS)->IsWindowEnabled());
        // A start that succeeds from 7 leaves 8 in the file, so 7 here means that the failure cost
        // no number.
        EXPECT_EQ(Counter(), "7");
        EXPECT_FALSE(dlg.m_bTimerPaused) << "the preview runs again";
        EXPECT_NE(dlg.m_pFrameBuf, nullptr);

        // With a compressor selected again the same number is used.
        dlg.m_cbVideoCompressor.SetCurSel(0);
        // Since a start passes over names that exist, getting 7 again also shows that the failed
        // start left no ruvo-00007.avi behind.
        EXPECT_EQ(RecordBriefly(dlg), m_folder.File("ruvo-00007.avi"));
    });
}

TEST_F(Recorder, AnEnlargedSizeRecordsAt800x600)
{
    WriteWholeFile(CounterPath(), "0");
    // Declared outside the lambda so that the file can be read after the window has closed.
    std::string file;
    RunMainWindow([&](CCaptureDlg& dlg) {
        UseFolder(dlg);
        Click(dlg, IDC_SIZE_3_5MP);
        Wait(300);
        // Makes sure the enlarged size has taken effect; otherwise the adjustment below would have
        // nothing to adjust.
        ASSERT_TRUE(dlg.m_bUpscale);
        file = RecordBriefly(dlg);
        ASSERT_FALSE(Messages().empty());
        // The user is told once that the size was changed. The window itself moves to the new size
        // as well, not just the file: its width becomes 800 and enlarging is switched off.
        EXPECT_EQ(Messages()[0], kSizeAdjusted);
        EXPECT_EQ(Messages().size(), 1u);
        EXPECT_EQ(dlg.m_nWidth, 800);
        EXPECT_FALSE(dlg.m_bUpscale);
    });
    const AviInfo avi = ReadAvi(file);
    ASSERT_TRUE(avi.valid) << file;
    ASSERT_EQ(avi.streams.size(), 1u);
    EXPECT_EQ(avi.streams[0].width, 800);
    EXPECT_EQ(avi.streams[0].height, 600);
}

TEST_F(Recorder, EnabledAudioAddsASoundStream)
{
    RunMainWindow([&](CCaptureDlg& dlg) {
        UseFolder(dlg);
        Click(dlg, IDC_AUDIO);
        EXPECT_TRUE(dlg.m_bAudioEnabled);
        EXPECT_EQ(ItemText(dlg, IDC_AUDIO), "Disable audio");
        const std::string file = RecordBriefly(dlg);
        int sound = 0;
        // Each comparison adds 0 or 1, so the sum is the number of sound streams. Exactly one is
        // expected, whatever its position in the file.
        for (const auto& s : ReadAvi(file).streams) sound += s.type == "auds";
        EXPECT_EQ(sound, 1) << file;

        Click(dlg, IDC_AUDIO);
        EXPECT_FALSE(dlg.m_bAudioEnabled);
        EXPECT_EQ(ItemText(dlg, IDC_AUDIO), "Enable audio");
    });
}

TEST_F(Recorder, MasterStreamIsChosenByTheClickAndShownAtTheNextOpening)
{
    RunMainWindow([&](CCaptureDlg& dlg) {
        int shown = -1;
        // Scripted before the click that opens the dialog, because the action has to run while the
        // dialog is open. The results go into locals and are checked once the click has returned.
        ScriptDialogAction([&](CDialog* d) {
            shown = CheckedMaster(*d);
            Click(*d, IDC_MASTER_VIDEO);
            d->EndDialog(IDCANCEL);  // Escape keeps the click
        });
        Click(dlg, IDC_AUDIO_SETTINGS);
        EXPECT_EQ(shown, IDC_MASTER_AUDIO) << "audio leads at first";
        // The radio stores its value as it is clicked, so ending with IDCANCEL does not take it
        // back: 2 stands for video, as 1 does for audio and 255 for none.
        EXPECT_EQ(g_nMasterStream, 2);

        ScriptDialogAction([&](CDialog* d) {
            shown = CheckedMaster(*d);
            Click(*d, IDC_MASTER_NONE);
            Click(*d, IDC_SETTINGS_OK);
        });
        Click(dlg, IDC_AUDIO_SETTINGS);
        // The second opening has to show the choice made in the cancelled first one, which proves
        // that the dialog starts from the stored value.
        EXPECT_EQ(shown, IDC_MASTER_VIDEO);
        EXPECT_EQ(g_nMasterStream, 255);

        // Nothing opens at an enlarged size.
        Click(dlg, IDC_SIZE_5_0MP);
        Wait(300);
        bool opened = false;
        // Waits for either of the two dialogs. If one did open, the action would note it and end
        // it, so the test fails instead of hanging.
        ScriptDialogAction([&](CDialog* d) {
            opened = true;
            d->EndDialog(IDCANCEL);
        });
        Click(dlg, IDC_AUDIO_SETTINGS);
        Click(dlg, IDC_RECORD_SETTINGS);
        EXPECT_FALSE(opened);
        // Takes back the action that was never used; it refers to the local variable opened, which
        // is gone after this lambda.
        ScriptDialogAction({});
    });
}

// The typed path supplies just its folder: with counter 3, "typed-name.avi" becomes
// ruvo-00003.avi. A name picked with Browse is treated differently and kept whole.
TEST_F(Recorder, SettingsSetTheCounterAndTheFolder)
{
    WriteWholeFile(CounterPath(), "12");
    RunMainWindow([&](CCaptureDlg& dlg) {
        UseFolder(dlg);
        std::string counterShown, pathShown;
        ScriptDialogAction([&](CDialog* d) {
            counterShown = ItemText(*d, IDC_COUNTER);
            pathShown = ItemText(*d, IDC_AVI_PATH);
            SetItemText(*d, IDC_COUNTER, "3");
            SetItemText(*d, IDC_AVI_PATH, m_folder.File("typed-name.avi"));
            Click(*d, IDOK);
        });
        Click(dlg, IDC_RECORD_SETTINGS);
        EXPECT_EQ(counterShown, "12");
        EXPECT_EQ(pathShown, m_folder.File("ruvo-00012.avi"));
        // OK writes the counter at once, before any recording has started.
        EXPECT_EQ(Counter(), "3");
        EXPECT_EQ(ItemText(dlg, IDC_OUTPUT_PATH), m_folder.File("ruvo-00003.avi"));
        EXPECT_EQ(RecordBriefly(dlg), m_folder.File("ruvo-00003.avi"));
    });
}

TEST_F(Recorder, AnInvalidCounterIsRefused)
{
    // One above the largest accepted number, 99999, and no number at all.
    for (const char* bad : {"100000", ""}) {
        WriteWholeFile(CounterPath(), "5");
        BeginModalScript();
        RunMainWindow([&](CCaptureDlg& dlg) {
            // Filled in while the dialog is open and checked after it has closed. The starting
            // values differ from the expected ones, so an action that never ran is noticed.
            size_t atChange = 0, atOK = 0;
            bool stillOpen = false;
            std::string counterAtOK;
            ScriptDialogAction([&](CDialog* d) {
                SetItemText(*d, IDC_COUNTER, bad);
                // Taken between typing and OK to tell the two reports apart: 1 message after the
                // change, 2 after the refused OK.
                atChange = Messages().size();
                Click(*d, IDOK);
                atOK = Messages().size();
                stillOpen = d->IsWindowVisible();
                // Read before the valid number goes in, to show that the refused one never reached
                // the file.
                counterAtOK = Counter();
                // The largest number that is accepted. It also lets OK close the dialog, which the
                // refused attempt left open.
                SetItemText(*d, IDC_COUNTER, "99999");
                Click(*d, IDOK);
            });
            Click(dlg, IDC_RECORD_SETTINGS);
            EXPECT_EQ(atChange, 1u) << "\"" << bad << "\" is reported as it is typed";
            EXPECT_EQ(atOK, 2u) << "\"" << bad << "\" again at OK";
            EXPECT_TRUE(stillOpen) << bad;
            EXPECT_EQ(counterAtOK, "5") << bad;
            EXPECT_EQ(Counter(), "99999");
            EXPECT_EQ(dlg.m_nAviCounter, 99999);
        });
        EndModalScript();
    }
}

// A name picked with Browse is recorded as it stands, although the file exists. The choice holds
// for one recording, after which numbering goes on from the untouched counter 4.
TEST_F(Recorder, BrowsedFileIsRecordedWithoutANumber)
{
    WriteWholeFile(CounterPath(), "4");
    const std::string chosen = m_folder.File("mine.avi");
    WriteWholeFile(chosen, "kept until the recording replaces it");
    RunMainWindow([&](CCaptureDlg& dlg) {
        UseFolder(dlg);
        std::string proposed;
        ScriptDialogAction([&](CDialog* d) {
            // The answer has to be ready before Browse is clicked, since the file dialog asks for
            // it during that click.
            ScriptFileDialogAnswer([&]() -> std::optional<std::string> { return chosen; });
            Click(*d, IDC_AVI_BROWSE);
            EXPECT_EQ(ItemText(*d, IDC_AVI_PATH), chosen);
            EXPECT_EQ(ReadWholeFile(chosen), "kept until the recording replaces it") << "Browse deletes nothing";
            Click(*d, IDOK);
        });
        Click(dlg, IDC_RECORD_SETTINGS);
        EXPECT_TRUE(g_bAviFileChosen);
        EXPECT_EQ(ItemText(dlg, IDC_OUTPUT_PATH), chosen);
        EXPECT_EQ(RecordBriefly(dlg), chosen);
        EXPECT_EQ(Counter(), "4") << "a chosen file takes no number";
        // The start used up the mark. Were it still set, the next recording would go to the same
        // file again.
        EXPECT_FALSE(g_bAviFileChosen);
        // The mark is used once: the next start is numbered again.
        EXPECT_EQ(RecordBriefly(dlg), m_folder.File("ruvo-00004.avi"));
    });
    // The file held plain text before, so a valid AVI shows that the recording replaced it.
    EXPECT_TRUE(ReadAvi(chosen).valid);
}

TEST_F(Recorder, BrowseWithoutOKDropsTheChosenFile)
{
    WriteWholeFile(CounterPath(), "4");
    const std::string chosen = m_folder.File("mine.avi");
    RunMainWindow([&](CCaptureDlg& dlg) {
        UseFolder(dlg);
        // Read after UseFolder, so the comparison below is with the test's own folder and not with
        // the path the window opened with.
        const std::string before = ItemText(dlg, IDC_OUTPUT_PATH);
        ScriptDialogAction([&](CDialog* d) {
            ScriptFileDialogAnswer([&]() -> std::optional<std::string> { return chosen; });
            Click(*d, IDC_AVI_BROWSE);
            // Leaves without OK after Browse has filled the field: the chosen name must reach
            // neither the main window nor the next recording, which is numbered as usual.
            d->SendMessage(WM_CLOSE);  // the close box
        });
        Click(dlg, IDC_RECORD_SETTINGS);
        EXPECT_FALSE(g_bAviFileChosen);
        EXPECT_EQ(ItemText(dlg, IDC_OUTPUT_PATH), before);
        EXPECT_EQ(RecordBriefly(dlg), m_folder.File("ruvo-00004.avi"));
    });
    EXPECT_FALSE(std::filesystem::exists(chosen));
}

namespace {

// The controls the recorder locks, and those it must leave alone.
void ExpectControls(CCaptureDlg& dlg, bool recording, const char* when)
{
    // These are enabled exactly when nothing is recording, so one call checks the lock and, with
    // recording false, the release.
    for (int id : {IDC_SIZE_DEFAULT, IDC_SIZE_480KP, IDC_SIZE_1_3MP, IDC_SIZE_2_0MP, IDC_SIZE_3_5MP, IDC_SIZE_5_0MP,
                   IDC_SHOW_TIME, IDC_AUDIO_SETTINGS, IDC_RECORD_SETTINGS, IDC_AUDIO})
        EXPECT_EQ(dlg.GetDlgItem(id)->IsWindowEnabled(), !recording) << when << ": control " << id;
    // Expected to be enabled in either state. IDC_RECORD belongs here because it stops the
    // recording.
    for (int id : {IDC_POSITION_DEFAULT, IDC_POSITION_OUTSIDE, IDC_SNAP_SHOT, IDC_PROPERTY, IDC_TIMER_SHOT, IDC_ABOUT,
                   IDC_IMAGE_SETTINGS, IDC_EXIT, IDC_VIDEO_COMPRESSOR, IDC_OUTPUT_PATH, IDC_AUDIO_DEVICE,
                   IDC_AUDIO_COMPRESSOR, IDC_RECORD})
        EXPECT_TRUE(dlg.GetDlgItem(id)->IsWindowEnabled()) << when << ": control " << id;
}

}  // namespace

TEST_F(Recorder, ARecordingLocksTheControlsAndSwitchesTheStampOff)
{
    RunMainWindow([&](CCaptureDlg& dlg) {
        UseFolder(dlg);
        // Switched on first, so that the start has a stamp to switch off.
        Click(dlg, IDC_SHOW_TIME);
        ASSERT_TRUE(dlg.m_bShowTime);
        ExpectControls(dlg, false, "before");

        Click(dlg, IDC_RECORD);
        ASSERT_TRUE(dlg.m_bRecording);
        ExpectControls(dlg, true, "during");
        EXPECT_FALSE(dlg.m_bShowTime);
        EXPECT_EQ(ItemText(dlg, IDC_SHOW_TIME), "Show time");
        Wait(500);
        EXPECT_TRUE(dlg.m_bTimerPaused == false) << "the preview runs on through the recording";

        Click(dlg, IDC_RECORD);
        ExpectControls(dlg, false, "after");
        // Stopping unlocks the controls but does not bring the stamp back; the user has to switch
        // it on again.
        EXPECT_FALSE(dlg.m_bShowTime);
    });
}

// Nothing clicks stop: the action returns while the recorder runs, and closing the window has to
// finish the file. It is examined after RunMainWindow has returned.
TEST_F(Recorder, ClosingWhileRecordingLeavesACompleteFile)
{
    WriteWholeFile(CounterPath(), "2");
    RunMainWindow([&](CCaptureDlg& dlg) {
        UseFolder(dlg);
        Click(dlg, IDC_RECORD);
        ASSERT_TRUE(dlg.m_bRecording);
        Wait(1500);
    });
    const AviInfo avi = ReadAvi(m_folder.File("ruvo-00002.avi"));
    EXPECT_TRUE(avi.complete);
    EXPECT_TRUE(avi.hasIndex);
    EXPECT_GT(avi.totalFrames, 10u);
    // The start had already moved the counter from 2 to 3.
    EXPECT_EQ(Counter(), "3") << "closing writes no counter";
}

// Runs each compressor list twice in the same window, so that a fallback in the first recording is
// seen not to spoil the second.
TEST_F(Recorder, SoundGoesThroughTheCompressorOrFallsBackToPCM)
{
    struct Case {
        const char* what;
        std::optional<std::vector<FakeDevice>> compressors;  // nullopt: the installed encoders
        bool compressed;
        bool fallBack;
    };
    FakeDevice refusing;
    refusing.friendlyName = "Refusing audio compressor";
    // This device is listed like any other and fails later, when it is offered the sound; the
    // recording must then go on without it.
    refusing.refusesInput = true;
    const Case cases[] = {
        {"the first listed compressor", std::nullopt, true, false},
        {"no audio compressor listed", std::vector<FakeDevice>{}, false, false},
        {"a compressor that cannot take the sound", std::vector<FakeDevice>{refusing}, false, true},
    };
    for (const Case& c : cases) {
        ClearFakeDevices();
        // An empty vector and nullopt differ: the first installs a list with nothing in it, the
        // second leaves the installed encoders in place after the clearing above.
        if (c.compressors) InstallFakeDevices(CLSID_AudioCompressorCategory, *c.compressors);
        BeginModalScript();
        RunMainWindow([&](CCaptureDlg& dlg) {
            UseFolder(dlg);
            Click(dlg, IDC_AUDIO);
            for (int run = 1; run <= 2; ++run) {
                const std::string file = RecordBriefly(dlg);
                ASSERT_FALSE(file.empty()) << c.what;
                const AviInfo avi = ReadAvi(file);
                // Both streams must be there before streams[1] is read; picture comes first and
                // sound second.
                ASSERT_EQ(avi.streams.size(), 2u) << c.what;
                EXPECT_EQ(avi.streams[1].type, "auds") << c.what;
                // Format tag 1 is plain PCM in the WAVE format, so any other tag means that the
                // sound was compressed.
                EXPECT_EQ(avi.streams[1].formatTag != 1, c.compressed) << c.what << ": tag " << avi.streams[1].formatTag;
                // Told once for each recording that falls back.
                EXPECT_EQ(Messages().size(), c.fallBack ? static_cast<size_t>(run) : 0u) << c.what;
                if (c.fallBack && !Messages().empty()) {
                    EXPECT_EQ(Messages().back(), kSoundFallBack);
                }
            }
        });
        EndModalScript();
    }
}

// The master stream the multiplexer of a running recording was given.
static long MasterStreamOf(IGraphBuilder* graph)
{
    IBaseFilter* mux = nullptr;
    // Returns -2 when the multiplexer cannot be asked, because -1 is a real answer: no master
    // stream. A successful search hands over a reference, which is released at the end.
    if (graph == nullptr || FAILED(graph->FindFilterByName(u"AVI Mux", &mux))) return -2;
    IConfigAviMux* config = nullptr;
    LONG stream = -2;
    // The stream stays at -2 if the interface is not offered, and the filter is released on that
    // path too.
    if (SUCCEEDED(mux->QueryInterface(IID_IConfigAviMux, reinterpret_cast<void**>(&config)))) {
        config->GetMasterStream(&stream);
        config->Release();
    }
    mux->Release();
    return stream;
}

// The stored value is not the stream index and has to be translated on its way to the multiplexer:
// 255 becomes -1, 1 (audio) becomes stream 1, and 2 (video) becomes stream 0.
TEST_F(Recorder, MasterStreamReachesTheMultiplexer)
{
    struct Case {
        int radio;
        unsigned char stored;
        long index;  // the multiplexer's stream: video 0, sound 1
    };
    for (const Case c : {Case{IDC_MASTER_NONE, 255, -1}, Case{IDC_MASTER_AUDIO, 1, 1}, Case{IDC_MASTER_VIDEO, 2, 0}}) {
        RunMainWindow([&](CCaptureDlg& dlg) {
            UseFolder(dlg);
            ScriptDialogAction([&](CDialog* d) { Click(*d, c.radio); Click(*d, IDC_SETTINGS_OK); });
            Click(dlg, IDC_AUDIO_SETTINGS);
            EXPECT_EQ(g_nMasterStream, c.stored);
            // Adds the sound stream; without it there would be no stream 1 for the audio choice to
            // name.
            Click(dlg, IDC_AUDIO);
            Click(dlg, IDC_RECORD);
            ASSERT_TRUE(dlg.m_bRecording);
            const std::string file = ItemText(dlg, IDC_OUTPUT_PATH);
            // Asked between start and stop, while the graph being recorded with is in place.
            EXPECT_EQ(MasterStreamOf(dlg.m_capture.m_pGraph), c.index) << "master stream " << int(c.stored);
            Wait(1500);
            Click(dlg, IDC_RECORD);
            // Checks that the choice of master drops neither picture nor sound, including when
            // there is no master.
            EXPECT_EQ(ReadAvi(file).streams.size(), 2u) << "master stream " << int(c.stored);
        });
    }
}
