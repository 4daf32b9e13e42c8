/*
 * Creates log files inside a directory held open by descriptor, writes to them and removes them
 * again. log_directory::open() checks access once; log_file::create() then works relative to that
 * descriptor, so a later rename of the directory does not matter. Both classes own their
 * descriptor, with -1 meaning none, and a move leaves -1 behind so that it is closed only once.
 */
#include "records/log_file.h"

#include "outfile/whole_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace dorvan {

std::optional<log_directory> log_directory::open(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot use log directory " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // Checked with the effective user's rights, as creating a file will be; a new entry needs both
    // write and search permission.
    if (::faccessat(fd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        // The message is built before close(), which may change errno.
        error = "cannot write in log directory " + path + ": " + std::strerror(errno);
        ::close(fd);
        return std::nullopt;
    }
    return log_directory(fd, path);
}

log_directory::log_directory(log_directory&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

log_directory& log_directory::operator=(log_directory&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

log_directory::~log_directory() {
    if (fd_ >= 0) ::close(fd_);
}

log_file::created log_file::create(const log_directory& dir, const std::string& name, log_file& out,
                                   std::string& error) {
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    const int fd = ::openat(dir.descriptor(), name.c_str(), flags, 0666);
    if (fd < 0) {
        // A taken name leaves error untouched, so the caller can tell it from a failure and try
        // another name.
        if (errno == EEXIST || errno == ELOOP) return created::name_taken;
        error = std::strerror(errno);
        return created::failed;
    }
    out = log_file(fd, name);
    return created::yes;
}

log_file log_file::adopt(int fd, std::string name) {
    return log_file(fd, std::move(name));
}

log_file::log_file(log_file&& other) noexcept : fd_(std::exchange(other.fd_, -1)), name_(std::move(other.name_)) {}

log_file& log_file::operator=(log_file&& other) noexcept {
    // Without this test a self-move would close the file it is meant to keep.
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        name_ = std::move(other.name_);
    }
    return *this;
}

log_file::~log_file() {
    close();
}

bool log_file::write_whole(std::string_view bytes, std::string& error) {
    whole_output out{fd_, {}};
    int e = 0;
    if (put_whole(out, bytes, e)) return true;
    error = std::strerror(e);
    return false;
}

void log_file::remove_from(const log_directory& dir) {
    struct stat mine{};
    struct stat named{};
    // Device and inode together identify the file. The descriptor stays open until after the
    // comparison, so the inode number cannot be reused by a new file meanwhile.
    if (fd_ >= 0 && ::fstat(fd_, &mine) == 0 &&
        ::fstatat(dir.descriptor(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && mine.st_dev == named.st_dev &&
        mine.st_ino == named.st_ino)
        ::unlinkat(dir.descriptor(), name_.c_str(), 0);
    close();
}

bool log_file::removed() const {
    struct stat st{};
    // False also when fstat fails, as on a closed file, or while another hard link remains.
    return ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 0;
}

void log_file::close() {
    if (fd_ >= 0) ::close(fd_);
    // Makes a second close(), such as the destructor's, do nothing.
    fd_ = -1;
}

}  // namespace dorvan
