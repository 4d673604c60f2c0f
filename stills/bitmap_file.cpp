/*
 * Writes 24-bit BMP stills and clears away temporary files left by writers that have died.
 * SaveBitmap builds both headers in memory and hands WriteReplacementFile a callback that writes
 * headers and pixels in file order. RemoveStaleTemporaryFiles works from the file names alone: the
 * writer's process number is parsed out of each name and looked up under /proc. A name that does
 * not parse exactly is left alone, so other files in the folder are not touched.
 */
#include "stills/bitmap_file.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

#include "platform/win32/files.h"

namespace {

// Stores the low byte first, as BMP fields require whatever the machine's own byte order: 24
// becomes 18 00 in hex.
void PutWord(BYTE* at, WORD value)
{
    at[0] = static_cast<BYTE>(value);
    at[1] = static_cast<BYTE>(value >> 8);
}

void PutDword(BYTE* at, DWORD value)
{
    PutWord(at, static_cast<WORD>(value));
    PutWord(at + 2, static_cast<WORD>(value >> 16));
}

}  // namespace

bool SaveBitmap(const BYTE* bits, LPCTSTR path, int width, int height)
{
    if (bits == nullptr || path == nullptr || path[0] == '\0' || width <= 0 || height <= 0)
        return false;
    // Computed in 64 bits so that large dimensions cannot wrap before the check below. 320x240
    // gives 230400 bytes.
    const std::uint64_t imageBytes = std::uint64_t(width) * std::uint64_t(height) * 3u;
    // The header's file size field has 32 bits, so headers and pixels together must fit. This also
    // makes the later casts to DWORD lossless.
    if (imageBytes > 0xFFFFFFFFu - kBitmapHeadersSize)
        return false;

    BYTE fileHeader[14] = {'B', 'M'};
    PutDword(fileHeader + 2, static_cast<DWORD>(kBitmapHeadersSize + imageBytes));
    PutDword(fileHeader + 10, kBitmapHeadersSize);
    // Fields not set below stay zero, which for the compression field means uncompressed.
    BYTE infoHeader[40] = {};
    PutDword(infoHeader + 0, 40);
    PutDword(infoHeader + 4, static_cast<DWORD>(width));
    // A positive height tells readers that the bottom row comes first.
    PutDword(infoHeader + 8, static_cast<DWORD>(height));
    PutWord(infoHeader + 12, 1);
    PutWord(infoHeader + 14, 24);

    // The && chain stops at the first failed write and returns false to WriteReplacementFile.
    return WriteReplacementFile(path, [&](HANDLE file) {
        DWORD written = 0;
        return WriteFile(file, fileHeader, sizeof fileHeader, &written, nullptr) &&
               WriteFile(file, infoHeader, sizeof infoHeader, &written, nullptr) &&
               WriteFile(file, bits, static_cast<DWORD>(imageBytes), &written, nullptr);
    });
}

namespace {

// The number of the process that wrote a still's temporary file: the names
// are ".capture-<process>-<n>.part" (WriteReplacementFile's) and, from
// earlier builds' snap shots, ".capture-snap-<process>-<n>.part".
long WriterOfTemporaryFile(const std::string& name)
{
    std::string rest;
    // The longer prefix is tried first: ".capture-" also matches the snap names and would leave
    // "snap" where the process number belongs.
    for (const char* prefix : {".capture-snap-", ".capture-"}) {
        if (name.rfind(prefix, 0) == 0) {
            rest = name.substr(std::char_traits<char>::length(prefix));
            break;
        }
    }
    const size_t dash = rest.find('-');
    const size_t dot = rest.rfind(".part");
    // For "1234-7.part" dash is 4, dot is 6 and the length 11, so it passes. An unknown prefix
    // leaves rest empty and fails here, as does a missing number on either side of the dash.
    if (dash == 0 || dash == std::string::npos || dot == std::string::npos || dot + 5 != rest.size() || dot <= dash + 1)
        return -1;
    const std::string process = rest.substr(0, dash), sequence = rest.substr(dash + 1, dot - dash - 1);
    // Digits only, and at most nine of them, keep stol from throwing, even where long has 32 bits.
    if (process.find_first_not_of("0123456789") != std::string::npos ||
        sequence.find_first_not_of("0123456789") != std::string::npos || process.size() > 9)
        return -1;
    return std::stol(process);
}

}  // namespace

void RemoveStaleTemporaryFiles(LPCTSTR folder)
{
    if (folder == nullptr || folder[0] == '\0') return;
    std::error_code error;
    // With the error argument, a folder that cannot be opened gives an empty loop instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const long writer = WriterOfTemporaryFile(entry.path().filename().string());
        // Skips names that did not parse (-1), process 0 and this process's own files, which may
        // still be in use.
        if (writer <= 0 || writer == static_cast<long>(::getpid())) continue;
        // When the /proc lookup itself fails, the writer's state is unknown and the file stays.
        std::error_code ignored;
        // A writer still running finishes or removes its own.
        if (std::filesystem::exists("/proc/" + std::to_string(writer), ignored) || ignored) continue;
        if (entry.is_regular_file(ignored)) std::filesystem::remove(entry.path(), ignored);
    }
}
