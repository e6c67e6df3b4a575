// Host memory blocks, suite slots and the containers over them.
#include <gtest/gtest.h>

#include <cstring>

#include "AEO_Vector.h"
#include "core/HostCore.h"
#include "suites/Suites.h"

namespace {

class ContainersTest : public ::testing::Test {
protected:
    vhost::Host host{vhost::installSuites};
    PF_InData inData = host.inData();

    // host.leaks() returns an empty string only when every handle and suite taken in the test has
    // been given back.
    void TearDown() override { EXPECT_EQ(host.leaks(), ""); }
};

// malloc stores its PF_Handle in the 8 bytes in front of the pointer it returns. memcpy reads it
// back without relying on that address being aligned for a pointer.
PF_Handle handleBefore(const void* block) {
    PF_Handle h;
    std::memcpy(&h, static_cast<const char*>(block) - 8, sizeof h);
    return h;
}

TEST_F(ContainersTest, MallocKeepsItsHandleInFrontOfTheBlock) {
    AEO::InData in(&inData);
    // Even a 0-byte request allocates the 8-byte header. The handle stays locked once while the
    // block is in use, and free disposes of it.
    void* p = in.malloc(0);
    ASSERT_NE(p, nullptr);
    PF_Handle h = handleBefore(p);
    EXPECT_TRUE(host.handles.valid(h));
    EXPECT_EQ(host.handles.size(h), 8u);
    EXPECT_EQ(static_cast<char*>(*h) + 8, p);
    EXPECT_EQ(host.handles.lockCount(h), 1);
    in.free(p);
    EXPECT_FALSE(host.handles.valid(h));
}

TEST_F(ContainersTest, MallocRefusesShortHandlesOverflowAndMissingRecord) {
    AEO::InData in(&inData);
    // With shortBy(1) the host returns a handle one byte shorter than requested. malloc detects
    // this and returns null rather than handing out a short block.
    host.handles.shortBy(1);
    EXPECT_EQ(in.malloc(16), nullptr);
    host.handles.shortBy(0);
    // SIZE_MAX - 3 plus the 8-byte header wraps around size_t, so the request is refused before
    // the host is asked.
    EXPECT_EQ(in.malloc(SIZE_MAX - 3), nullptr);
    AEO::InData none(nullptr);
    EXPECT_EQ(none.malloc(4), nullptr);
    // No handle outlives any of the three refusals.
    EXPECT_EQ(host.handles.live(), 0u);
}

// aligned_new writes the address of its underlying malloc block into the 8 bytes before the
// aligned object. That block in turn carries its handle in front, so aligned_free can find both.
TEST_F(ContainersTest, AlignedNewIsAlignedAndCarriesTheBlockAddress) {
    struct alignas(16) Light {
        float v[12];
    };
    AEO::InData in(&inData);
    Light src{};
    src.v[3] = 2.5f;
    for (int i = 0; i < 4; ++i) {
        // Pad sizes 0 to 3 shift the host's addresses, so the 16-byte alignment cannot come out
        // right by chance.
        void* pad = in.malloc(i);  // vary the host's block addresses
        Light* l = in.aligned_new(src, 16);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(l) % 16, 0u);
        EXPECT_EQ(l->v[3], 2.5f);
        void* block;
        std::memcpy(&block, reinterpret_cast<char*>(l) - 8, sizeof block);
        EXPECT_TRUE(host.handles.valid(handleBefore(block)));
        in.aligned_free(l);
        in.free(pad);
    }
    // aligned_free(nullptr) must return without touching any memory.
    in.aligned_free(nullptr);
}

