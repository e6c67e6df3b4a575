/*
 * Parses JSON into json::Value trees by recursive descent, tracking line and column so that a
 * failure reads "line L, column C: what". The first fail() sets the message and every caller
 * returns false up the chain. A leading byte-order mark, nesting deeper than 64, duplicate keys,
 * lone surrogates and trailing text are all refused. The optional callback is given byte counts as
 * parsing moves on, and the remainder at the end.
 */
#include "scenefile/Json.h"

#include <set>

#include "core/Text.h"

namespace vhost {
namespace json {

// Wording used in messages such as "expected a string".
const char* Value::typeName(Type t) {
    switch (t) {
        case Type::Null: return "null";
        case Type::Bool: return "true or false";
        case Type::Number: return "a number";
        case Type::String: return "a string";
        case Type::Array: return "an array";
        case Type::Object: return "an object";
    }
    return "?";
}

namespace {
// Bytes parsed between two reports.
constexpr size_t kParsedBytes = size_t{1} << 18;

// Keeps references to the text and the callback, so both must outlive it; parse() uses it only as
// a temporary.
class Parser {
public:
    Parser(const std::string& t, const std::function<void(size_t)>& parsed) : s(t), parsed_(parsed) {}

    bool document(Value* out, std::string* error) {
        // JSON text has no byte-order mark: named, where "unexpected byte 0xEF" would puzzle
        bool ok = (s.compare(0, 3, "\xEF\xBB\xBF") != 0 ||
                   fail("the text starts with a UTF-8 byte-order mark: save it as UTF-8 without one")) &&
                  value(out, 0) && (ws(), pos == s.size() || fail("text after the end of the document"));
        // Reports only the bytes not yet counted, so the total reported always equals the text's
        // size.
        if (parsed_ && ok) parsed_(s.size() - told_);
        // Columns count bytes from 1, not characters.
        if (!ok && error) *error = "line " + std::to_string(errLine) + ", column " + std::to_string(errCol) + ": " + msg;
        return ok;
    }

private:
    const std::string& s;
    const std::function<void(size_t)>& parsed_;
    size_t told_ = 0;  // bytes parsed_ was told of
    size_t pos = 0;
    int line = 1;
    size_t lineStart = 0;
    std::string msg;
    int errLine = 0;
    size_t errCol = 0;

    // Only the first message is kept, so outer checks that fail after an inner one cannot replace
    // the precise cause.
    bool fail(const std::string& m) {
        if (msg.empty()) {
            msg = m;
            errLine = line;
            errCol = pos - lineStart + 1;
        }
        return false;
    }
    // Only '\n' starts a new line, so "\r\n" counts once and a lone '\r' does not.
    void ws() {
        while (pos < s.size()) {
            char c = s[pos];
            if (c == '\n') {
                ++line;
                lineStart = pos + 1;
            } else if (c != ' ' && c != '\t' && c != '\r') {
                break;
            }
            ++pos;
        }
    }
    // messages are one line of text: other bytes are shown by their code
    static std::string unexpected(char c) {
        // Printable ASCII is shown as itself; any other byte is shown in hex, for example 0x09
        // becomes "unexpected byte 0x09".
        if (c > 0x20 && c < 0x7F) return std::string("unexpected character '") + c + "'";
        static const char hex[] = "0123456789ABCDEF";
        unsigned char b = static_cast<unsigned char>(c);
        return std::string("unexpected byte 0x") + hex[b >> 4] + hex[b & 15];
    }
    bool literal(const char* word) {
        size_t n = std::char_traits<char>::length(word);
        // pos is not advanced on failure, so the column points at the start of the bad word.
        if (s.compare(pos, n, word) != 0) return fail("unexpected character");
        pos += n;
        return true;
    }

    bool value(Value* v, int depth) {
        // Bounds the recursion: the 65th nested array or object fails.
        if (depth > 64) return fail("nesting too deep");
        // Progress is checked only when a value starts, so a report covers at least 262144 bytes
        // and may cover more.
        if (parsed_ && pos - told_ >= kParsedBytes) {
            parsed_(pos - told_);
            told_ = pos;
        }
        ws();
        // Set after skipping whitespace, so it is the line where the value itself begins.
        v->line = line;
        if (pos >= s.size()) return fail("unexpected end of the document");
        char c = s[pos];
        if (c == '{') return object(v, depth);
        if (c == '[') return array(v, depth);
        if (c == '"') {
            v->type = Value::Type::String;
            return str(&v->string);
        }
        if (c == 't') {
            v->type = Value::Type::Bool;
            v->boolean = true;
            return literal("true");
        }
        if (c == 'f') {
            v->type = Value::Type::Bool;
            return literal("false");
        }
        if (c == 'n') {
            v->type = Value::Type::Null;
            return literal("null");
        }
        // Only '-' or a digit starts a number, so "+1" and ".5" fail here.
        if (c == '-' || (c >= '0' && c <= '9')) return num(v);
        return fail(unexpected(c));
    }

