#pragma once
// Files the targets hand to the product as a file's bytes: one directory
// for the whole process, on a memory file system where there is one (a
// disk's file system spends most of a run on freeing and allocating
// blocks), removed when the process ends.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "support/temp_dir.h"

#include "fuzz_check.h"

inline const dorvan::testing::temp_dir& fuzz_file_dir(const char* name) {
    static const std::unique_ptr<dorvan::testing::temp_dir> dir = [name] {
        struct stat st {};
        if (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0)
            ::setenv("TMPDIR", "/dev/shm", 1);
        return std::make_unique<dorvan::testing::temp_dir>(name);
    }();
    return *dir;
}

// Writes the bytes as the whole file at `path`.
inline void write_whole_file(const std::string& path, const uint8_t* data, size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    check(fd >= 0, "the target cannot write its file");
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        check(n > 0, "the target cannot write its file");
        data += n;
        size -= static_cast<size_t>(n);
    }
    ::close(fd);
}