TEST_F(ContainersTest, SamplingSlotsKeepTheirOwnErrorsAndAreReleasedOnce) {
    // Each sampling slot acquires its suite on its own, so the missing 16-bit suite sets only that
    // slot's err. The other two slots stay usable.
    host.suites.setMode("PF Sampling16 Suite", 1, vhost::SuiteRegistry::Mode::Missing);
    {
        AEO::InData in(&inData);
        EXPECT_EQ(in.sampling8.err, 0);
        EXPECT_NE(in.sampling16.err, 0);
        EXPECT_EQ(in.samplingFloat.err, 0);
        EXPECT_NE(in.sampling8.suite, nullptr);
        EXPECT_EQ(in.sampling16.suite, nullptr);
    }
    // Each suite that was acquired is released exactly once. The missing 16-bit suite produces no
    // ReleaseSuite entry.
    EXPECT_EQ(host.suites.released("PF Sampling8 Suite", 1), 1);
    EXPECT_EQ(host.suites.released("PF SamplingFloat Suite", 1), 1);
    auto log = host.log.entries();
    // released Float, 16 (nothing to release), 8
    std::vector<std::string> releases;
    for (auto& e : log)
        if (e.rfind("ReleaseSuite", 0) == 0) releases.push_back(e);
    ASSERT_EQ(releases.size(), 2u);
    EXPECT_EQ(releases[0], "ReleaseSuite(PF SamplingFloat Suite, 1)");
    EXPECT_EQ(releases[1], "ReleaseSuite(PF Sampling8 Suite, 1)");
}

