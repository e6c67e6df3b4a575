// The Windows host is built without libpng: scenes that name PNG files are
// refused with a clear reason.
#include "formats/Png.h"

namespace vhost {

// Every writer and reader here fails the same way: the reason goes into `error` only when it is
// non-null, and false is returned without touching the path, file or image.
bool writePng(const std::string&, const Image&, std::string* error) {
    if (error) *error = "PNG files are not supported by the Windows host";
    return false;
}

bool writePng(const OpenOutput&, const Image&, std::string* error) {
    if (error) *error = "PNG files are not supported by the Windows host";
    return false;
}

// The size read is refused too, so `size` is left as the caller passed it.
bool readPngSize(const std::string&, PngSize*, std::string* error) {
    if (error) *error = "PNG files are not supported by the Windows host";
    return false;
}

bool readPngSize(const InputFile&, PngSize*, std::string* error) {
    if (error) *error = "PNG files are not supported by the Windows host";
    return false;
}

bool readPng(const std::string&, Image*, std::string* error) {
    if (error) *error = "PNG files are not supported by the Windows host";
    return false;
}

// The row readers never call `begin`, `row` or `room`: no row is delivered and no memory is asked
// of the caller.
bool readPngRows(const std::string&, const std::function<void(int, int, int)>&, const PngRowIn&,
                 std::string* error, const PngRoom&) {
    if (error) *error = "PNG files are not supported by the Windows host";
    return false;
}

bool readPngRows(const InputFile&, const std::function<void(int, int, int)>&, const PngRowIn&, std::string* error,
                 const PngRoom&) {
    if (error) *error = "PNG files are not supported by the Windows host";
    return false;
}

// The libpng-only readers ignore the layout choice and refuse in the same way.
bool readPngRowsLibpng(const std::string&, const std::function<void(int, int, int)>&, const PngRowIn&,
                       std::string* error, PngLayoutCheck) {
    if (error) *error = "PNG files are not supported by the Windows host";
    return false;
}

bool readPngRowsLibpng(const InputFile&, const std::function<void(int, int, int)>&, const PngRowIn&,
                       std::string* error, PngLayoutCheck) {
    if (error) *error = "PNG files are not supported by the Windows host";
    return false;
}

// No PNG file is read here: none takes any memory.
PngReadBytes pngReadBytes(const PngSize&) { return {}; }

}  // namespace vhost
