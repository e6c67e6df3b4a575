// The files of a folder of the project's sources, in name order (a program
// that includes this defines VANTOREL_SOURCE_DIR).
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace testfiles {

inline std::vector<std::filesystem::path> filesIn(const std::string& dir) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(VANTOREL_SOURCE_DIR) / dir))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace testfiles
