// Inside the layer only: the file that keeps the compressor trials' result between starts.
#pragma once

#include <optional>
#include <string>

namespace dshow {

// "compressors" in a folder of the executable's name in the user's cache folder
// ($XDG_CACHE_HOME, else ~/.cache); "" when the user has none.
std::string CompressorCachePath();
// The file's text; nothing when it is missing or not to be trusted: not a regular file,
// a link, another user's, or larger than any this program writes.
std::optional<std::string> ReadCompressorCache();
// Replaces the file whole: a reader sees the old text or the new, never a part.
bool WriteCompressorCache(const std::string& text);
void ForgetCompressorCache();
// How the registry has a factory, found without loading its plugin: "none", or its plugin
// file's path, size and modification time.
std::string FactoryIdentity(const char* factory);

}  // namespace dshow
