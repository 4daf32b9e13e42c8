#pragma once
// Bench profiles: the settings file (cli/config_file.h) applied to a run
// before its command line, which then wins. Each setting becomes the words
// of the option it names and is read by the program's own option parser, so
// a setting takes exactly the values its option takes:
//   name = value     ->  --name=value
//   screens = DIR    ->  -C DIR
//   revision = X     ->  the revision operand (the console's only)
//   flag = yes | no  ->  --flag, or nothing (an option that takes no value)
// A value "~" or starting with "~/" is under the home directory. A relative
// path (log, trace, screens, publish-ca, publish-password-file, a port that
// is a device) is taken against the directory the program was started in,
// never against screens or -C, and is handed on resolved, so that every
// message about it names the path that was used.
//
// The settings that apply: those for every run, then those of the chosen
// profile; a name set again replaces what it said before, so a profile's
// setting beats one for every run. With $DORVAN_PORT set, a port among the
// settings for every run is left out (the profile's is kept), so that the
// command line wins over the profile, the profile over $DORVAN_PORT and
// $DORVAN_PORT over the settings for every run.
//
// Errors are one line naming the file (and the line): a profile not in the
// file, a name that neither the console nor `dorvan read` takes, a name that
// is a command rather than a setting (help, version, list, check, profile,
// screen), a value the option refuses. A setting that only the other program
// takes is left out of this one's run.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "script/read_options.h"
#include "shell/options.h"

namespace dorvan {

struct settings_source {
    std::string path;            // the settings file; "" when there is none to read
    std::string home;            // for "~/"; "" when unknown
    bool env_port_set = false;   // $DORVAN_PORT names a port
    std::string start_dir;       // for relative paths; "": they are kept as they stand
};

// The settings of `text` (the file's) for `profile` ("" none) into `out`.
bool apply_settings_text(std::string_view text, const settings_source& src, const std::string& profile,
                         options& out, std::string& error);
bool apply_settings_text(std::string_view text, const settings_source& src, const std::string& profile,
                         read_options& out, std::string& error);

// The settings file of this user and the environment of this process.
settings_source this_settings_source();

// The same from the file at src.path: a missing file holds no settings (and
// no profile). A file that cannot be read (no permission on it or on a
// directory above it, as under another user's HOME) is passed over when no
// profile was asked for, with "cannot read settings file PATH: reason" in
// `warning` for the caller to say once; with a profile it is an error.
bool apply_settings_file(const settings_source& src, const std::string& profile, options& out, std::string& error,
                         std::string& warning);
bool apply_settings_file(const settings_source& src, const std::string& profile, read_options& out,
                         std::string& error, std::string& warning);

// A program's options read anew: this user's settings file (for the profile
// the command line in `opt` named), then the command line `args` again on top
// of it, so that the command line wins. `settings_of(opt)` is the part of the
// options the settings file fills (the whole options, or `dorvan read`'s
// within verify's); `parse` the program's own parser. A warning about the
// file is said at once on stderr as "PROGRAM: warning: ...". False with the
// reason in `error`: the settings file's, or the command line's.
template <class Options, class Parse, class SettingsOf>
bool settings_then_command_line(const std::vector<std::string>& args, Parse parse, SettingsOf settings_of,
                                const char* program, Options& opt, std::string& error) {
    const std::string profile = settings_of(opt).profile;
    opt = Options{};
    std::string warning;
    const bool applied = apply_settings_file(this_settings_source(), profile, settings_of(opt), error, warning);
    if (!warning.empty()) std::fprintf(stderr, "%s: warning: %s\n", program, warning.c_str());
    return applied && parse(args, opt, error);
}

// The same where the settings file fills the whole options.
template <class Options, class Parse>
bool settings_then_command_line(const std::vector<std::string>& args, Parse parse, const char* program, Options& opt,
                                std::string& error) {
    return settings_then_command_line(args, parse, [](Options& o) -> Options& { return o; }, program, opt, error);
}

}  // namespace dorvan
