// Build-time tool: writes the effect's Windows PiPL resource from VantorelPiPL.h.
//
//   pipl_gen <out.pipl> <out.rc>
//
// <out.pipl> is the raw resource data; <out.rc> is a resource script that
// carries the same bytes as a "PIPL" resource, id 16000, language 1033.
//
// Layout: all integers little-endian. A four-character code is stored as the
// 32-bit integer of its characters, so its bytes read backwards ("MIB8").
//   u16 1, u32 list version 0, u32 property count,
//   then per property: vendor '8BIM', key, u32 id 0, u32 data length, data,
//   zero bytes up to a multiple of four.
// For strings the padding is counted in the data length, for the 16-bit info
// flags it is not (length 2).
//
// The code-entry property '8664' holds "EntryPointFunc" as a C string: 14
// characters and the NUL make 15 bytes, padded to 16, and the length is 16,
// counting the pad the same way as the length-prefixed strings do.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "VantorelPiPL.h"

namespace {

constexpr uint32_t fourcc(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

constexpr uint32_t kVendor = fourcc("8BIM");
constexpr uint16_t kResourceKind = 1;
constexpr uint32_t kListVersion = 0;
constexpr uint16_t kInfoFlags = 0;
constexpr uint32_t kReservedInfo = 0;

struct Property {
    uint32_t key;
    std::vector<uint8_t> data;
    bool padCounted; // whether the length includes the zero bytes after the data
};

void putU16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void putU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

Property u32Prop(const char (&key)[5], uint32_t value)
{
    Property p{fourcc(key), {}, false};
    putU32(p.data, value);
    return p;
}

Property u16PairProp(const char (&key)[5], uint16_t first, uint16_t second)
{
    Property p{fourcc(key), {}, false};
    putU16(p.data, first);
    putU16(p.data, second);
    return p;
}

Property pascalProp(const char (&key)[5], const char* text)
{
    Property p{fourcc(key), {}, true};
    const size_t n = std::strlen(text);
    p.data.push_back(uint8_t(n));
    p.data.insert(p.data.end(), text, text + n);
    return p;
}

Property cStringProp(const char (&key)[5], const char* text)
{
    Property p{fourcc(key), {}, true};
    p.data.assign(text, text + std::strlen(text) + 1);
    return p;
}

static_assert(sizeof(VANTOREL_NAME) - 1 <= 255, "name too long for a length-prefixed string");
static_assert(sizeof(VANTOREL_CATEGORY) - 1 <= 255, "category too long for a length-prefixed string");
static_assert(sizeof(VANTOREL_MATCH_NAME) - 1 <= 255, "match name too long for a length-prefixed string");

std::vector<Property> properties()
{
    std::vector<Property> props;
    props.push_back(u32Prop("kind", fourcc("eFKT")));
    props.push_back(pascalProp("name", VANTOREL_NAME));
    props.push_back(pascalProp("catg", VANTOREL_CATEGORY));
    props.push_back(cStringProp("8664", VANTOREL_ENTRY_POINT));
    props.push_back(u16PairProp("ePVR", VANTOREL_PIPL_VERSION_MAJOR, VANTOREL_PIPL_VERSION_MINOR));
    props.push_back(u16PairProp("eSVR", VANTOREL_SPEC_VERSION_MAJOR, VANTOREL_SPEC_VERSION_MINOR));
    props.push_back(u32Prop("eVER", VANTOREL_VERSION));
    Property info{fourcc("eINF"), {}, false};
    putU16(info.data, kInfoFlags);
    props.push_back(info);
    props.push_back(u32Prop("eGLO", VANTOREL_OUT_FLAGS));
    props.push_back(u32Prop("eGL2", VANTOREL_OUT_FLAGS2));
    props.push_back(pascalProp("eMNA", VANTOREL_MATCH_NAME));
    props.push_back(u32Prop("aeFL", kReservedInfo));
    return props;
}

std::string keyText(uint32_t key)
{
    return {char(key >> 24), char(key >> 16), char(key >> 8), char(key)};
}

// The resource bytes, and where each property starts (for the script's comments).
std::vector<uint8_t> build(std::vector<std::pair<size_t, std::string>>& marks)
{
    const std::vector<Property> props = properties();
    std::vector<uint8_t> out;
    putU16(out, kResourceKind);
    putU32(out, kListVersion);
    putU32(out, uint32_t(props.size()));
    marks.emplace_back(0, "header");
    for (const Property& p : props) {
        const size_t padded = (p.data.size() + 3) & ~size_t(3);
        marks.emplace_back(out.size(), keyText(p.key));
        putU32(out, kVendor);
        putU32(out, p.key);
        putU32(out, 0); // property id
        putU32(out, uint32_t(p.padCounted ? padded : p.data.size()));
        out.insert(out.end(), p.data.begin(), p.data.end());
        out.resize(out.size() + (padded - p.data.size()), 0);
    }
    return out;
}

bool writeFile(const char* path, const void* data, size_t size)
{
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// Raw data as 16-bit words (the script's default integer size), low byte
// first; every property starts at an even offset, so each gets its own lines.
std::string resourceScript(const std::vector<uint8_t>& bytes, const std::vector<std::pair<size_t, std::string>>& marks)
{
    std::string s;
    s += "// Generated by pipl_gen from VantorelPiPL.h: do not edit.\n";
    s += "// The effect's PiPL, " + std::to_string(bytes.size()) + " bytes.\n\n";
    s += "LANGUAGE 0x09, 0x01 // 1033, English (United States)\n";
    s += "16000 PIPL\n";
    s += "BEGIN\n";
    char word[16];
    for (size_t m = 0; m < marks.size(); ++m) {
        const size_t begin = marks[m].first;
        const size_t end = m + 1 < marks.size() ? marks[m + 1].first : bytes.size();
        s += "    /* " + marks[m].second + " */\n   ";
        for (size_t i = begin; i < end; i += 2) {
            const unsigned w = unsigned(bytes[i]) | (unsigned(bytes[i + 1]) << 8);
            const bool last = i + 2 >= bytes.size();
            std::snprintf(word, sizeof word, " 0x%04X%s", w, last ? "" : ",");
            s += word;
            if ((i - begin) % 16 == 14 && i + 2 < end) s += "\n   ";
        }
        s += "\n";
    }
    s += "END\n";
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <out.pipl> <out.rc>\n", argv[0]);
        return 2;
    }
    std::vector<std::pair<size_t, std::string>> marks;
    const std::vector<uint8_t> bytes = build(marks);
    if (bytes.size() % 2 != 0) {
        std::fprintf(stderr, "pipl_gen: odd resource size %zu\n", bytes.size());
        return 1;
    }
    const std::string rc = resourceScript(bytes, marks);
    if (!writeFile(argv[1], bytes.data(), bytes.size())) {
        std::fprintf(stderr, "pipl_gen: cannot write %s\n", argv[1]);
        return 1;
    }
    if (!writeFile(argv[2], rc.data(), rc.size())) {
        std::fprintf(stderr, "pipl_gen: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
