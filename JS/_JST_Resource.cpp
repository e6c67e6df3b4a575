#include "_JST_Resource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "AEO_Memory.h"
#include "_JST.h"

namespace {

constexpr A_Err kFailed = 1;

// A name that stays inside its folder.
bool PlainName(const char* name) {
    return name && *name && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 &&
           !std::strpbrk(name, "/\\");
}

// a + "/" + b in host memory; false when the host refused room for all of it.
bool Join(AEO::String<char>& out, const char* a, const char* b) {
    out.assign(a);
    out.append("/");
    out.append(b);
    return std::strlen(out.c_str()) == std::strlen(a) + 1 + std::strlen(b);
}

bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Writes the bytes under a temporary name in folder, then links it to path,
// which fails if anything stands there: a file appears complete or not at
// all, and an existing one is never replaced. True when path holds a file
// afterwards (also when another writer got there first).
bool WriteNewFile(const char* folder, const char* path, const void* data, size_t size) {
    static std::atomic<unsigned> serial{0};
    _JST::String<> temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, "/.vt-res-%ld-%u.tmp", static_cast<long>(::getpid()), serial++);
        temp = folder;
        temp += name;
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    bool ok = WriteAll(fd, data, size) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::link(temp.c_str(), path) != 0) ok = errno == EEXIST;
    ::unlink(temp.c_str());
    return ok;
}

}  // namespace

A_Err GetResourceFolderPath(AEO::InData& in, AEO::String<char>& out) {
    AEO::String<char> script(in, "Folder(Folder.userData.fsName+\"/DRAVENHOLT\").fsName;");
    AEO::String<char> error(in);
    return AEO::UtilitySuite::ExecuteScript(in, script.c_str(), false, out, error);
}

A_Err SaveResource(AEO::InData& in, const char* subfolder, const char* file, const void* data, size_t size) {
    if (!PlainName(subfolder) || !PlainName(file) || (!data && size)) return PF_Err_BAD_CALLBACK_PARAM;
    try {
        AEO::String<char> root(in);
        // A failed script's text is no folder path.
        if (GetResourceFolderPath(in, root) != 0 || !*root.c_str()) return kFailed;
        AEO::String<char> subPath(in), filePath(in);
        if (!Join(subPath, root.c_str(), subfolder) || !Join(filePath, subPath.c_str(), file)) return kFailed;

        _JST::Folder<> top(root.c_str());
        if (!top.exists() && !top.create()) return kFailed;
        _JST::Folder<> sub(subPath.c_str());
        if (!sub.exists()) sub.create();  // a failure shows in the write below
        if (_JST::File<>(filePath.c_str()).exists()) return 0;
        if (!WriteNewFile(subPath.c_str(), filePath.c_str(), data, size)) return kFailed;
        return 0;
    } catch (const std::bad_alloc&) {
        return PF_Err_OUT_OF_MEMORY;
    }
}

A_Err RemoveResource(AEO::InData& in, const char* subfolder, const char* file) {
    if (!PlainName(subfolder) || !PlainName(file)) return PF_Err_BAD_CALLBACK_PARAM;
    try {
        AEO::String<char> root(in);
        // A failed script's text is no folder path.
        if (GetResourceFolderPath(in, root) != 0 || !*root.c_str()) return kFailed;
        AEO::String<char> subPath(in), filePath(in);
        if (!Join(subPath, root.c_str(), subfolder) || !Join(filePath, subPath.c_str(), file)) return kFailed;

        _JST::File<> f(filePath.c_str());
        if (f.exists()) f.remove();
        _JST::Folder<> sub(subPath.c_str());
        if (sub.exists()) sub.remove();  // only when now empty
        _JST::Folder<> top(root.c_str());
        if (top.exists()) top.remove();
        return 0;
    } catch (const std::bad_alloc&) {
        return PF_Err_OUT_OF_MEMORY;
    }
}
