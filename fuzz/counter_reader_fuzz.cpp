// Any bytes as the counter file: the reader must neither crash nor read past the
// file, must give what the decimal read gives, and a number it gives must survive
// being written and read again.
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdlib.h>
#include <string>

#include "recording/counter_file.h"

namespace {

// Runs its setup once per process: the static's initialiser makes a fresh folder and registers its
// removal, and later inputs reuse the same path.
const std::string& CounterPath()
{
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        // A TMPDIR that is unset or not absolute falls back to /tmp. mkdtemp overwrites the
        // trailing X's in place, so folder holds the real name afterwards.
        std::string folder = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/counter-fuzz-XXXXXX";
        if (::mkdtemp(folder.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        // std::atexit takes a plain function pointer, so the handler cannot capture folder and
        // needs a static. As made is constructed before the handler is registered, it is destroyed
        // only after the handler has run.
        static std::string made;
        made = folder;
        std::atexit([] {
            // The file goes first, as a folder that still holds it cannot be removed.
            std::remove((made + "/ruvo.inf").c_str());
            std::remove(made.c_str());
        });
        return folder + "/ruvo.inf";
    }();
    return path;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Require(bool condition, const char* what)
{
    if (condition) return;
    std::fprintf(stderr, "counter reader: %s\n", what);
    std::abort();
}

enum class Text { Number, Blank, NotANumber };

// White space, an optional sign, digits; a number beyond int is none.
Text Expected(const std::string& content, int* value)
{
    size_t at = 0;
    while (at < content.size() && std::isspace(static_cast<unsigned char>(content[at]))) ++at;
    // An empty file and one of white space alone both end here.
    if (at == content.size()) return Text::Blank;
    const bool negative = content[at] == '-';
    if (content[at] == '-' || content[at] == '+') ++at;
    size_t end = at;
    while (end < content.size() && content[end] >= '0' && content[end] <= '9') ++end;
    if (end == at) return Text::NotANumber;
    // from_chars takes a leading minus but no plus, so only the minus is put back: "+7" is parsed
    // as "7".
    const std::string digits = (negative ? "-" : "") + content.substr(at, end - at);
    const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), *value);
    // Overflow is an error here: "2147483648" is NotANumber, while "-2147483648" still fits. Text
    // after the digits was cut off above, so "12ab" counts as 12.
    return error == std::errc() && stop == digits.data() + digits.size() ? Text::Number : Text::NotANumber;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const std::string& path = CounterPath();
    const std::string content(reinterpret_cast<const char*>(data), size);
    {
        // The block's end closes the stream, so buffered bytes reach the file before ReadCounter
        // opens it by name.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        Require(static_cast<bool>(out), "the fuzz input could not be written");
    }

    // A value in memory that the content is unlikely to hold.
    const int before = static_cast<int>(0x5eed0000u ^ static_cast<unsigned>(size));
    int counter = before;
    ReadCounter(&counter, path.c_str());
    const std::string after = ReadFile(path);

    int value = 0;
    switch (Expected(content, &value)) {
    case Text::Blank:
        Require(counter == 0, "a blank file gives 0");
        Require(after == "0", "a blank file is rewritten holding 0");
        return 0;
    case Text::NotANumber:
        Require(counter == before, "text that is no number keeps the counter");
        Require(after == content, "text that is no number is left as it was");
        return 0;
    case Text::Number:
        Require(counter == value, "a number is read as the decimal read gives it");
        Require(after == content, "reading a number leaves the file as it was");
        break;
    }

    // Only the Number case gets this far. The written form may differ from the input: " +007"
    // comes back as "7".
    WriteCounter(&counter, path.c_str());
    Require(ReadFile(path) == std::to_string(counter), "the counter is written as %d");
    // Starting from before again exposes a read that leaves the variable alone, unless the counter
    // happens to equal it.
    int again = before;
    ReadCounter(&again, path.c_str());
    Require(again == counter, "a written counter reads back");
    return 0;
}
