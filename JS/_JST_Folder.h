// Script-style folder: create, remove and list one directory.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "_JST_Array.h"
#include "_JST_File.h"

namespace _JST {

template <template <class> class A>
class Folder : public _FileSys<A> {
public:
    explicit Folder(const String<A>& p) : _FileSys<A>(p) {}
    Folder(const Folder&) = default;
    Folder& operator=(const Folder&) = default;
    virtual ~Folder() {}

    virtual int getType() const { return kFolder; }

    // One level: the parent must exist. Permissions 0777 less the umask.
    bool create() { return !this->path.empty() && ::mkdir(this->path.c_str(), 0777) == 0; }
    // Only an empty directory goes.
    bool remove() { return !this->path.empty() && ::rmdir(this->path.c_str()) == 0; }

    // Full paths, in the directory's own order.
    Array<A> getFiles() const { return list(false); }
    Array<A> getFolders() const { return list(true); }

private:
    Array<A> list(bool folders) const {
        Array<A> r;
        DIR* dir = ::opendir(this->path.c_str());
        if (!dir) return r;
        while (const dirent* e = ::readdir(dir)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            String<A> full(this->path.data(), this->path.size());
            full += "/";
            full += e->d_name;
            struct stat st;
            if (::stat(full.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) != 0) == folders) r.push(full);
        }
        ::closedir(dir);
        return r;
    }
};

}  // namespace _JST
