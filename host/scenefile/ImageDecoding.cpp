/*
 * Keeps a mutex-guarded, process-wide map from path to a PNG decode running on its own thread.
 * startDecoding adds an entry; takeDecoded removes it, joins its thread and hands the Decoding
 * over. The map holds at most hardware_concurrency entries (at least 1). Starting a path that is
 * already held, or starting when the map is full, does nothing until an entry is taken. The
 * destructor joins any threads never taken.
 */
#include "scenefile/ImageDecoding.h"

#include <algorithm>
#include <exception>
#include <map>
#include <mutex>
#include <system_error>

namespace vhost {

namespace {

class Files {
public:
    ~Files() {
        for (auto& kv : files_)
            if (kv.second->thread.joinable()) kv.second->thread.join();
    }
    void start(const std::string& path, const PngSize& size) {
        std::lock_guard<std::mutex> g(mu_);
        // The limit counts entries not yet taken, not threads still running. hardware_concurrency
        // may report 0, hence the floor of 1.
        if (files_.count(path) || files_.size() >= std::max(1u, std::thread::hardware_concurrency())) return;
        auto p = std::make_unique<Decoding>();
        Decoding* f = p.get();
        f->size = size;
        try {
            // The thread writes through the raw pointer. The Decoding lives on the heap and only
            // its unique_ptr moves, so the pointer stays valid. take reads the fields only after
            // join().
            f->thread = std::thread([f, path] {
                auto r = std::make_shared<Raster>();
                try {
                    f->ok = readPngRaster(path, f->size, *r, &f->why);
                } catch (const std::exception&) {
                    // An exception leaves ok false and marks the file skipped, so the caller reads
                    // it itself.
                    f->skipped = true;
                }
                if (f->ok) f->raster = std::move(r);
            });
        } catch (const std::system_error&) {
            // If no thread could be created, nothing is stored, so takeDecoded returns null for
            // this path.
            return;
        }
        files_.emplace(path, std::move(p));
    }
    std::unique_ptr<Decoding> take(const std::string& path) {
        std::unique_ptr<Decoding> f;
        {
            std::lock_guard<std::mutex> g(mu_);
            auto it = files_.find(path);
            if (it == files_.end()) return nullptr;
            f = std::move(it->second);
            files_.erase(it);
        }
        // The join happens outside the lock, so other starts and takes are not held up while this
        // decode finishes.
        f->thread.join();
        return f;
    }

private:
    std::mutex mu_;
    std::map<std::string, std::unique_ptr<Decoding>> files_;
};

Files& files() {
    static Files f;
    return f;
}

}  // namespace

void startDecoding(const std::string& path, const PngSize& size) { files().start(path, size); }

std::unique_ptr<Decoding> takeDecoded(const std::string& path) { return files().take(path); }

}  // namespace vhost
