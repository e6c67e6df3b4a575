// A fresh directory per test, removed with everything in it afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace fs = std::filesystem;

// Each test gets a new directory made by mkdtemp under the system temp path. TearDown first
// restores owner permissions on that directory, so a test may lock it, and then removes
// everything, ignoring errors in both steps.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place, which is why the writable buffer from data() is
        // passed.
        std::string tmpl = (fs::temp_directory_path() / "vt-js-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }

    std::string at(const std::string& rel) const { return dir + "/" + rel; }

    static void put(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string get(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    // every path below root, relative, with the bytes of files
    static std::set<std::string> tree(const std::string& root) {
        std::set<std::string> out;
        for (auto& e : fs::recursive_directory_iterator(root)) {
            std::string rel = fs::relative(e.path(), root).string();
            // A trailing "/" marks directories and files appear as "path=bytes", so comparing sets
            // checks structure and contents together.
            out.insert(e.is_directory() ? rel + "/" : rel + "=" + get(e.path().string()));
        }
        return out;
    }

    std::string dir;
};
