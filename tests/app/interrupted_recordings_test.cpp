// Recordings an earlier run left unfinished, at the main window's start: the
// window comes up and works while they are finished, the user hears of them
// after, and closing the window leaves a finishing for the next start.
#include "app/capture_dlg.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/mfc/app.h"
#include "platform/testing/window_internals.h"
#include "recording/counter_file.h"
#include "recording/output_names.h"
#include "res/resource_ids.h"
#include "tests/support/avi_reader.h"
#include "tests/support/left_notes.h"
#include "tests/support/main_window_driver.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

const std::string kFinishedText =
    "A recording was cut short when the program last ended.\nIt was finished and plays up to where it stopped:\n";

std::string Le32Bytes(std::uint32_t v)
{
    return {char(v & 0xff), char(v >> 8 & 0xff), char(v >> 16 & 0xff), char(v >> 24 & 0xff)};
}
std::string Le16Bytes(std::uint16_t v) { return {char(v & 0xff), char(v >> 8 & 0xff)}; }
std::string Chunk(const std::string& id, const std::string& body)
{
    return id + Le32Bytes(std::uint32_t(body.size())) + body + (body.size() % 2 != 0 ? std::string(1, '\0') : "");
}
std::string List(const std::string& kind, const std::string& body)
{
    return "LIST" + Le32Bytes(std::uint32_t(4 + body.size())) + kind + body;
}

// What the multiplexer writes before the first picture of a 160 x 120 Motion
// JPEG recording at 30 pictures a second, as a kill leaves it: no sizes, no
// counts, room kept for the super index; up to the movi list's first chunk.
std::string CutShortHeader()
{
    std::string avih = Le32Bytes(33333) + Le32Bytes(0) + Le32Bytes(0) + Le32Bytes(0x10) + Le32Bytes(0) + Le32Bytes(0) +
                       Le32Bytes(1) + Le32Bytes(0) + Le32Bytes(160) + Le32Bytes(120) + std::string(16, '\0');
    std::string strh = "vidsMJPG" + Le32Bytes(0) + Le32Bytes(0) + Le32Bytes(0) + Le32Bytes(1) + Le32Bytes(30) +
                       Le32Bytes(0) + Le32Bytes(0) + Le32Bytes(0) + Le32Bytes(0xffffffff) + Le32Bytes(0) +
                       Le16Bytes(0) + Le16Bytes(0) + Le16Bytes(160) + Le16Bytes(120);
    std::string strf = Le32Bytes(40) + Le32Bytes(160) + Le32Bytes(120) + Le16Bytes(1) + Le16Bytes(24) + "MJPG" +
                       Le32Bytes(160 * 120 * 3) + std::string(16, '\0');
    const std::string strl = Chunk("strh", strh) + Chunk("strf", strf) + Chunk("JUNK", std::string(24 + 16 * 32, '\0'));
    const std::string hdrl =
        Chunk("avih", avih) + List("strl", strl) + List("odml", Chunk("dmlh", std::string(248, '\0')));
    return "RIFF" + Le32Bytes(0) + "AVI " + List("hdrl", hdrl) + "LIST" + Le32Bytes(0) + "movi";
}

std::string Picture(int n)
{
    std::string jpeg = "\xff\xd8" + std::string(996, char('a' + n)) + "\xff\xd9";
    return Chunk("00dc", jpeg);
}


// The note a killed run left beside its recordings, naming file (header: its first bytes).
struct LeftNote {
    LeftNote(const std::string& file, const std::string& header)
    {
        const long pid = EndedProcess();
        path = std::string(GetRecordingsFolder()) + kRecordingNotePrefix + std::to_string(pid);
        std::ofstream(path, std::ios::binary) << LeftNoteText(file, pid, "12345", header);
    }
    ~LeftNote() { std::filesystem::remove(path); }
    bool Present() const { return std::filesystem::exists(path); }
    std::string path;
};

// The RIFF size covers the file: finished.
bool Finished(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::string head(8, '\0');
    in.read(head.data(), 8);
    return in && Le32(head, 4) + 8 == std::filesystem::file_size(file);
}

struct InterruptedRecordings : MainWindowFixture {
    // The main window, as the program makes it, without a loop of its own.
    void Open()
    {
        AfxGetApp()->m_pMainWnd = &m_dlg;
        ASSERT_TRUE(m_dlg.Create(IDD_CAPTURE_DIALOG));
        ASSERT_TRUE(::IsWindow(m_dlg.m_hWnd));
    }
    void TearDown() override
    {
        if (::IsWindow(m_dlg.m_hWnd)) m_dlg.DestroyWindow();
        AfxGetApp()->m_pMainWnd = nullptr;
        MainWindowFixture::TearDown();
    }

