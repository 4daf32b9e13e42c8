/*
 * Turns the publish options into checked settings. take_publish_option stores each value and
 * parses a URL at once just to report a bad one early; prepare_publish parses the stored URL
 * again, checks the CA file and takes the password from its file or the environment. Failures
 * return false with a message in error, and the output may be half filled by then. An empty url
 * means that publishing is off, which is a success.
 */
#include "publish/publish_options.h"

#include "infile/whole_file.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace dorvan {
namespace {

// Bounds the password from the file and from the environment alike, counted without the line
// ending.
constexpr std::size_t max_password_bytes = 1024;

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX escapes resolved; false for a broken escape or one that gives NUL.
bool unescape(const std::string& in, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        // Both digits must be there: for "%4", i + 2 is 2 and the size is 2, so it is refused.
        // "%41" passes and gives 4 * 16 + 1 = 65, 'A'.
        if (i + 2 >= in.size()) return false;
        const int hi = hex_digit(in[i + 1]);
        const int lo = hex_digit(in[i + 2]);
        // User and topic later go to the library as C strings, which a NUL would end early.
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return false;
        out += static_cast<char>(hi * 16 + lo);
        // Skipping the digits means that a decoded '%' is not decoded again: "%2541" gives "%41".
        i += 2;
    }
    return true;
}

bool lower_prefix(const std::string& s, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    if (s.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (static_cast<char>(s[i] | 0x20) != prefix[i] && s[i] != prefix[i]) return false;
    return true;
}

// Reads the first line of a small file: only its first bytes are read, as
// every file handed to the programs is (infile/whole_file.h).
bool read_password_file(const std::string& path, std::string& out, std::string& error) {
    std::string text, reason;
    // The two extra bytes leave room for "\r\n" after a password of 1024 bytes. A longer line
    // still shows as more than 1024 after trimming, so it is refused instead of being cut short
    // unnoticed.
    switch (read_whole_file(path, max_password_bytes + 2, over_bound::cut, text, reason)) {
    case whole_file::read: break;
    case whole_file::directory:
    case whole_file::not_regular: error = "cannot read password file " + path + ": not a regular file"; return false;
    case whole_file::too_large:  // never: the text is cut at the bound
    case whole_file::missing:
    case whole_file::open_failed:
    case whole_file::read_failed: error = "cannot read password file " + path + ": " + reason; return false;
    }
    // Without a line break find gives npos, and the text is kept whole.
    text = text.substr(0, text.find('\n'));
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.size() > max_password_bytes) {
        error = "password file " + path + ": the first line is too long";
        return false;
    }
    // Tested after trimming, so a file that starts with an empty line is refused even if text
    // follows.
    if (text.empty()) {
        error = "password file " + path + " holds no password on its first line";
        return false;
    }
    out = text;
    return true;
}

}  // namespace

bool is_publish_option(const std::string& name) {
    return name == "--publish" || name == "--publish-ca" || name == "--publish-password-file";
}

// Expects a name that is_publish_option accepts: the last branch takes whatever is not the URL or
// the CA as the password file. A repeated option replaces the earlier value.
bool take_publish_option(arg_scanner& sc, publish_options& out, std::string& error) {
    const std::string name = sc.name();
    std::string v;
    if (!sc.value(v, error)) return false;
    if (v.empty()) {
        error = "option " + name + (name == "--publish" ? " needs a broker URL" : " needs a file");
        return false;
    }
    if (name == "--publish") {
        publish_target ignored;
        if (!parse_publish_url(v, ignored, error)) return false;
        out.url = v;
    } else if (name == "--publish-ca") {
        out.ca_file = v;
    } else {
        out.password_file = v;
    }
    return true;
}