TEST_F(ContainersTest, SuiteAcquiredWithoutATableIsAFailure) {
    host.suites.setMode("PF Sampling8 Suite", 1, vhost::SuiteRegistry::Mode::NullTable);
    AEO::InData in(&inData);
    // A suite that is acquired with a null table counts as a failure, PF_Err_BAD_CALLBACK_PARAM,
    // and the slot's suite pointer stays null.
    EXPECT_EQ(in.sampling8.err, PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(in.sampling8.suite, nullptr);
}

TEST_F(ContainersTest, StringsGrowExactly) {
    AEO::InData in(&inData);
    AEO::String<char> empty(in);
    // _size includes the terminating NUL, so an empty string has size 1. Growth is exact: "abc"
    // has size and capacity 4, and appending "de" makes both 6.
    EXPECT_EQ(empty._size, 1u);
    EXPECT_EQ(empty.data[0], 0);

    AEO::String<char> s(in, "abc");
    EXPECT_EQ(s._size, 4u);
    EXPECT_EQ(s.capacity, 4u);
    s.append("de");
    EXPECT_STREQ(s.data, "abcde");
    EXPECT_EQ(s._size, 6u);
    EXPECT_EQ(s.capacity, 6u);
    // Appending null or "" changes nothing.
    s.append(nullptr).append("");
    EXPECT_STREQ(s.data, "abcde");
    EXPECT_EQ(s._size, 6u);

    AEO::String<char> longer(in, "0123456789");
    AEO::String<char> shorter(in, "xyz");
    // Copying a shorter string keeps the target's larger block, so the capacity stays at 11 while
    // the size becomes 4.
    longer = shorter;
    EXPECT_EQ(longer._size, 4u);
    EXPECT_EQ(longer.capacity, 11u);
    EXPECT_STREQ(longer.data, "xyz");

    // assign(nullptr) keeps the current text, whereas assign("") empties the string down to its
    // NUL.
    s.assign(nullptr);
    EXPECT_STREQ(s.data, "abcde");
    s.assign("");
    EXPECT_EQ(s._size, 1u);

    AEO::String<char16_t> w(in, u"name");
    EXPECT_EQ(w._size, 5u);
    EXPECT_EQ(w.data[3], u'e');
}

TEST_F(ContainersTest, ReserveGrowsExactlyAndNeverShrinks) {
    AEO::InData in(&inData);
    AEO::Vector<char16_t> v(in);
    v.resize(3, u'x');
    char16_t* data = v.data;
    // Reserving at or below the current capacity keeps the same block.
    v.reserve(3);
    v.reserve(1);
    EXPECT_EQ(v.capacity, 3u);
    EXPECT_EQ(v.data, data);
    const size_t before = host.handles.live();
    // Growing to 7 moves the three elements into a new block and returns the old block to the
    // host, so the count of live handles is unchanged.
    v.reserve(7);
    EXPECT_EQ(v.capacity, 7u);
    EXPECT_EQ(v._size, 3u);
    EXPECT_EQ(v.data[2], u'x');
    EXPECT_EQ(host.handles.live(), before);  // the old block went back
}

TEST_F(ContainersTest, RefusedGrowthLeavesTheVectorUnchanged) {
    AEO::InData in(&inData);
    AEO::Vector<char> v(in);
    v.resize(3, 'a');
    char* data = v.data;
    EXPECT_EQ(v._err.err, PF_Err_NONE);
    // While the host refuses handles, reserve fails with PF_Err_OUT_OF_MEMORY. A later resize that
    // needs growth then leaves size, capacity and data exactly as they were.
    host.handles.refuse();
    v.reserve(10);
    EXPECT_EQ(v._err.err, PF_Err_OUT_OF_MEMORY);  // for its owner to see
    v.resize(5, 'b');
    EXPECT_EQ(v._size, 3u);
    EXPECT_EQ(v.capacity, 3u);
    EXPECT_EQ(v.data, data);
    // Shrinking needs no new block, so it goes ahead even while growth is refused.
    v.resize(1, 'c');  // shrinking keeps the block
    EXPECT_EQ(v.capacity, 3u);
    EXPECT_EQ(v.data, data);
    host.handles.refuse(0);
}

TEST_F(ContainersTest, RefusedStorageReadsAsEmptyAndStaysTerminated) {
    AEO::InData in(&inData);
    host.handles.refuse();
    // With no storage at all, _size is 0 rather than 1, yet c_str still returns an empty C string.
    AEO::String<char> none(in, "abc");
    EXPECT_EQ(none._size, 0u);
    EXPECT_EQ(none._err.err, PF_Err_OUT_OF_MEMORY);
    EXPECT_STREQ(none.c_str(), "");
    none.append("xy");  // no underflow of a zero size
    EXPECT_EQ(none._size, 0u);
    host.handles.refuse(0);

    // a copy whose growth is refused keeps a NUL inside its size
    AEO::String<char> target(in, "ab");
    AEO::String<char> source(in, "abcdef");
    host.handles.refuse();
    // The target's block of 3 cannot grow to fit "abcdef". It keeps "ab" plus its NUL and takes
    // the error, while the source keeps no error.
    target = source;
    ASSERT_EQ(target._size, 3u);
    EXPECT_EQ(target.data[2], 0);
    EXPECT_EQ(target._err.err, PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(source._err.err, PF_Err_NONE);
    host.handles.refuse(0);
    AEO::String<char> copy(in);
    // The copy inherits the truncation error, so a cut-short text is never mistaken for a whole
    // one.
    copy = target;  // a copy of a text cut short is cut short too
    EXPECT_EQ(copy._err.err, PF_Err_OUT_OF_MEMORY);

    // an append that runs out part-way still ends with a NUL
    AEO::String<char> s(in, "ab");
    host.handles.refuse(-1, 1);  // one more growth, then nothing
    // The append can grow only once before the host refuses. The text is cut short but stays
    // NUL-terminated, with strlen equal to _size - 1.
    s.append("cdef");
    host.handles.refuse(0);
    EXPECT_EQ(s._err.err, PF_Err_OUT_OF_MEMORY);
    ASSERT_GE(s._size, 1u);
    EXPECT_EQ(s.data[s._size - 1], 0);
    EXPECT_EQ(std::strlen(s.data), s._size - 1);
}

TEST_F(ContainersTest, MovedStringsOwnTheirBlockOnce) {
    AEO::InData in(&inData);
    AEO::String<char> a(in, "moved");
    // A moved-from string gives up its block, so only b frees it.
    AEO::String<char> b(std::move(a));
    EXPECT_EQ(a.data, nullptr);
    EXPECT_STREQ(b.data, "moved");
    host.handles.refuse();
    AEO::String<char> c(in, "refused");
    host.handles.refuse(0);
    // Move assignment carries c's error along with c's block and leaves c with PF_Err_NONE.
    b = std::move(c);  // the refusal goes with the text
    EXPECT_EQ(b._err.err, PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(c._err.err, PF_Err_NONE);
}

}  // namespace
