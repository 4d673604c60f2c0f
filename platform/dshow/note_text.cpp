/*
 * Turns the fields of a recording's note into text and reads them back. ParseNote cuts the text at
 * its file line, reads the lines before it one by one, then passes the result through NoteText
 * again to judge whether the note is whole. A change to the format must therefore be made in both
 * functions.
 */
#include "platform/dshow/note_text.h"

#include <charconv>
#include <string_view>
#include <vector>

namespace dshow {

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// On a bad digit, `bytes` keeps what was decoded before it, so the caller must clear it. Capitals
// are refused, as HexOf writes only small letters.
bool FromHex(std::string_view hex, std::string& bytes)
{
    if (hex.empty() || hex.size() % 2 != 0) return false;
    bytes.clear();
    bytes.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes += static_cast<char>(high * 16 + low);
    }
    return true;
}

template <typename Number>
bool NumberOf(std::string_view text, Number& value)
{
    // from_chars would take a minus sign for a signed type, so the first character must be a
    // digit.
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    // The number must fill the whole word: "12x" stops early and fails, as does a value too large
    // for the type.
    return error == std::errc() && at == end;
}

// The views point into the caller's text. Two spaces in a row give an empty word between them,
// while a space at the end adds none.
std::vector<std::string_view> Words(std::string_view line)
{
    std::vector<std::string_view> words;
    while (!line.empty()) {
        const size_t space = line.find(' ');
        words.push_back(line.substr(0, space));
        if (space == std::string_view::npos) break;
        line.remove_prefix(space + 1);
    }
    return words;
}

}  // namespace

std::string HexOf(const std::uint8_t* bytes, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * size);
    for (size_t i = 0; i < size; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    return hex;
}

std::string NoteText(const NoteFields& note)
{
    // ParseNote skips this line, so only its final comparison notices a different one.
    std::string text = "capture-recording 1\n";
    text += "process " + note.boot + " " + std::to_string(note.pid) + " " + note.startTime + "\n";
    text += "identity " + std::to_string(note.device) + " " + std::to_string(note.inode) + "\n";
    // `finishing` wins over header bytes, which are then not written.
    text += note.finishing         ? "header finishing\n"
            : note.header.empty() ? "header none\n"
                                  : "header " + HexOf(reinterpret_cast<const std::uint8_t*>(note.header.data()),
                                                      note.header.size()) + "\n";
    return text + "file " + note.file;
}

// Each line is read on its own, so a note cut short or damaged in one line
// still gives the others; it is whole only when it is exactly what NoteText
// writes for what was read.
ParsedNote ParseNote(const char* text, size_t size)
{
    ParsedNote parsed;
    NoteFields& note = parsed.fields;
    const std::string_view all(text, size);
    // The path runs to the note's end and may hold line breaks: the first file
    // line is the one, as no line before it can hold one.
    size_t fileAt = all.compare(0, 5, "file ") == 0 ? 0 : all.find("\nfile ");
    // The search finds the line break before "file ", so step past it; 0 means the note starts
    // with its file line.
    if (fileAt != std::string_view::npos && fileAt != 0) ++fileAt;
    std::string_view head = all.substr(0, fileAt);
    if (fileAt != std::string_view::npos) {
        const std::string_view path = all.substr(fileAt + 5);
        if (!path.empty() && path.find('\0') == std::string_view::npos) {
            note.file = std::string(path);
            parsed.hasFile = true;
        }
    }
    while (!head.empty()) {
        const size_t end = head.find('\n');
        const std::string_view line = head.substr(0, end);
        head.remove_prefix(end == std::string_view::npos ? head.size() : end + 1);
        const std::vector<std::string_view> words = Words(line);
        if (words.empty()) continue;
        if (words[0] == "process" && words.size() == 4 && !parsed.hasProcess) {
            // Read into a scratch copy, as NumberOf may change its target even when it fails.
            NoteFields read;
            if (!words[1].empty() && NumberOf(words[2], read.pid) && read.pid > 0 && !words[3].empty()) {
                note.boot = std::string(words[1]);
                note.pid = read.pid;
                note.startTime = std::string(words[3]);
                parsed.hasProcess = true;
            }
        } else if (words[0] == "identity" && words.size() == 3 && !parsed.hasIdentity) {
            NoteFields read;
            if (NumberOf(words[1], read.device) && NumberOf(words[2], read.inode)) {
                note.device = read.device;
                note.inode = read.inode;
                parsed.hasIdentity = true;
            }
        } else if (words[0] == "header" && words.size() == 2 && !parsed.hasHeader) {
            if (words[1] == "finishing") {
                note.finishing = parsed.hasHeader = true;
            } else if (words[1] == "none") {
                parsed.hasHeader = true;
            } else {
                parsed.hasHeader = FromHex(words[1], note.header);
                // "0ag1" fails at its second pair with one byte already stored.
                if (!parsed.hasHeader) note.header.clear();
            }
        }
    }
    // The comparison catches what the loop lets pass, such as a pid of "007", unknown lines or
    // another order.
    parsed.whole = parsed.hasProcess && parsed.hasIdentity && parsed.hasHeader && parsed.hasFile &&
                   NoteText(note) == all;
    return parsed;
}

}  // namespace dshow