bool parse_publish_url(const std::string& url, publish_target& out, std::string& error) {
    // A password in the URL is refused before anything quotes the URL.
    const std::size_t scheme_end = url.find("://");
    // Without "://" the search starts at 0, so "user:word@host/t" is caught as well and does not
    // reach the messages below, which quote the whole URL.
    const std::size_t authority_start = scheme_end == std::string::npos ? 0 : scheme_end + 3;
    const std::string authority_text = url.substr(authority_start, url.find('/', authority_start) - authority_start);
    if (const std::size_t at = authority_text.rfind('@');
        at != std::string::npos && authority_text.substr(0, at).find(':') != std::string::npos) {
        error = "the broker URL must not hold a password: use $DORVAN_MQTT_PASSWORD or --publish-password-file";
        return false;
    }
    const std::string bad = "bad broker URL '" + url + "' ";
    std::string rest;
    if (lower_prefix(url, "mqtt://")) {
        out.tls = false;
        // The scheme's default port, which stands unless the URL names one.
        out.port = 1883;
        rest = url.substr(7);
    } else if (lower_prefix(url, "mqtts://")) {
        out.tls = true;
        out.port = 8883;
        rest = url.substr(8);
    } else {
        error = bad + "(mqtt://[USER@]HOST[:PORT]/TOPIC or mqtts://...)";
        return false;
    }
    const std::size_t slash = rest.find('/');
    // The first slash ends the authority and later ones belong to the topic: "h/plant/a" gives the
    // topic "plant/a". "h/" has no topic and is refused.
    if (slash == std::string::npos || slash + 1 >= rest.size()) {
        error = bad + "(no topic: mqtt://HOST/TOPIC)";
        return false;
    }
    std::string authority = rest.substr(0, slash);
    const std::string topic_text = rest.substr(slash + 1);

    out.user.clear();
    if (const std::size_t at = authority.rfind('@'); at != std::string::npos) {
        const std::string user_text = authority.substr(0, at);
        // Escapes are resolved after the split, so "%40" puts an '@' into the name without moving
        // the host. The character check runs on the result, which catches an escaped control
        // character such as "%0A".
        bool usable = !user_text.empty() && unescape(user_text, out.user);
        for (const char c : out.user) usable = usable && static_cast<unsigned char>(c) >= ' ' && c != 0x7F;
        if (!usable) {
            error = bad + "(bad user name)";
            return false;
        }
        authority = authority.substr(at + 1);
    }

    std::string port_text;
    if (!authority.empty() && authority[0] == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos || close == 1) {
            error = bad + "(an IPv6 address goes in brackets: [::1])";
            return false;
        }
        // For "[::1]:1884" close is 4, so the host is the 3 characters "::1" and ":1884" is left
        // for the port.
        out.host = authority.substr(1, close - 1);
        const std::string after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') {
                error = bad + "(text after the address)";
                return false;
            }
            port_text = after.substr(1);
            if (port_text.empty()) {
                error = bad + "(no port after ':')";
                return false;
            }
        }
    } else {
        // The first colon splits, so an IPv6 address without brackets fails: "fe80::1" gives host
        // "fe80" and port ":1", which is no number.
        const std::size_t colon = authority.find(':');
        out.host = authority.substr(0, colon);
        if (colon != std::string::npos) {
            port_text = authority.substr(colon + 1);
            if (port_text.empty()) {
                error = bad + "(no port after ':')";
                return false;
            }
        }
    }
    if (out.host.empty()) {
        error = bad + "(no host)";
        return false;
    }
    for (const char c : out.host) {
        // The cast keeps bytes from 0x80 up from counting as negative and so as control
        // characters. Escapes are not resolved in a host, hence '%' is refused.
        if (static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '@' || c == '[' || c == ']' ||
            c == '%') {
            error = bad + "(bad host)";
            return false;
        }
    }
    if (!port_text.empty()) {
        unsigned port = 0;
        auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
        // from_chars stops at the first character that is no digit, so the end test refuses
        // "1883x". "70000" parses but fails the range test, which also keeps the cast to uint16_t
        // from wrapping.
        if (ec != std::errc() || end != port_text.data() + port_text.size() || port < 1 || port > 65535) {
            error = bad + "(the port is 1 to 65535)";
            return false;
        }
        out.port = static_cast<uint16_t>(port);
    }
    if (!unescape(topic_text, out.topic) || out.topic.empty()) {
        error = bad + "(bad topic)";
        return false;
    }
    // '+' and '#' are MQTT's wildcards for subscribing. Testing the resolved topic also catches
    // "%23".
    if (out.topic.find_first_of("+#") != std::string::npos) {
        error = bad + "(a topic to publish on holds no '+' or '#')";
        return false;
    }
    for (const char c : out.topic) {
        if (static_cast<unsigned char>(c) < ' ' || c == 0x7F) {
            error = bad + "(control character in the topic)";
            return false;
        }
    }
    if (out.topic.size() > 1024) {
        error = bad + "(topic too long)";
        return false;
    }
    return true;
}

bool prepare_publish(const publish_options& opt, const char* env_password, publish_settings& out,
                     std::string& error) {
    // Clears what an earlier call left, so with no URL the caller gets default settings.
    out = publish_settings{};
    if (opt.url.empty()) {
        if (!opt.ca_file.empty() || !opt.password_file.empty()) {
            error = "--publish-ca and --publish-password-file need --publish";
            return false;
        }
        return true;
    }
    if (!parse_publish_url(opt.url, out.target, error)) return false;
    if (!opt.ca_file.empty()) {
        if (!out.target.tls) {
            error = "--publish-ca needs an mqtts:// broker URL";
            return false;
        }
        // Reports an unreadable file here, by name, before a client is set up. The library opens
        // the file itself later, so that step can still fail.
        if (::access(opt.ca_file.c_str(), R_OK) != 0) {
            error = "cannot read CA file " + opt.ca_file + ": " + std::strerror(errno);
            return false;
        }
        out.ca_file = opt.ca_file;
    }
    // The file wins over the environment. A password file without a user is an error, while an
    // environment password without one is ignored, so a variable that happens to be set does not
    // stop a broker URL without a login.
    if (!opt.password_file.empty()) {
        if (out.target.user.empty()) {
            error = "a password needs a user in the broker URL (mqtt://USER@HOST/TOPIC)";
            return false;
        }
        if (!read_password_file(opt.password_file, out.password, error)) return false;
    } else if (env_password != nullptr && env_password[0] != '\0' && !out.target.user.empty()) {
        out.password = env_password;
        if (out.password.size() > max_password_bytes) {
            error = "$DORVAN_MQTT_PASSWORD is too long";
            return false;
        }
    }
    return true;
}

}  // namespace dorvan
