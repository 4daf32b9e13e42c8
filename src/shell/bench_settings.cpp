/*
 * Turns a settings file into command-line words and puts them through the option parsers, so a
 * setting gets the same checks as the option it names. apply_settings_file reads the text,
 * apply_settings_text picks the pair of parsers for the options type, and apply_settings overlays
 * the global settings with the chosen profile and tries them one by one. Both options types can
 * read the same file, so a name that only the other parser knows is passed over.
 * this_settings_source gathers the paths and environment facts that the rest takes as plain data.
 */
#include "shell/bench_settings.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "cli/arg_scanner.h"
#include "cli/config_file.h"
#include "cli/option_values.h"
#include "shell/file_places.h"
#include "text/shown_bytes.h"

namespace dorvan {

namespace {

// Commands and choices of the command line, not settings of a bench.
constexpr const char* not_settings[] = {"help", "version", "list", "check", "profile", "screen"};

// The name is later glued behind "--", so an '=' or a space in it must not get through. One-letter
// names fail as well.
bool is_option_name(const std::string& name) {
    if (name.size() < 2 || name[0] == '-') return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// Exact lower-case words: "Yes" is in neither list, so try_setting refuses it for an option
// without a value.
bool yes_word(const std::string& v) { return v == "yes" || v == "true" || v == "on" || v == "1"; }
bool no_word(const std::string& v) { return v == "no" || v == "false" || v == "off" || v == "0"; }

// With home "/home/op", "~/logs" becomes "/home/op/logs", while "~other/logs" stays as written.
// This runs on the value of every setting applied, not just on paths.
std::string under_home(const std::string& value, const std::string& home) {
    if (home.empty()) return value;
    if (value == "~") return home;
    if (value.rfind("~/", 0) == 0) return home + value.substr(1);
    return value;
}

// The settings whose value is a file or directory.
constexpr const char* path_settings[] = {"log", "trace", "screens", "publish-ca", "publish-password-file", "port"};

// A relative path of the settings file against the start directory; a
// port URL is no path.
std::string resolved_path(const std::string& name, const std::string& value, const std::string& start_dir) {
    // under_home has already run, so a "~/" value arrives absolute when home is. With no start
    // directory known, a relative path stays as written.
    if (start_dir.empty() || value.empty() || value[0] == '/') return value;
    if (std::find(std::begin(path_settings), std::end(path_settings), name) == std::end(path_settings)) return value;
    if (name == "port" && value.find("://") != std::string::npos) return value;
    // "run.log" from "/bench" gives "/bench/run.log"; from "/" it gives "/run.log", without a
    // doubled slash.
    return start_dir + (start_dir.back() == '/' ? "" : "/") + value;
}

// The settings that apply, each name once, at its last place.
bool chosen_settings(const config_file& file, const settings_source& src, const std::string& profile,
                     std::vector<config_setting>& out, std::string& error) {
    auto put = [&](const config_setting& s) {
        // The earlier entry has to go, not just be followed by a later one: "no" for a flag sets
        // nothing, so a global "yes" left in the list would win over a profile's "no".
        out.erase(std::remove_if(out.begin(), out.end(), [&](const config_setting& o) { return o.name == s.name; }),
                  out.end());
        out.push_back(s);
    };
    // Only the global port gives way to the environment; a port in the named profile is still put
    // in below.
    for (const config_setting& s : file.global)
        if (!(s.name == "port" && src.env_port_set)) put(s);
    if (profile.empty()) return true;
    const config_profile* p = find_profile(file, profile);
    if (p == nullptr) {
        std::string known;
        for (const config_profile& q : file.profiles) known += (known.empty() ? "" : ", ") + q.name;
        error = "unknown profile '" + shown_bytes(profile) + "': " + shown_bytes(file.path) + " has " +
                (known.empty() ? "no profiles" : "the profiles " + known);
        return false;
    }
    for (const config_setting& s : p->settings) put(s);
    return true;
}

enum class outcome { taken, unknown, refused };

template <typename Opt>
using parser = bool (*)(const std::vector<std::string>&, Opt&, std::string&);

// The words through the parser into `into`, which changes only when they
// are taken.
template <typename Opt>
outcome try_words(parser<Opt> parse, const std::vector<std::string>& words, const std::string& option, Opt& into,
                  std::string& error) {
    Opt scratch = into;
    error.clear();
    if (parse(words, scratch, error)) {
        into = std::move(scratch);
        return outcome::taken;
    }
    // The parser reports failure only as text, so an unknown option is told from a bad value by
    // comparing the whole message. The two wordings must stay identical.
    return error == arg_scanner::unknown_option_error(option) ? outcome::unknown : outcome::refused;
}

// One setting by its option: --name=value, or for an option without a
// value, --name for yes and nothing for no.
template <typename Opt>
outcome try_setting(parser<Opt> parse, const std::string& option, const std::string& value, Opt& into,
                    std::string& error) {
    const outcome o = try_words(parse, {option + "=" + value}, option, into, error);
    if (o != outcome::refused) return o;
    // The refusal may only mean that the option takes no value, so the bare option is tried on a
    // copy. If that fails too, the first error stands.
    Opt flag_test = into;
    std::string flag_error;
    if (try_words(parse, {option}, option, flag_test, flag_error) != outcome::taken) return o;
    if (yes_word(value)) {
        into = std::move(flag_test);
        return outcome::taken;
    }
    // Nothing is changed here, so "no" does not clear a flag that was already set in `into` before
    // the call.
    if (no_word(value)) return outcome::taken;
    error = bad_value_error(option.substr(2), value, "yes or no");
    return outcome::refused;
}

bool parse_console_words(const std::vector<std::string>& args, options& out, std::string& error) {
    return parse_options(args, out, error);
}

// The settings into `out` through `parse`; `other` is the option parser of
// the program that may take what this one does not know.
template <typename Opt, typename Other>
bool apply_settings(std::string_view text, const settings_source& src, const std::string& profile, Opt& out,
                    parser<Opt> parse, parser<Other> other, bool takes_revision, std::string& error) {
    config_file file;
    if (!parse_config(text, src.path, file, error)) return false;
    std::vector<config_setting> chosen;
    if (!chosen_settings(file, src, profile, chosen, error)) return false;
    // The first bad setting ends the loop, but those before it are already in `out`; after a false
    // return it may be partly filled.
    for (const config_setting& s : chosen) {
        auto bad = [&](const std::string& why) {
            error = shown_bytes(src.path) + ":" + std::to_string(s.line) + ": " + why;
            return false;
        };
        if (std::find(std::begin(not_settings), std::end(not_settings), s.name) != std::end(not_settings))
            return bad("'" + s.name + "' is not a setting; give it on the command line");
        if (!is_option_name(s.name)) return bad("unknown name '" + shown_bytes(s.name) + "'");
        const std::string value = resolved_path(s.name, under_home(s.value, src.home), src.start_dir);
        std::string why;
        if (s.name == "revision") {
            if (value.empty()) return bad("revision needs a letter");
            // The revision is a plain word, not an option, hence the "--" before it. Where the
            // program takes no revision, a value that is not empty is skipped without being
            // parsed.
            if (takes_revision && try_words(parse, {"--", value}, "", out, why) != outcome::taken) return bad(why);
            continue;
        }
        const std::string option = s.name == "screens" ? "-C" : "--" + s.name;
        outcome o = s.name == "screens" ? try_words(parse, {option, value}, option, out, why)
                                        : try_setting(parse, option, value, out, why);
        if (o == outcome::refused) return bad(why);
        if (o == outcome::unknown) {
            // Only the verdict counts: the scratch result is dropped, and a value the other parser
            // refuses still passes here. Just a name unknown to both is an error.
            Other scratch;
            std::string other_why;
            if (try_setting(other, option, value, scratch, other_why) == outcome::unknown)
                return bad("unknown name '" + s.name + "'");
        }
    }
    return true;
}

template <typename Opt>
bool apply_file(const settings_source& src, const std::string& profile, Opt& out, std::string& error,
                std::string& warning) {
    std::string text;
    warning.clear();
    const config_read r = src.path.empty() ? config_read::missing : read_config_text(src.path, text, error);
    // A named profile makes the file necessary, so the same read failure is then an error instead
    // of a warning.
    if (r == config_read::unreadable && profile.empty()) {
        // Not named by the user: passed over, as the tools that read a
        // settings file of their own do.
        warning = "cannot read settings file " + error;
        error.clear();
        return true;
    }
    if (r == config_read::failed || r == config_read::unreadable) return false;
    if (r == config_read::missing) {
        if (profile.empty()) return true;
        error = "unknown profile '" + shown_bytes(profile) + "': " +
                (src.path.empty() ? std::string("no settings file (neither XDG_CONFIG_HOME nor HOME is set)")
                                  : "there is no " + shown_bytes(src.path));
        return false;
    }
    return apply_settings_text(text, src, profile, out, error);
}

}  // namespace

bool apply_settings_text(std::string_view text, const settings_source& src, const std::string& profile,
                         options& out, std::string& error) {
    return apply_settings<options, read_options>(text, src, profile, out, parse_console_words, parse_read_words,
                                                 true, error);
}

bool apply_settings_text(std::string_view text, const settings_source& src, const std::string& profile,
                         read_options& out, std::string& error) {
    return apply_settings<read_options, options>(text, src, profile, out, parse_read_words, parse_console_words,
                                                 false, error);
}

settings_source this_settings_source() {
    const program_places places = this_program_places();
    settings_source src;
    src.path = config_file_path(places);
    // A relative home is dropped, which leaves "~" unexpanded.
    if (!places.home.empty() && places.home[0] == '/') src.home = places.home;
    const char* port = std::getenv("DORVAN_PORT");
    src.env_port_set = port != nullptr && port[0] != '\0';
    std::error_code ec;
    // Taken when called, so a later change of directory does not move relative paths. On failure
    // the path is empty and resolved_path leaves values alone.
    src.start_dir = std::filesystem::current_path(ec).string();
    return src;
}

bool apply_settings_file(const settings_source& src, const std::string& profile, options& out, std::string& error,
                         std::string& warning) {
    return apply_file(src, profile, out, error, warning);
}

bool apply_settings_file(const settings_source& src, const std::string& profile, read_options& out,
                         std::string& error, std::string& warning) {
    return apply_file(src, profile, out, error, warning);
}

}  // namespace dorvan
