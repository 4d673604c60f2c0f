// Any bytes as a recording's note: the reader must neither crash nor read past
// the note, a path it gives holds no NUL, a note it reads whole is the one the
// writer writes for what it read, and a note the writer writes from fields made
// of the input reads back whole to the same fields.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/dshow/note_text.h"

namespace {

void Fail(const char* what)
{
    std::fprintf(stderr, "note reader: %s\n", what);
    std::abort();
}

bool SameFields(const dshow::NoteFields& a, const dshow::NoteFields& b)
{
    return a.boot == b.boot && a.startTime == b.startTime && a.pid == b.pid && a.device == b.device &&
           a.inode == b.inode && a.finishing == b.finishing && a.header == b.header && a.file == b.file;
}

// The input taken apart into the fields a writer notes: numbers from its first
// bytes, the header's bytes and the path from the rest (the path as the kernel
// gives it: no NUL, not empty).
class Fields {
public:
    Fields(const std::uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    dshow::NoteFields Make()
    {
        dshow::NoteFields note;
        static const char hex[] = "0123456789abcdef";
        for (int i = 0; i < 36; ++i)
            note.boot += (i == 8 || i == 13 || i == 18 || i == 23) ? '-' : hex[Byte() & 15];
        note.pid = static_cast<long>(Number() % 4194304u) + 1;
        note.startTime = std::to_string(Number());
        note.device = Number();
        note.inode = Number();
        const std::uint8_t state = Byte();
        note.finishing = state % 3 == 0;
        if (state % 3 == 1) {
            const size_t length = Byte() + 1u;
            for (size_t i = 0; i < length; ++i) note.header += static_cast<char>(Byte());
        }
        while (m_at < m_size) {
            const char c = static_cast<char>(Byte());
            if (c != '\0') note.file += c;
        }
        if (note.file.empty()) note.file = "/";
        return note;
    }

private:
    std::uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    unsigned long long Number()
    {
        unsigned long long n = 0;
        for (int i = 0; i < 8; ++i) n = (n << 8) | Byte();
        return n;
    }

    const std::uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    // A copy of exactly the input's length, so a read past it is caught.
    std::unique_ptr<char[]> text(new char[size == 0 ? 1 : size]);
    if (size != 0) std::memcpy(text.get(), data, size);
    const dshow::ParsedNote parsed = dshow::ParseNote(text.get(), size);
    if (parsed.hasFile && (parsed.fields.file.empty() || parsed.fields.file.find('\0') != std::string::npos))
        Fail("a path with a NUL, or an empty one");
    if (parsed.whole) {
        if (dshow::NoteText(parsed.fields) != std::string(text.get(), size)) Fail("read whole, but not as written");
        if (!parsed.hasProcess || !parsed.hasIdentity || !parsed.hasHeader || !parsed.hasFile)
            Fail("read whole without every line");
    }
    if (!parsed.hasHeader && (parsed.fields.finishing || !parsed.fields.header.empty()))
        Fail("a header given without its line");

    Fields fields(data, size);
    const dshow::NoteFields written = fields.Make();
    const std::string note = dshow::NoteText(written);
    const dshow::ParsedNote read = dshow::ParseNote(note.data(), note.size());
    if (!read.whole) Fail("a note as written does not read whole");
    if (!SameFields(read.fields, written)) Fail("a note as written reads back otherwise");
    // Cut short before its path, it is not read whole; cut in its path, it reads as a
    // note of the shorter path and nothing else.
    if (!note.empty()) {
        const size_t cut = size % note.size();
        const dshow::ParsedNote shorter = dshow::ParseNote(note.data(), cut);
        const size_t fileAt = note.find("\nfile ") + 6;
        if (shorter.whole && cut <= fileAt) Fail("a note cut short before its path reads whole");
        if (shorter.whole && shorter.fields.file != written.file.substr(0, cut - fileAt))
            Fail("a note cut short in its path reads another path");
    }
    return 0;
}