    bool num(Value* v) {
        const DecimalNumber n = scanDecimal(s.data() + pos, s.data() + s.size());
        // A scan of zero bytes means no number was found at pos.
        if (n.length == 0) return fail("bad number");
        v->type = Value::Type::Number;
        v->number = n.value;
        v->whole = n.whole;
        v->unheld = n.unheld;
        // The written text is kept because a double cannot hold the value.
        if (n.unheld) v->string = s.substr(pos, n.length);  // for the message that names its key
        pos += n.length;
        return true;
    }

    // Encodes one code point as UTF-8. For example, 0xE9 becomes 0xC3 0xA9, and a surrogate pair
    // yields up to 0x10FFFF in four bytes.
    static void put(std::string* out, unsigned cp) {
        if (cp < 0x80) {
            out->push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    bool hex4(unsigned* cp) {
        // pos advances over each digit read, so a bad digit is reported just after itself.
        if (pos + 4 > s.size()) return fail("bad \\u escape");
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            char c = s[pos++];
            v <<= 4;
            if (c >= '0' && c <= '9') v |= c - '0';
            else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
            else return fail("bad \\u escape");
        }
        *cp = v;
        return true;
    }
    bool str(std::string* out) {
        ++pos;  // opening quote
        while (true) {
            if (pos >= s.size()) return fail("unterminated string");
            char c = s[pos++];
            if (c == '"') return true;
            // Bytes from 0x80 up pass through as they are; only bytes below 0x20 are refused.
            if (static_cast<unsigned char>(c) < 0x20) return fail("control character in a string");
            if (c != '\\') {
                out->push_back(c);
                continue;
            }
            if (pos >= s.size()) return fail("unterminated string");
            char e = s[pos++];
            switch (e) {
                case '"': out->push_back('"'); break;
                case '\\': out->push_back('\\'); break;
                case '/': out->push_back('/'); break;
                case 'b': out->push_back('\b'); break;
                case 'f': out->push_back('\f'); break;
                case 'n': out->push_back('\n'); break;
                case 'r': out->push_back('\r'); break;
                case 't': out->push_back('\t'); break;
                case 'u': {
                    unsigned cp;
                    if (!hex4(&cp)) return false;
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        unsigned lo;
                        if (s.compare(pos, 2, "\\u") != 0) return fail("lone surrogate in a \\u escape");
                        pos += 2;
                        if (!hex4(&lo)) return false;
                        if (lo < 0xDC00 || lo > 0xDFFF) return fail("lone surrogate in a \\u escape");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        return fail("lone surrogate in a \\u escape");
                    }
                    put(out, cp);
                    break;
                }
                default: return fail("bad escape in a string");
            }
        }
    }
    bool array(Value* v, int depth) {
        v->type = Value::Type::Array;
        ++pos;
        ws();
        // An empty array is handled here; a trailing comma such as "[1,]" fails, because value()
        // then meets ']'.
        if (pos < s.size() && s[pos] == ']') {
            ++pos;
            return true;
        }
        while (true) {
            Value item;
            if (!value(&item, depth + 1)) return false;
            v->array.push_back(std::move(item));
            ws();
            if (pos >= s.size()) return fail("unterminated array");
            if (s[pos] == ',') {
                ++pos;
                continue;
            }
            if (s[pos] == ']') {
                ++pos;
                return true;
            }
            return fail("expected ',' or ']'");
        }
    }
    bool object(Value* v, int depth) {
        v->type = Value::Type::Object;
        ++pos;
        ws();
        if (pos < s.size() && s[pos] == '}') {
            ++pos;
            return true;
        }
        // The set exists only to find repeats; the Value keeps its pairs in a vector to preserve
        // file order.
        std::set<std::string> keys;  // an object may have many
        while (true) {
            ws();
            if (pos >= s.size() || s[pos] != '"') return fail("expected a key in quotes");
            std::string key;
            if (!str(&key)) return false;
            if (!keys.insert(key).second) return fail("key " + quoted(key) + " given twice");
            ws();
            if (pos >= s.size() || s[pos] != ':') return fail("expected ':'");
            ++pos;
            Value item;
            if (!value(&item, depth + 1)) return false;
            v->object.emplace_back(key, std::move(item));
            ws();
            if (pos >= s.size()) return fail("unterminated object");
            if (s[pos] == ',') {
                ++pos;
                continue;
            }
            if (s[pos] == '}') {
                ++pos;
                return true;
            }
            return fail("expected ',' or '}'");
        }
    }
};
}  // namespace

bool parse(const std::string& text, Value* out, std::string* error, const std::function<void(size_t)>& parsed) {
    *out = Value{};
    return Parser(text, parsed).document(out, error);
}

}  // namespace json
}  // namespace vhost
