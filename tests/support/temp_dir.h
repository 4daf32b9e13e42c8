#pragma once
// A private temporary directory for a test: made fresh (mkdtemp) under
// $TMPDIR, else /tmp, and removed with everything in it when it goes,
// whether the test passed or failed. Every test that makes files or
// directories of its own makes them in one, so nothing is left behind.
//
//   testing::temp_dir dir("dorvan-loop");
//   std::ofstream(dir.file("dash_d.scn")) << text;
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace dorvan::testing {

// Where temporary directories go: $TMPDIR when it names one, else /tmp.
inline std::string temp_root() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && tmp[0] == '/' ? std::string(tmp) : std::string("/tmp");
}

class temp_dir {
public:
    // `name` starts the directory's name, so a leftover would say whose it
    // is: name-XXXXXX.
    explicit temp_dir(std::string_view name = "dorvan-test") {
        std::string pattern = temp_root() + "/" + std::string(name) + "-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a directory " + pattern);
        path_ = pattern;
    }
    ~temp_dir() {
        std::error_code ec;
        // Directories a test made unreadable or unwritable go too.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code ignored;
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ignored);
        }
        std::filesystem::remove_all(path_, ec);
    }
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    // A path inside the directory.
    std::string file(std::string_view name) const { return (path_ / name).string(); }
    // A new empty directory inside, for a test that wants several.
    std::string make_subdir() {
        const std::filesystem::path p = path_ / std::to_string(++made_);
        std::filesystem::create_directory(p);
        return p.string();
    }

private:
    std::filesystem::path path_;
    int made_ = 0;
};

}  // namespace dorvan::testing
