#pragma once

#include <string>
#include <vector>

// Finding and loading link driver modules. A driver is named by a key such as "SOCOMM.DLL";
// only its base name counts, and it selects socomm.so from the driver folders: the folder
// "tarvo" beside libzeldra.so, then the absolute folders listed in TARVO_DRIVER_PATH
// (':'-separated). Nothing is ever loaded from the current folder or from a path in the name.

namespace zeldra::channel {

// The module file name for a driver key ("SOCOMM.DLL", "x\\SOCOMM.DLL", "socomm" ->
// "socomm.so"); empty when the key does not name a plain module (empty, or characters other
// than letters, digits, '_' and '-' before an optional ".DLL" or ".SO").
std::string DriverFileForKey(const std::string& key);

// The driver folders in search order.
std::vector<std::string> DriverFolders();

// Loads the first module the key selects; nullptr when none was found or none loads.
void* LoadDriverModule(const std::string& key);

// An exported symbol of a loaded module, or nullptr.
void* DriverSymbol(void* module, const char* name);

void UnloadDriverModule(void* module);

}  // namespace zeldra::channel
