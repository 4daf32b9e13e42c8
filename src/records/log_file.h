#pragma once
// The value log's files on a POSIX file system. The only platform code of
// the value log.
//  - The directory is opened once, at start-up, and files are created in it
//    by its descriptor.
//  - A file is created with O_CREAT | O_EXCL | O_NOFOLLOW: whatever already
//    stands under the name (a file, a symbolic link, dangling or not) is
//    neither followed nor replaced; the name counts as taken.
//  - Each write is one write(2) of the whole text (continued after a partial
//    write or EINTR), with no buffer of our own, so what was written stays
//    in the file whatever ends the program. A text the file stops taking
//    part way (disk full, file size limit) is cut off again: every row is in
//    the file whole or not at all (outfile/whole_write.h).
#include <optional>
#include <string>
#include <string_view>

namespace dorvan {

class log_directory {
public:
    // A directory we may create files in; nothing with the reason in error.
    static std::optional<log_directory> open(const std::string& path, std::string& error);

    log_directory(log_directory&& other) noexcept;
    log_directory& operator=(log_directory&& other) noexcept;
    log_directory(const log_directory&) = delete;
    log_directory& operator=(const log_directory&) = delete;
    ~log_directory();

    const std::string& path() const { return path_; }
    int descriptor() const { return fd_; }

private:
    log_directory(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    std::string path_;
};

class log_file {
public:
    enum class created { yes, name_taken, failed };

    // Creates name in dir; on failed, error holds the reason.
    static created create(const log_directory& dir, const std::string& name, log_file& out, std::string& error);

    // Takes over an open descriptor (closed by this log_file).
    static log_file adopt(int fd, std::string name);

    log_file() = default;
    log_file(log_file&& other) noexcept;
    log_file& operator=(log_file&& other) noexcept;
    log_file(const log_file&) = delete;
    log_file& operator=(const log_file&) = delete;
    ~log_file();

    bool is_open() const { return fd_ >= 0; }
    const std::string& name() const { return name_; }

    // Writes all of bytes, or nothing of them; false with the reason in error.
    bool write_whole(std::string_view bytes, std::string& error);
    // Closes the file and takes its name out of dir, if the name is still
    // this file's: a log that never got its header leaves nothing behind.
    void remove_from(const log_directory& dir);
    // True when the file no longer has a name in the file system.
    bool removed() const;
    void close();

private:
    log_file(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    int fd_ = -1;
    std::string name_;
};

}  // namespace dorvan
