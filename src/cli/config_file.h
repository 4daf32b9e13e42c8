#pragma once
// The settings file of dorvan, as text:
//   # a comment: from '#' at the start of a line or after a blank
//   name = value          settings for every run
//   [NAME]                what follows, up to the next [NAME], is profile NAME
//   name = value
// Blanks around names and values are dropped; a CR before the line end is
// too, and a UTF-8 byte order mark at the start of the file. A line holding
// a NUL byte is refused. A value is taken as it stands otherwise (no quotes, no escapes). What
// a name means and which values it takes is the reader of the settings' own
// business (the option parsers).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dorvan {

// A file larger than this is refused, not read in part.
constexpr std::size_t max_config_size = 64 * 1024;

struct config_setting {
    int line = 0;  // from 1
    std::string name, value;
};

struct config_profile {
    std::string name;
    int line = 0;  // of its first [NAME]
    std::vector<config_setting> settings;
};

struct config_file {
    std::string path;                      // for messages
    std::vector<config_setting> global;    // before the first [NAME]
    std::vector<config_profile> profiles;  // in file order; a name given twice is one profile
};

// Parses the text; false with "PATH:LINE: reason" in error for a line that
// is neither a comment, a setting nor a [NAME]. What the reason quotes of
// the file is escaped (text/shown_bytes.h).
bool parse_config(std::string_view text, const std::string& path, config_file& out, std::string& error);

// The profile of that name, or null.
const config_profile* find_profile(const config_file& file, const std::string& name);

enum class config_read { read, missing, unreadable, failed };

// The file's text, read without waiting for a FIFO or a device: `missing`
// when there is no such file, `unreadable` with "PATH: reason" when it
// cannot be opened or read (no permission on it or on a directory above
// it), `failed` with "PATH: reason" when it is not a regular file or is
// larger than max_config_size.
config_read read_config_text(const std::string& path, std::string& text, std::string& error);

}  // namespace dorvan
