#pragma once
// A real ser2net for tests, serving one device on 127.0.0.1 through two
// accepters: telnet with RFC 2217 and raw TCP. Its own YAML configuration
// in a private directory, run in the foreground (-n -d, no UUCP locks), its
// log kept beside the configuration. The ports are picked free when the
// server is made and kept across stop() and start(), so a client sees the
// same server come back.
//
//   ser2net_server server(device_path);
//   ASSERT_TRUE(server.start(error)) << error;
//   ... rfc2217_url(), socket_url() ...
//   server.stop();   // clients see their connection drop
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback.h"
#include "support/temp_dir.h"

extern char** environ;

namespace dorvan::testing {

class ser2net_server {
public:
    // The ser2net program: on the PATH or in the sbin directories (which a
    // user's PATH often lacks); "" when it is not installed.
    static std::string program() { return find_program("ser2net"); }

    // `connector_options`: ser2net's serialdev options, the server's own
    // line. `chardelay`: ser2net's default wait before passing on what the
    // device sent (off unless asked for, as the README recommends).
    explicit ser2net_server(std::string device, std::string connector_options = "9600n81,local",
                            bool chardelay = false)
        : device_(std::move(device)), connector_options_(std::move(connector_options)), chardelay_(chardelay) {
        std::string tmpl = testing::temp_root() + "/dorvan-ser2net-XXXXXX";
        if (::mkdtemp(tmpl.data()) != nullptr) dir_ = tmpl;
        rfc2217_port_ = free_loopback_port();
        raw_port_ = free_loopback_port();
        while (raw_port_ == rfc2217_port_) raw_port_ = free_loopback_port();
    }
    ~ser2net_server() {
        stop();
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    ser2net_server(const ser2net_server&) = delete;
    ser2net_server& operator=(const ser2net_server&) = delete;

    uint16_t rfc2217_port() const { return rfc2217_port_; }
    uint16_t raw_port() const { return raw_port_; }
    std::string rfc2217_url() const { return "rfc2217://127.0.0.1:" + std::to_string(rfc2217_port_); }
    std::string socket_url() const { return "socket://127.0.0.1:" + std::to_string(raw_port_); }
    std::string log() const { return read_whole(dir_ + "/ser2net.log"); }
    bool running() const { return pid_ > 0; }

    // Starts the server and returns once both accepters listen; false with
    // the reason and the server's log in `error`.
    bool start(std::string& error) {
        if (pid_ > 0) return true;
        const std::string bin = program();
        if (bin.empty()) {
            error = "ser2net is not installed";
            return false;
        }
        if (dir_.empty()) {
            error = "no private directory";
            return false;
        }
        const std::string config = dir_ + "/ser2net.yaml";
        std::ofstream(config) << yaml();
        const std::string log_path = dir_ + "/ser2net.log";
        std::vector<std::string> args = {bin, "-n", "-d", "-u", "-c", config};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int rc = ::posix_spawn(&pid_, bin.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            pid_ = -1;
            error = "cannot run " + bin + ": " + std::strerror(rc);
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!(loopback_listening(rfc2217_port_) && loopback_listening(raw_port_))) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                error = "ser2net ended at start:\n" + log();
                return false;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                stop();
                error = "ser2net did not listen in time:\n" + log();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // Ends the server and reaps it; its connections drop.
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (::waitpid(pid_, &status, WNOHANG) != pid_) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(pid_, SIGKILL);
                while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
                }
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid_ = -1;
    }

    // The configuration, as the README recommends for an echo-paced monitor:
    // no character delay, one connection.
    std::string yaml() const {
        std::string y = "%YAML 1.1\n---\n";
        auto connection = [&](const char* name, const std::string& accepter) {
            y += std::string("connection: &") + name + "\n";
            y += "  accepter: " + accepter + "\n";
            y += "  connector: serialdev," + device_ + "," + connector_options_ + "\n";
            y += std::string("  options:\n    chardelay: ") + (chardelay_ ? "true" : "false") +
                 "\n    max-connections: 1\n";
        };
        connection("pcu_rfc2217", "telnet(rfc2217),tcp,127.0.0.1," + std::to_string(rfc2217_port_));
        connection("pcu_raw", "tcp,127.0.0.1," + std::to_string(raw_port_));
        return y;
    }

private:
    std::string device_;
    std::string connector_options_;
    bool chardelay_;
    std::string dir_;
    uint16_t rfc2217_port_ = 0;
    uint16_t raw_port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace dorvan::testing
