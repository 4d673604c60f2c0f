// The user's folders of the desktop's user-dirs convention.
#include "platform/shell32/shlobj.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/win32/home_folder.h"

namespace {

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// A line KEY="$HOME/Name" or KEY="/absolute" of user-dirs.dirs; anything else is not a folder.
std::string FromUserDirs(const std::string& key, const std::string& home)
{
    std::string config = Environment("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME counts as unset.
    if (config.empty() || config[0] != '/') config = home + "/.config";
    std::ifstream file(config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(file, line)) {
        // The key has to start the line, so indented and commented-out entries fail here; the 2
        // added counts the = and the opening quote.
        if (line.compare(0, key.size() + 2, key + "=\"") != 0) continue;
        const std::size_t end = line.rfind('"');
        // The opening quote stands at key.size() + 1, so a last quote no further on means the
        // value was never closed.
        if (end <= key.size() + 1) continue;
        std::string value;
        for (std::size_t i = key.size() + 2; i < end; ++i) {
            // A backslash makes the next character literal; one right before the closing quote is
            // itself kept.
            if (line[i] == '\\' && i + 1 < end) ++i;
            value += line[i];
        }
        // With home /home/u, $HOME/Films becomes /home/u/Films, while $HOMER/Films fails on its
        // sixth character and, not starting with a slash, is passed over.
        if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) return home + value.substr(5);
        if (!value.empty() && value[0] == '/') return value;
    }
    return "";
}

}  // namespace

HRESULT SHGetFolderPath(HWND, int csidl, HANDLE, DWORD, LPSTR pszPath)
{
    if (pszPath == nullptr) return E_INVALIDARG;
    pszPath[0] = '\0';
    const char* key = nullptr;
    const char* name = nullptr;
    switch (csidl & ~CSIDL_FLAG_CREATE) {
    case CSIDL_MYVIDEO: key = "XDG_VIDEOS_DIR", name = "/Videos"; break;
    case CSIDL_MYPICTURES: key = "XDG_PICTURES_DIR", name = "/Pictures"; break;
    default: return E_INVALIDARG;
    }
    const std::string home = HomeFolder();
    std::string folder = Environment(key);
    // An absolute path in the environment wins over the file; if neither gives one, the default
    // name under the home folder is used.
    if (folder.empty() || folder[0] != '/') folder = FromUserDirs(key, home);
    if (folder.empty()) {
        if (home.empty() || home[0] != '/') return E_FAIL;
        folder = home + name;
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // Equality fails too, since the terminating zero needs a place among the MAX_PATH characters.
    if (folder.size() >= MAX_PATH) return E_FAIL;
    if ((csidl & CSIDL_FLAG_CREATE) != 0 && !MakeFolders(folder, 0777)) return E_FAIL;
    std::memcpy(pszPath, folder.c_str(), folder.size() + 1);
    return S_OK;
}
