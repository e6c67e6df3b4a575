// Large-page mappings of any size (a whole file's is not a multiple of the
// page): aligned, zero, and all of it there to its last byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "core/LargePages.h"

#ifndef _WIN32
TEST(LargePages, AnySizeIsAlignedZeroAndWritableToItsLastByte) {
    for (const size_t bytes : {size_t{1}, size_t{4097}, vhost::kLargePage, size_t{3} * vhost::kLargePage + 12345}) {
        SCOPED_TRACE(bytes);
        unsigned char* p = vhost::mapLargePages(bytes);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % vhost::kLargePage, 0u);
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[bytes - 1], 0);
        std::memset(p, 0xAB, bytes);
        vhost::unmapPages(p, bytes);
    }
}
#endif
