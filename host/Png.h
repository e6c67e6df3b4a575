// PNG files for the command-line renderer: straight (not premultiplied) RGBA.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vhost {

struct Image {
    int width = 0;
    int height = 0;
    int bitDepth = 8;               // 8 or 16 per channel
    std::vector<uint16_t> rgba;     // width*height*4 values, 0..255 or 0..65535
};

// Writes the image; on failure returns false with a one-line reason in `error`.
bool writePng(const std::string& path, const Image& image, std::string* error);
// Reads any PNG as RGBA; on failure returns false with a one-line reason.
bool readPng(const std::string& path, Image* image, std::string* error);

}  // namespace vhost
