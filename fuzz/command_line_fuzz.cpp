// The command lines of the three programs, with a settings file applied
// first as a bench profile is: no fault; every refusal of the settings that
// names a line of the file names a real one; a console command line that is
// taken, written back as options, parses to the same run; the parsers of
// `dorvan read` and pcu-sim take or refuse, with a reason.
//
// Input: byte 0 chooses the program and whether $DORVAN_PORT is set; then
// the settings text up to a 0xFF byte, the profile's name up to the next,
// then the arguments, each ended by a 0x00 byte.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "script/read_options.h"
#include "shell/bench_settings.h"
#include "shell/options.h"
#include "sim/sim_options.h"

#include "fuzz_check.h"

using namespace dorvan;

namespace {

const std::string settings_path = "/b/config";

std::string_view next_piece(std::string_view& rest, char end) {
    const size_t cut = rest.find(end);
    const std::string_view piece = rest.substr(0, cut);
    rest.remove_prefix(cut == std::string_view::npos ? rest.size() : cut + 1);
    return piece;
}

// A refusal that names a line of the settings file names one it has.
void check_named_line(const std::string& error, std::string_view text) {
    const std::string head = settings_path + ":";
    if (error.rfind(head, 0) != 0) return;
    const char* at = error.c_str() + head.size();
    if (*at < '0' || *at > '9') return;
    const long line = std::strtol(at, nullptr, 10);
    check(line >= 1 && line <= line_count(text), "a refusal names a line the settings file has not");
}

// The console's run written back as options.
std::vector<std::string> written_back(const options& o) {
    std::vector<std::string> args;
    if (!o.link.port.empty()) args.push_back("--port=" + o.link.port);
    if (o.link.simulate) args.push_back("--simulate");
    args.push_back("--rx-timeout=" + std::to_string(o.link.rx_timeout_ms));
    args.push_back("--count-ns=" + std::to_string(o.link.count_ns));
    if (!o.directory.empty()) args.insert(args.end(), {"-C", o.directory});
    if (!o.log_dir.empty()) args.push_back("--log=" + o.log_dir);
    if (!o.trace_file.empty()) args.push_back("--trace=" + o.trace_file);
    if (!o.profile.empty()) args.push_back("--profile=" + o.profile);
    if (!o.publish.url.empty()) args.push_back("--publish=" + o.publish.url);
    if (!o.publish.ca_file.empty()) args.push_back("--publish-ca=" + o.publish.ca_file);
    if (!o.publish.password_file.empty()) args.push_back("--publish-password-file=" + o.publish.password_file);
    if (o.publish.every_s != 0) {
        char every[40];
        std::snprintf(every, sizeof every, "%.17g", o.publish.every_s);
        args.push_back(std::string("--publish-every=") + every);
    }
    if (o.help) args.push_back("--help");
    if (o.version) args.push_back("--version");
    if (o.list) args.push_back("--list");
    args.insert(args.end(), {"--", std::string(1, o.revision)});
    return args;
}

bool same_run(const options& a, const options& b) {
    return a.revision == b.revision && a.link.port == b.link.port && a.link.simulate == b.link.simulate &&
           a.link.rx_timeout_ms == b.link.rx_timeout_ms && a.link.count_ns == b.link.count_ns &&
           a.directory == b.directory && a.help == b.help && a.version == b.version && a.log_dir == b.log_dir &&
           a.trace_file == b.trace_file && a.list == b.list && a.profile == b.profile &&
           a.publish.url == b.publish.url && a.publish.ca_file == b.publish.ca_file &&
           a.publish.password_file == b.publish.password_file && a.publish.every_s == b.publish.every_s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t control = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string_view text = next_piece(rest, '\xff');
    const std::string profile(next_piece(rest, '\xff'));
    std::vector<std::string> args;
    while (!rest.empty() && args.size() < 64) args.emplace_back(next_piece(rest, '\0'));
    const settings_source src{settings_path, "/h", (control & 4) != 0, ""};
    std::string error;

    switch (control % 3) {
        case 0: {  // the console
            options o;
            if (!apply_settings_text(text, src, profile, o, error)) {
                check(!error.empty(), "a refusal without a reason");
                check_named_line(error, text);
                return 0;
            }
            if (!parse_options(args, o, error)) {
                check(!error.empty(), "a refusal without a reason");
                return 0;
            }
            if (o.plot || !o.check_files.empty()) return 0;
            options again;
            check(parse_options(written_back(o), again, error), "a run written back is refused");
            check(same_run(again, o), "a run written back parses to another run");
            break;
        }
        case 1: {  // dorvan read
            read_options r;
            if (!apply_settings_text(text, src, profile, r, error)) {
                check(!error.empty(), "a refusal without a reason");
                check_named_line(error, text);
                return 0;
            }
            if (!parse_read_options(args, r, error)) check(!error.empty(), "a refusal without a reason");
            break;
        }
        case 2: {  // pcu-sim
            std::vector<const char*> argv{"pcu-sim"};
            for (const std::string& a : args) argv.push_back(a.c_str());
            argv.push_back(nullptr);
            sim_command_line c;
            if (!parse_sim_command_line(static_cast<int>(argv.size()) - 1, argv.data(), c, error))
                check(!error.empty(), "a refusal without a reason");
            break;
        }
    }
    return 0;
}
