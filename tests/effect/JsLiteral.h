// A small reader of one double-quoted script string literal, strict in the
// way older script engines are: a raw line feed, carriage return, U+2028 or
// U+2029 inside the literal is a syntax error. Used to check that an
// expression holds a layer name in exactly one literal.
#pragma once

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace streams {

// Reads a literal starting at text[pos] == '"' (UTF-8 text). On success gives
// its value as UTF-16 and sets pos just past the closing quote.
inline std::optional<std::u16string> readJsString(const std::string& text, size_t& pos) {
    auto hex = [&](size_t at, int digits, unsigned& out) {
        out = 0;
        for (int i = 0; i < digits; ++i) {
            if (at + i >= text.size()) return false;
            char c = text[at + i];
            unsigned d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else return false;
            out = out * 16 + d;
        }
        return true;
    };
    if (pos >= text.size() || text[pos] != '"') return std::nullopt;
    std::u16string value;
    size_t i = pos + 1;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"') {
            pos = i + 1;
            return value;
        }
        if (c == '\n' || c == '\r') return std::nullopt;
        if (c == '\\') {
            if (i + 1 >= text.size()) return std::nullopt;
            char e = text[i + 1];
            unsigned code;
            switch (e) {
                case 'n': value += u'\n'; i += 2; continue;
                case 'r': value += u'\r'; i += 2; continue;
                case 't': value += u'\t'; i += 2; continue;
                case 'b': value += u'\b'; i += 2; continue;
                case 'f': value += u'\f'; i += 2; continue;
                case 'v': value += u'\v'; i += 2; continue;
                case 'u':
                    if (!hex(i + 2, 4, code)) return std::nullopt;
                    value += static_cast<char16_t>(code);
                    i += 6;
                    continue;
                case 'x':
                    if (!hex(i + 2, 2, code)) return std::nullopt;
                    value += static_cast<char16_t>(code);
                    i += 4;
                    continue;
                case '\n':
                case '\r':
                    return std::nullopt;  // line continuations are not what we write
                default:
                    if (static_cast<unsigned char>(e) >= 0x80 || e == '0') return std::nullopt;
                    value += static_cast<char16_t>(e);
                    i += 2;
                    continue;
            }
        }
        // one UTF-8 sequence
        unsigned cp;
        int n;
        if (c < 0x80) cp = c, n = 1;
        else if ((c & 0xE0) == 0xC0) cp = c & 0x1F, n = 2;
        else if ((c & 0xF0) == 0xE0) cp = c & 0x0F, n = 3;
        else if ((c & 0xF8) == 0xF0) cp = c & 0x07, n = 4;
        else return std::nullopt;
        if (i + n > text.size()) return std::nullopt;
        for (int k = 1; k < n; ++k) {
            unsigned char cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (cp == 0x2028 || cp == 0x2029) return std::nullopt;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            value += static_cast<char16_t>(0xD800 + (cp >> 10));
            value += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            value += static_cast<char16_t>(cp);
        }
        i += n;
    }
    return std::nullopt;  // not closed
}

// The name inside `prefix "<literal>" suffix`, or nothing when the text has
// another shape.
inline std::optional<std::u16string> literalBetween(const std::string& text, const std::string& prefix,
                                                    const std::string& suffix) {
    if (text.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    size_t pos = prefix.size();
    auto v = readJsString(text, pos);
    if (!v || text.substr(pos) != suffix) return std::nullopt;
    return v;
}

inline bool haveNode() { return std::system("node --version > /dev/null 2>&1") == 0; }

// Runs the expression under node with stand-ins for the composition: exit 0
// when it parses, runs, and looks up exactly the layer named `want` (given as a
// literal the test wrote itself).
inline bool nodeRunsExpression(const std::string& expression, const std::string& wantLiteral, const std::string& file) {
    std::ofstream js(file, std::ios::binary);
    js << "'use strict';\n"
          "let asked = [];\n"
          "const thisComp = { layer(n) { asked.push(n); return { toWorld(p) { return [3, 4, 0]; } }; } };\n"
          "const length = (v) => Math.hypot(...v);\n"
          "const value = -1;\n"
          "const result = eval(" << "require('fs').readFileSync(" << "__filename + '.expr', 'utf8'));\n"
          "const want = " << wantLiteral << ";\n"
          "process.exit(asked.length === 1 && asked[0] === want && result === 5 ? 0 : 1);\n";
    js.close();
    std::ofstream ex(file + ".expr", std::ios::binary);
    ex << expression;
    ex.close();
    int rc = std::system(("node " + file + " > /dev/null 2>&1").c_str());
    std::remove((file + ".expr").c_str());
    std::remove(file.c_str());
    return rc == 0;
}

}  // namespace streams
