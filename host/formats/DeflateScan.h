// A raw deflate stream's blocks and codes checked against zlib's inflate,
// which the PNG reader's libpng path uses: libdeflate, its fast path, takes a
// few streams zlib refuses, and those must go to libpng.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vhost {

// Whether zlib would take every block of the raw deflate stream in p[0, n)
// as it is: false for what libdeflate alone takes (more than 286 length or
// 30 distance codes declared, code lengths repeated past their count, the
// fixed codes' symbols 286, 287 and distances 30, 31, the unused half of a
// one-symbol code, a match in a block without distance codes), and for any
// other odd code or a stream cut off within n. The symbols are decoded and
// nothing is written; distances are not checked against the output.
bool zlibTakesDeflate(const uint8_t* p, size_t n);

}  // namespace vhost
