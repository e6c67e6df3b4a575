#include "cli/PartFile.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

#include "core/Text.h"

namespace vhost {

namespace {

// The signals that end the program by default and can be caught, apart from
// its own faults (whose reports the sanitizers keep).
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGPIPE, SIGALRM,
                                  SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};

// The file made, as a signal handler finds it: its path and its identity,
// kept from when it was made. One a process.
char gPartPath[PATH_MAX];
dev_t gPartDevice;
ino_t gPartInode;
volatile sig_atomic_t gPartArmed = 0;

// Whether the temporary name still names the file made; lstat alone, which a
// signal handler may call. The file stays open until it is renamed or
// removed: its inode cannot be another file's meanwhile.
bool namesOurFile() {
    struct stat st {};
    return ::lstat(gPartPath, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == gPartDevice &&
           st.st_ino == gPartInode;
}

extern "C" void removePartAndEnd(int sig) {
    if (gPartArmed && namesOurFile()) ::unlink(gPartPath);
    ::raise(sig);  // the default action (SA_RESETHAND), once this handler returns
}

void catchEndingSignals() {
    for (int sig : kEndingSignals) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL)
            continue;  // ignored ones stay ignored: a background job, nohup
        struct sigaction sa {};
        sa.sa_handler = removePartAndEnd;
        sa.sa_flags = SA_RESETHAND;
        sigemptyset(&sa.sa_mask);
        ::sigaction(sig, &sa, nullptr);
    }
}

// Sixteen hex digits no one can foresee.
bool randomSuffix(std::string* suffix) {
    unsigned char bytes[8];
    if (::getentropy(bytes, sizeof bytes) != 0) return false;
    static const char hex[] = "0123456789abcdef";
    suffix->clear();
    for (unsigned char b : bytes) {
        suffix->push_back(hex[b >> 4]);
        suffix->push_back(hex[b & 15]);
    }
    return true;
}

// The rename on the disk too, where the system allows it; nothing is lost
// when it does not.
void syncFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::string kindOf(const struct stat& st) {
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    return "not a regular file";
}

}  // namespace

bool PartFile::create(std::string* why) {
    discard();
    catchEndingSignals();
    // held back until the file's identity is kept: one that comes meanwhile still removes it
    sigset_t ending, before;
    sigemptyset(&ending);
    for (int sig : kEndingSignals) sigaddset(&ending, sig);
    ::pthread_sigmask(SIG_BLOCK, &ending, &before);
    int err = EEXIST;
    // a name taken (by chance, or planted) is left as it is: another one is drawn
    for (int attempt = 0; attempt < 16 && err == EEXIST; ++attempt) {
        std::string suffix;
        if (!randomSuffix(&suffix)) {
            err = errno;
            break;
        }
        path_ = target_ + ".part-" + suffix;
        if (path_.size() >= sizeof gPartPath) {
            err = ENAMETOOLONG;
            break;
        }
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        err = fd_ < 0 ? errno : 0;
    }
    struct stat st {};
    if (fd_ >= 0 && ::fstat(fd_, &st) != 0) {  // never expected: the name it has is ours
        err = errno;
        ::unlink(path_.c_str());
        ::close(fd_);
        fd_ = -1;
    }
    if (fd_ >= 0) {
        std::memcpy(gPartPath, path_.c_str(), path_.size() + 1);
        gPartDevice = st.st_dev;
        gPartInode = st.st_ino;
        gPartArmed = 1;
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (fd_ < 0) *why = std::strerror(err);
    return fd_ >= 0;
}

OpenOutput PartFile::output() const { return OpenOutput{fd_, quoted(target_)}; }

void PartFile::discard() {
    if (fd_ < 0) return;
    if (namesOurFile()) ::unlink(gPartPath);
    gPartArmed = 0;
    ::close(fd_);
    fd_ = -1;
}

bool PartFile::commit(std::string* why) {
    // a machine that stops after the rename keeps the whole frame, not an empty file
    if (::fsync(fd_) != 0) {
        *why = std::strerror(errno);
        return false;
    }
    if (!namesOurFile()) {
        *why = "its temporary file " + quoted(path_) + " was moved or replaced while the frame was written";
        return false;
    }
    if (::rename(path_.c_str(), target_.c_str()) != 0) {
        *why = std::strerror(errno);
        return false;
    }
    gPartArmed = 0;
    ::close(fd_);
    fd_ = -1;
    syncFolderOf(target_);
    return true;
}

std::string unreplaceable(const std::string& out) {
    struct stat st {};
    if (::lstat(out.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
    if (S_ISDIR(st.st_mode)) return "is a directory";
    if (!S_ISLNK(st.st_mode)) return "is " + kindOf(st);
    // the link is replaced; what it names would have been the output
    struct stat to {};
    if (::stat(out.c_str(), &to) != 0 || S_ISREG(to.st_mode) || S_ISDIR(to.st_mode)) return {};
    return "is a link to " + kindOf(to);
}

}  // namespace vhost
