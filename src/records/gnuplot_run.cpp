#include "records/gnuplot_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

extern char** environ;

namespace dorvan::records {
namespace {

bool write_file(const std::string& path, std::string_view bytes, int flags, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = path + ": " + std::strerror(n < 0 ? errno : EIO);
            ::close(fd);
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::close(fd) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool read_file(const std::string& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    out.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

// gnuplot's messages, trimmed to their first few lines.
std::string first_lines(const std::string& text, int count) {
    std::string out;
    std::size_t at = 0;
    for (int i = 0; i < count && at < text.size(); ++i) {
        const std::size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!line.empty() && line.find_first_not_of(' ') != std::string::npos) {
            if (!out.empty()) out += "\n";
            out += line;
        } else {
            --i;
        }
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

}  // namespace

std::optional<gnuplot_workspace> gnuplot_workspace::create(std::string& error) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/dorvan-plot-XXXXXX";
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    if (::mkdtemp(path.data()) == nullptr) {
        error = "cannot make a temporary directory in " + pattern.substr(0, pattern.rfind('/')) + ": " +
                std::strerror(errno);
        return std::nullopt;
    }
    return gnuplot_workspace(path.data());
}

gnuplot_workspace::gnuplot_workspace(gnuplot_workspace&& other) noexcept : dir_(std::exchange(other.dir_, {})) {}

gnuplot_workspace::~gnuplot_workspace() {
    if (dir_.empty()) return;
    // Only our own files are in it; nothing below it is followed.
    if (DIR* d = ::opendir(dir_.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") ::unlinkat(::dirfd(d), name.c_str(), 0);
        }
        ::closedir(d);
    }
    ::rmdir(dir_.c_str());
}

bool gnuplot_workspace::run(const plot_input& input, const std::string& output_path, std::string& error) {
    const std::string script = dir_ + "/plot.gp";
    const std::string picture = dir_ + "/picture";
    const std::string messages = dir_ + "/messages";
    for (std::size_t k = 0; k < input.data.size(); ++k)
        if (!write_file(plot_data_path(dir_, k + 1), input.data[k], O_EXCL | O_NOFOLLOW, error)) return false;
    if (!write_file(script, input.script, O_EXCL | O_NOFOLLOW, error)) return false;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, picture.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, messages.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    char program[] = "gnuplot";
    char defaults[] = "-d";
    std::vector<char> script_arg(script.begin(), script.end());
    script_arg.push_back('\0');
    char* argv[] = {program, defaults, script_arg.data(), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        error = spawned == ENOENT ? "gnuplot is not installed (Debian package gnuplot-nox)"
                                  : std::string("cannot start gnuplot: ") + std::strerror(spawned);
        return false;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            error = std::string("waiting for gnuplot: ") + std::strerror(errno);
            return false;
        }
    }
    std::string said;
    read_file(messages, said);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // posix_spawnp reports a missing program as exit status 127 on some systems.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 127 && said.empty()) {
            error = "gnuplot is not installed (Debian package gnuplot-nox)";
        } else {
            error = "gnuplot failed" + (said.empty() ? std::string() : ":\n" + first_lines(said, 6));
        }
        return false;
    }
    std::string bytes;
    if (!read_file(picture, bytes) || bytes.empty()) {
        error = "gnuplot drew nothing" + (said.empty() ? std::string() : ":\n" + first_lines(said, 6));
        return false;
    }
    return write_file(output_path, bytes, O_TRUNC, error);
}

}  // namespace dorvan::records