    TempFolder m_folder;
    CCaptureDlg m_dlg;
};

}  // namespace

TEST_F(InterruptedRecordings, AreToldOnceTheWindowIsUpAndFinished)
{
    const std::string file = m_folder.File("ruvo-00003.avi");
    const std::string header = CutShortHeader();
    WriteWholeFile(file, header + Picture(0) + Picture(1) + Picture(2));
    const LeftNote note(file, header);
    ASSERT_FALSE(Finished(file));

    Open();
    EXPECT_TRUE(Messages().empty()) << "nothing is told before the window is up";
    ASSERT_TRUE(WaitUntil([] { return !Messages().empty(); }, 60000));
    EXPECT_EQ(Messages(), std::vector<std::string>{kFinishedText + file});
    EXPECT_FALSE(note.Present());
    const AviInfo avi = ReadAvi(file);
    EXPECT_TRUE(avi.complete) << "the RIFF size covers the file";
    EXPECT_TRUE(avi.hasIndex);
    EXPECT_EQ(avi.totalFrames, 3u);
    EXPECT_TRUE(::IsWindow(m_dlg.m_hWnd));
}

// A name cannot put lines or terminal codes of its own into the message.
TEST_F(InterruptedRecordings, NamesAreShownWithTheirControlCharactersEscaped)
{
    const std::string file = m_folder.File("ruvo\nA recording\tfrom\x1b[31m.avi");
    const std::string header = CutShortHeader();
    WriteWholeFile(file, header + Picture(0) + Picture(1));
    const LeftNote note(file, header);

    Open();
    ASSERT_TRUE(WaitUntil([] { return !Messages().empty(); }, 60000));
    EXPECT_EQ(Messages(), std::vector<std::string>{kFinishedText + m_folder.Path() +
                                                   "/ruvo\\nA recording\\tfrom\\x1b[31m.avi"});
    EXPECT_TRUE(Finished(file));
}

// Millions of tiny chunks between two pictures: a file no finishing gets
// through before the window is closed.
TEST_F(InterruptedRecordings, ClosingTheWindowStopsAFinishingAndTheNextStartTakesItUp)
{
    const std::string file = m_folder.File("ruvo-00004.avi");
    const std::string header = CutShortHeader();
    {
        std::string tiny;
        for (int i = 0; i < 1 << 16; ++i) tiny += "00dc" + Le32Bytes(2) + "ab";
        std::ofstream out(file, std::ios::binary);
        out << header << Picture(0);
        for (int block = 0; block < 12 * 16; ++block) out << tiny;  // 12.6 million chunks
        out << Picture(1);
    }
    const LeftNote note(file, header);

    Open();
    ASSERT_TRUE(WaitUntil([&] { return ReadWholeFile(note.path).find("\nheader finishing\n") != std::string::npos; }))
        << "the finishing began";
    QSignalSpy ticks(m_dlg.m_hWnd->timers.at(CCaptureDlg::kFrameTimer).get(), &QTimer::timeout);
    EXPECT_TRUE(WaitUntil([&] { return ticks.count() >= 3; })) << "the window's frame tick runs meanwhile";
    EXPECT_TRUE(Messages().empty());

    QElapsedTimer clock;
    clock.start();
    m_dlg.DestroyWindow();
    const qint64 closing = clock.elapsed();
    EXPECT_LT(closing, 1000) << "the window waited for the finishing";
    QApplication::processEvents();
    EXPECT_TRUE(Messages().empty()) << "a stopped finishing tells nothing";
    EXPECT_TRUE(note.Present()) << "left for the next start";
    EXPECT_NE(ReadWholeFile(note.path).find("\nheader finishing\n"), std::string::npos);
    EXPECT_FALSE(Finished(file));

    CCaptureDlg next;
    AfxGetApp()->m_pMainWnd = &next;
    ASSERT_TRUE(next.Create(IDD_CAPTURE_DIALOG));
    EXPECT_TRUE(WaitUntil([] { return !Messages().empty(); }, 120000));
    EXPECT_EQ(Messages(), std::vector<std::string>{kFinishedText + file});
    EXPECT_FALSE(note.Present());
    EXPECT_TRUE(Finished(file));
    next.DestroyWindow();
    AfxGetApp()->m_pMainWnd = nullptr;
}
