#include "display/screen_text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace dorvan {

namespace {

// Without waiting: a FIFO, a device or a file whose lease holder must let go
// first would otherwise hold the console before the operator's keys are
// read again. No terminal named here becomes the console's own.
int open_without_waiting(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// The one entry of the name's directory whose name matches its last part
// regardless of case (as DOS matched names, so that files copied from it in
// upper case are found); empty when there is none or more than one.
std::string only_match_ignoring_case(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    if (base.empty()) return {};
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return {};
    std::string found;
    int matches = 0;
    while (const dirent* e = ::readdir(d)) {
        if (!same_ignoring_case(e->d_name, base)) continue;
        if (++matches > 1) break;
        found = e->d_name;
    }
    ::closedir(d);
    if (matches != 1) return {};
    return slash == std::string::npos ? found : name.substr(0, slash + 1) + found;
}

// The whole file, up to max_screen_text; false with the reason when a read
// fails or would wait.
bool read_all(int fd, std::string& text, std::string& error) {
    char piece[4096];
    for (;;) {
        const ssize_t n = ::read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::strerror(errno);
            return false;
        }
        if (n == 0) return true;
        text.append(piece, std::min(static_cast<std::size_t>(n), max_screen_text - text.size()));
        if (text.size() >= max_screen_text) return true;
    }
}

}  // namespace

namespace {

// The file at path; `absent` says that nothing of the name is there (so a
// search may go on), as opposed to a file there that cannot be read.
std::optional<std::string> read_screen_at(const std::string& path, std::string& error, bool& absent) {
    absent = false;
    if (path.empty()) {
        error = "no file name";
        return std::nullopt;
    }
    int fd = open_without_waiting(path);
    if (fd < 0 && errno == ENOENT) {
        const std::string other = only_match_ignoring_case(path);
        if (!other.empty()) fd = open_without_waiting(other);
        else errno = ENOENT;
    }
    if (fd < 0) {
        absent = errno == ENOENT || errno == ENOTDIR;
        error = std::strerror(errno);
        return std::nullopt;
    }
    // The file opened is the one checked, whatever the name points at by now.
    struct stat st{};
    std::string text;
    bool ok = false;
    if (::fstat(fd, &st) != 0) {
        error = std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? "is a directory" : "not a regular file";
    } else {
        ok = read_all(fd, text, error);
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    return text;
}

}  // namespace

std::optional<std::string> read_screen_text(const std::string& path, std::string& error) {
    bool absent = false;
    return read_screen_at(path, error, absent);
}

std::optional<found_screen> find_screen_text(const std::string& name, const std::vector<std::string>& search_dirs,
                                             std::string& error) {
    bool absent = false;
    if (std::optional<std::string> text = read_screen_at(name, error, absent))
        return found_screen{name, std::move(*text)};
    // Searched only when nothing of the name is here: a file here that cannot
    // be read is the operator's, and its reason is the answer. A name with a
    // '/' says where it is; only a plain name is joined to the directories,
    // so the search never reaches beyond them.
    if (!absent || name.find('/') != std::string::npos) return std::nullopt;
    for (const std::string& dir : search_dirs) {
        if (dir.empty()) continue;
        const std::string path = dir.back() == '/' ? dir + name : dir + "/" + name;
        std::string ignored;
        bool not_there = false;
        if (std::optional<std::string> text = read_screen_at(path, ignored, not_there))
            return found_screen{path, std::move(*text)};
    }
    return std::nullopt;
}

}  // namespace dorvan
