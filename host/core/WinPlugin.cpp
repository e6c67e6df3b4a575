/*
 * Loads the plug-in DLL from a UTF-8 path, finds its entry point, and copies resources out of the
 * loaded module. The module stays loaded until the Plugin is destroyed.
 */
#include "core/WinPlugin.h"

#include <windows.h>

#include <stdexcept>

namespace vhost {

std::wstring widePath(const std::string& utf8) {
    if (utf8.empty()) return {};
    // The first call only measures the wide length; the second fills a string of exactly that
    // size.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &w[0], n);
    return w;
}

static std::string lastErrorText() {
    return "Windows error " + std::to_string(static_cast<unsigned long>(GetLastError()));
}

Plugin::Plugin(const std::string& path) {
    const std::wstring w = widePath(path);
    HMODULE m = LoadLibraryW(w.c_str());
    if (!m) throw std::runtime_error("cannot load plug-in " + path + ": " + lastErrorText());
    entry_ = reinterpret_cast<PF_EntryPointFunc>(reinterpret_cast<void*>(GetProcAddress(m, "EntryPointFunc")));
    if (!entry_) {
        // The module is freed here because a constructor that throws leaves no destructor to run.
        FreeLibrary(m);
        throw std::runtime_error("plug-in has no EntryPointFunc");
    }
    lib_ = m;
}

Plugin::~Plugin() {
    if (lib_) FreeLibrary(static_cast<HMODULE>(lib_));
}

std::vector<uint8_t> pluginResource(const Plugin& plugin, const wchar_t* type, int id, int language) {
    HMODULE m = static_cast<HMODULE>(plugin.module());
    HRSRC r = FindResourceExW(m, type, MAKEINTRESOURCEW(id), static_cast<WORD>(language));
    if (!r) return {};
    const DWORD size = SizeofResource(m, r);
    HGLOBAL g = LoadResource(m, r);
    const void* p = g ? LockResource(g) : nullptr;
    // Any step that fails gives an empty result, the same as when there is no resource; otherwise
    // the bytes are copied into the vector.
    if (!p) return {};
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + size);
}

std::vector<uint8_t> pluginPiPL(const Plugin& plugin) { return pluginResource(plugin, L"PIPL", 16000, 1033); }

}  // namespace vhost
