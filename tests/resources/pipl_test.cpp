// The generated Windows PiPL resource, read back byte by byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "core/HostCore.h"
#include "suites/Suites.h"
#include "VantorelPiPL.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads the whole file as raw bytes in binary mode. If the file cannot be opened, the stream
// yields nothing and the result is empty, which parse then reports as a short header.
Bytes readFile(const char* path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Reads a little-endian 32-bit value, with the byte at `at` lowest: bytes 01 02 00 00 give 0x0201
// = 513. There is no bounds check, so callers must ensure at + 4 <= size.
uint32_t u32At(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}
// Reads a little-endian 16-bit value the same way, from two bytes.
uint16_t u16At(const Bytes& b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }

// Packs four characters with the first in the high byte. A value built by fourcc("8BIM") and
// stored little-endian appears in the file as the bytes "MIB8", and the tests compare both forms.
uint32_t fourcc(const char* s)
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

// One property as laid out in the resource: a 16-byte header of vendor, key, id and length, then
// `length` data bytes padded to a four-byte boundary.
struct Property {
    std::string vendorBytes, keyBytes; // as stored
    uint32_t vendor, key, id, length;
    Bytes data;                       // `length` bytes
    Bytes padding;                    // zero bytes up to a multiple of four, beyond `length`
};

// Result of parse. error stays empty on success. consumed is the offset just past the last
// property read, so it equals the file size only when nothing trails the properties.
struct Pipl {
    uint16_t kind = 0;
    uint32_t listVersion = 0, count = 0;
    std::vector<Property> props;
    size_t consumed = 0;
    std::string error;
};

// Reads the 10-byte header (2-byte kind, 4-byte list version, 4-byte count), then count properties
// in order. It stops with an error message at the first property header or data block that would
// run past the end, keeping the properties read so far.
Pipl parse(const Bytes& b)
{
    Pipl p;
    if (b.size() < 10) {
        p.error = "short header";
        return p;
    }
    p.kind = u16At(b, 0);
    p.listVersion = u32At(b, 2);
    p.count = u32At(b, 6);
    size_t at = 10;
    for (uint32_t i = 0; i < p.count; ++i) {
        if (at + 16 > b.size()) {
            p.error = "property header past the end";
            return p;
        }
        Property q;
        q.vendorBytes.assign(b.begin() + at, b.begin() + at + 4);
        q.keyBytes.assign(b.begin() + at + 4, b.begin() + at + 8);
        q.vendor = u32At(b, at);
        q.key = u32At(b, at + 4);
        q.id = u32At(b, at + 8);
        q.length = u32At(b, at + 12);
        at += 16;
        // Rounds length up to a multiple of four: 2 gives 4, 12 stays 12, and 13 gives 16.
        const size_t padded = (size_t(q.length) + 3) & ~size_t(3);
        // The check uses the padded size, so a missing pad byte at the end also counts as
        // truncation.
        if (at + padded > b.size()) {
            p.error = "property data past the end";
            return p;
        }
        q.data.assign(b.begin() + at, b.begin() + at + q.length);
        q.padding.assign(b.begin() + at + q.length, b.begin() + at + padded);
        at += padded;
        p.props.push_back(q);
    }
    p.consumed = at;
    return p;
}

class PiplTest : public ::testing::Test {
protected:
    // Reads and parses the resource once for the whole suite. Every test shares these heap objects
    // and asserts an empty parse error before using them.
    static void SetUpTestSuite()
    {
        bytes_ = new Bytes(readFile(VANTOREL_PIPL_FILE));
        pipl_ = new Pipl(parse(*bytes_));
    }
    static void TearDownTestSuite()
    {
        delete pipl_;
        delete bytes_;
    }
    // Returns the first property whose key matches, or null. The tests dereference the result
    // directly, so a missing key crashes instead of failing.
    const Property* find(const char* key) const
    {
        for (const Property& p : pipl_->props)
            if (p.key == fourcc(key)) return &p;
        return nullptr;
    }
    // Reads a length-prefixed string: the first data byte is the character count and the
    // characters follow. Data 03 'a' 'b' 'c' 00 gives "abc".
    static std::string pascal(const Property& p) { return std::string(p.data.begin() + 1, p.data.begin() + 1 + p.data[0]); }

    static Bytes* bytes_;
    static Pipl* pipl_;
};
Bytes* PiplTest::bytes_ = nullptr;
Pipl* PiplTest::pipl_ = nullptr;

TEST_F(PiplTest, HeaderAndSize)
{
    ASSERT_EQ(pipl_->error, "");
    EXPECT_EQ(pipl_->kind, 1);
    EXPECT_EQ(pipl_->listVersion, 0u);
    EXPECT_EQ(pipl_->count, 12u);
    // consumed equals the size only if parse stopped exactly at the last byte.
    EXPECT_EQ(pipl_->consumed, bytes_->size()) << "trailing bytes";
    EXPECT_EQ(bytes_->size(), 294u);
}

TEST_F(PiplTest, PropertiesInOrderWithVendorIdAndLength)
{
    struct Expect {
        const char* key;
        const char* keyBytes;
        uint32_t length;
    };
    const Expect table[] = {
        {"kind", "dnik", 4},  {"name", "eman", 12}, {"catg", "gtac", 12}, {"8664", "4668", 16},
        {"ePVR", "RVPe", 4},  {"eSVR", "RVSe", 4},  {"eVER", "REVe", 4},  {"eINF", "FNIe", 2},
        {"eGLO", "OLGe", 4},  {"eGL2", "2LGe", 4},  {"eMNA", "ANMe", 20}, {"aeFL", "LFea", 4},
    };
    ASSERT_EQ(pipl_->error, "");
    ASSERT_EQ(pipl_->props.size(), std::size(table));
    for (size_t i = 0; i < std::size(table); ++i) {
        SCOPED_TRACE(table[i].key);
        const Property& p = pipl_->props[i];
        EXPECT_EQ(p.vendorBytes, "MIB8");
        EXPECT_EQ(p.vendor, fourcc("8BIM"));
        EXPECT_EQ(p.keyBytes, table[i].keyBytes);
        EXPECT_EQ(p.key, fourcc(table[i].key));
        EXPECT_EQ(p.id, 0u);
        EXPECT_EQ(p.length, table[i].length);
        // Every pad byte beyond `length` must be zero.
        EXPECT_EQ(p.padding, Bytes(p.padding.size(), 0));
    }
}

TEST_F(PiplTest, ValuesComeFromTheSharedDescription)
{
    ASSERT_EQ(pipl_->error, "");
    EXPECT_EQ(u32At(find("kind")->data, 0), fourcc("eFKT"));
    EXPECT_EQ(std::string(find("kind")->data.begin(), find("kind")->data.end()), "TKFe");

    EXPECT_EQ(pascal(*find("name")), VANTOREL_NAME);
    EXPECT_EQ(pascal(*find("catg")), VANTOREL_CATEGORY);
    EXPECT_EQ(pascal(*find("eMNA")), VANTOREL_MATCH_NAME);
    EXPECT_EQ(pascal(*find("name")), "Vantorel");
    EXPECT_EQ(pascal(*find("eMNA")), "DRAVENHOLT_Vantorel");
    // Zero bytes after a length-prefixed string are part of its data.
    for (const char* k : {"name", "catg", "eMNA"}) {
        const Property& p = *find(k);
        EXPECT_EQ(p.length % 4, 0u) << k;
        // For these strings the zero fill lies inside `length` itself. Every byte after the
        // counted characters must be zero: length 12 with count 8 leaves three zeros.
        EXPECT_EQ(Bytes(p.data.begin() + 1 + p.data[0], p.data.end()), Bytes(p.length - 1 - p.data[0], 0)) << k;
    }

    // "EntryPointFunc", its NUL, one pad byte.
    const Bytes entry = find("8664")->data;
    // The data is 16 bytes long: 14 characters followed by two zero bytes.
    EXPECT_EQ(std::string(entry.begin(), entry.begin() + 14), VANTOREL_ENTRY_POINT);
    EXPECT_EQ(Bytes(entry.begin() + 14, entry.end()), Bytes(2, 0));

    EXPECT_EQ(u16At(find("ePVR")->data, 0), 2);
    EXPECT_EQ(u16At(find("ePVR")->data, 2), 0);
    EXPECT_EQ(u16At(find("eSVR")->data, 0), 13);
    EXPECT_EQ(u16At(find("eSVR")->data, 2), 27);
    EXPECT_EQ(u32At(find("eVER")->data, 0), uint32_t(VANTOREL_VERSION));
    EXPECT_EQ(u32At(find("eVER")->data, 0), 570881u);
    EXPECT_EQ(u16At(find("eINF")->data, 0), 0);
    // eINF has length 2, so its padding is exactly two zero bytes.
    EXPECT_EQ(find("eINF")->padding, Bytes(2, 0));
    EXPECT_EQ(u32At(find("eGLO")->data, 0), uint32_t(VANTOREL_OUT_FLAGS));
    EXPECT_EQ(u32At(find("eGL2")->data, 0), uint32_t(VANTOREL_OUT_FLAGS2));
    EXPECT_EQ(u32At(find("aeFL")->data, 0), 0u);
}

TEST_F(PiplTest, PluginDeclaresWhatThePiplSays)
{
    ASSERT_EQ(pipl_->error, "");
    // Loads the built plugin through the host and runs global setup. The version and flags it
    // writes to its out data are compared with the resource values, and global setdown follows.
    vhost::Host host{vhost::installSuites};
    vhost::Plugin plugin{vhost::Plugin::defaultPath()};
    vhost::Session session{host, plugin};
    ASSERT_EQ(session.globalSetup(), 0);
    EXPECT_EQ(uint32_t(session.out().my_version), u32At(find("eVER")->data, 0));
    EXPECT_EQ(uint32_t(session.out().out_flags), u32At(find("eGLO")->data, 0));
    EXPECT_EQ(uint32_t(session.out().out_flags2), u32At(find("eGL2")->data, 0));
    EXPECT_EQ(session.globalSetdown(), 0);
}

TEST_F(PiplTest, ResourceScriptCarriesTheSameBytes)
{
    const Bytes rcBytes = readFile(VANTOREL_PIPL_RC_FILE);
    const std::string rc(rcBytes.begin(), rcBytes.end());
    EXPECT_NE(rc.find("LANGUAGE 0x09, 0x01"), std::string::npos); // 1033
    // The body runs from the PIPL header line up to the first END line found in the script.
    const size_t head = rc.find("16000 PIPL\nBEGIN\n");
    const size_t end = rc.find("\nEND\n");
    ASSERT_NE(head, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    // Drop comments, then read the 16-bit words (low byte first).
    const std::string body = std::regex_replace(rc.substr(head, end - head), std::regex("/\\*[^*]*\\*/"), "");
    Bytes decoded;
    // Each word is four upper-case hex digits, and an L suffix marks a 32-bit value, which the
    // test rejects. Bytes go low first: 0x4D38 yields 0x38 then 0x4D.
    const std::regex word("0x([0-9A-F]{4})(L?)");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), word); it != std::sregex_iterator(); ++it) {
        EXPECT_EQ((*it)[2].str(), "") << "32-bit word in the script";
        const unsigned w = unsigned(std::stoul((*it)[1].str(), nullptr, 16));
        decoded.push_back(uint8_t(w));
        decoded.push_back(uint8_t(w >> 8));
    }
    // The decoded words must match the binary file byte for byte, so the script and the binary
    // describe the same resource.
    EXPECT_EQ(decoded, *bytes_);
}

} // namespace
