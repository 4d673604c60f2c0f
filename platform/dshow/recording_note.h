// Inside the layer only: the note the file writer keeps of the recording it writes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dshow/recording_notes.h"

namespace dshow {

class RecordingNote {
public:
    // Notes the recording into path, just opened and still empty. Null when no
    // notes are kept or the note cannot be written: the recording goes on without one.
    static std::unique_ptr<RecordingNote> Begin(const std::string& path);
    // Adds the file's first bytes (the AVI header, before any chunk), by which
    // the next start tells the file from another put in its place.
    void NoteHeader(const std::uint8_t* header, size_t size);
    // The file is finished: once its data is on the disk, the note goes.
    ~RecordingNote();
    RecordingNote(const RecordingNote&) = delete;
    RecordingNote& operator=(const RecordingNote&) = delete;

private:
    RecordingNote(std::string note, std::string file, std::string text)
        : m_note(std::move(note)), m_file(std::move(file)), m_text(std::move(text))
    {
    }
    std::string m_note;
    std::string m_file;
    std::string m_text;  // the note without its header
};

// The finishing itself, on the caller's thread: what BeginFinishingInterruptedRecordings runs.
// Stops once cancel is true, leaving the note of the file at work for the next start.
std::vector<FINISHED_RECORDING> FinishInterruptedRecordings(const std::string& notePrefix,
                                                            const std::atomic<bool>* cancel = nullptr);

}  // namespace dshow
