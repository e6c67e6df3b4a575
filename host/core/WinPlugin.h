// The Windows host's view of the plug-in DLL: its resources.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/HostCore.h"

namespace vhost {

// The resource (type, id, language) of the loaded DLL; empty when it has none.
std::vector<uint8_t> pluginResource(const Plugin& plugin, const wchar_t* type, int id, int language);

// The plug-in's PiPL: type "PIPL", id 16000, language 1033.
std::vector<uint8_t> pluginPiPL(const Plugin& plugin);

// UTF-8 path to the wide form the Windows calls take.
std::wstring widePath(const std::string& utf8);

}  // namespace vhost
