// Script-style file-system objects: the path holder and the file.
#pragma once

#include <sys/stat.h>

#include <climits>
#include <cstdio>

#include "_JST_String.h"

namespace _JST {

template <template <class> class A>
class _FileSys : public Object {
public:
    explicit _FileSys(const String<A>& p) : path(p.str) {}
    _FileSys(const _FileSys&) = default;
    _FileSys& operator=(const _FileSys&) = default;
    virtual ~_FileSys() = 0;

    virtual int getType() const = 0;
    virtual bool exists() const {
        struct stat st;
        return !path.empty() && ::stat(path.c_str(), &st) == 0;
    }

    // After the last separator (slash or backslash); the whole path without one.
    String<A> name() const {
        size_t s = lastSeparator();
        if (s == _string<A>::npos) return fullName();
        return String<A>(path.data() + s + 1, path.size() - s - 1);
    }
    String<A> fullName() const { return String<A>(path.data(), path.size()); }
    // Before the last separator; the empty path when that is the first byte or
    // there is none.
    Folder<A> parent() const;

    _string<A> path;

protected:
    size_t lastSeparator() const { return path.find_last_of("/\\"); }
};

template <template <class> class A>
_FileSys<A>::~_FileSys() {}

// Reads, writes and positioning work on bytes. read() stops at the first NUL,
// so it is for text only.
template <template <class> class A>
class File : public _FileSys<A> {
public:
    enum SEEK_MODE { SEEK_FROM_START = 0, SEEK_FROM_CURRENT = 1, SEEK_FROM_END = 2 };

    explicit File(const String<A>& p) : _FileSys<A>(p) {}
    File(const File&) = delete;  // owns its stream
    File& operator=(const File&) = delete;
    virtual ~File() { close(); }

    virtual int getType() const { return kFile; }

    // 'r' read, 'w' write (truncating), 'e' read and write an existing file, 'a' append.
    bool open(char letter) {
        close();
        if (this->path.empty()) return false;
        const char* how;
        int m;
        switch (letter) {
            case 'r': how = "rb", m = 1; break;
            case 'w': how = "wb", m = 2; break;
            case 'e': how = "rb+", m = 3; break;
            case 'a': how = "ab", m = 4; break;
            default: return false;
        }
        fp = std::fopen(this->path.c_str(), how);
        if (!fp) return false;
        mode = m;
        return true;
    }

    bool close() {
        if (!fp) return true;
        bool ok = std::fclose(fp) == 0;
        fp = nullptr;
        mode = 0;
        return ok;
    }

    // count 0 reads the rest of the file. The buffer grows only with the bytes
    // actually read, whatever count asks for.
    String<A> read(size_t count) {
        String<A> r;
        if (!fp) return r;
        turnAround();
        if (count == 0) {
            long here = std::ftell(fp);
            if (here < 0 || std::fseek(fp, 0, SEEK_END) != 0) return r;
            long end = std::ftell(fp);
            if (std::fseek(fp, here, SEEK_SET) != 0 || end <= here) return r;
            count = static_cast<size_t>(end - here);
        }
        char chunk[4096];
        while (count > 0) {
            size_t ask = count < sizeof chunk ? count : sizeof chunk;
            size_t got = std::fread(chunk, 1, ask, fp);
            r.str.append(chunk, got);
            count -= got;
            if (got < ask) break;
        }
        size_t nul = r.str.find('\0');
        if (nul != _string<A>::npos) r.str.resize(nul);
        return r;
    }

    // A line ends with LF or LF followed by CR; neither is part of it.
    String<A> readln() {
        String<A> r;
        if (!fp) return r;
        turnAround();
        int c;
        while ((c = std::fgetc(fp)) != EOF && c != '\n') {
            if (c != 0) r.str.push_back(static_cast<char>(c));
        }
        if (c == '\n') {
            long after = std::ftell(fp);
            int next = std::fgetc(fp);
            if (next != '\r') {
                if (after >= 0) std::fseek(fp, after, SEEK_SET);
                else if (next != EOF) std::ungetc(next, fp);
            }
        }
        return r;
    }

    // Empty data writes nothing and reports false.
    bool write(const String<A>& data) {
        if (!fp || mode < 2 || data.str.empty()) return false;
        turnAround();
        return std::fwrite(data.str.data(), 1, data.str.size(), fp) == data.str.size();
    }

    // SEEK_FROM_END counts back from the stream's end, buffered data included.
    bool seek(long offset, SEEK_MODE how) {
        if (!fp) return false;
        switch (how) {
            case SEEK_FROM_START: return std::fseek(fp, offset, SEEK_SET) == 0;
            case SEEK_FROM_CURRENT: return std::fseek(fp, offset, SEEK_CUR) == 0;
            case SEEK_FROM_END:
                if (offset == LONG_MIN) return false;
                return std::fseek(fp, -offset, SEEK_END) == 0;
            default: return false;
        }
    }

    long tell() const { return fp ? std::ftell(fp) : -1; }
    bool eof() const { return !fp || std::feof(fp) != 0; }

    bool remove() {
        if (fp || this->path.empty()) return false;
        return std::remove(this->path.c_str()) == 0;
    }

    int mode = 0;  // 0 closed, 1 read, 2 write, 3 edit, 4 append
    FILE* fp = nullptr;

private:
    // A read-and-write stream must be positioned between reading and writing.
    void turnAround() {
        if (mode == 3) std::fseek(fp, 0, SEEK_CUR);
    }
};

}  // namespace _JST

#include "_JST_Folder.h"

namespace _JST {

template <template <class> class A>
Folder<A> _FileSys<A>::parent() const {
    size_t s = lastSeparator();
    if (s == _string<A>::npos || s == 0) return Folder<A>(String<A>());
    return Folder<A>(String<A>(path.data(), s));
}

}  // namespace _JST
