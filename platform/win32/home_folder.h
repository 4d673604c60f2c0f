// Inside the layer: the user's home folder, and the folders along a path made as needed.
#pragma once

#include <sys/types.h>

#include <string>

// $HOME, else the user's entry in the password database; "" when neither names one.
std::string HomeFolder();

// Makes each missing folder along an absolute path with this mode (less the umask);
// true when the path is a folder afterwards.
bool MakeFolders(const std::string& folder, mode_t mode);
