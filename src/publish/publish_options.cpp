/*
 * Turns the publishing options of the command line into checked publish_settings, or returns false
 * with the reason in error. take_publish_option stores the text of one option at a time;
 * prepare_publish comes after the last of them, because it judges them together, reads the CA and
 * password files and settles which password counts. Both go through parse_publish_url, which cuts
 * the URL at its raw separators before resolving escapes, so an escaped '@' or '/' in a user name
 * or topic separates nothing. No state is kept here between calls.
 */
#include "publish/publish_options.h"

#include "infile/whole_file.h"
#include "text/ascii_case.h"
#include "text/hex_digits.h"
#include "text/shown_bytes.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <charconv>
#include <cstring>
#include <string_view>

namespace dorvan {
namespace {

constexpr std::size_t max_password_bytes = 1024;
constexpr std::size_t max_topic_bytes = 1024;
constexpr double max_every_s = 86400;
// 1 MiB, handed to the reader as its bound; a text of that size fits the int that BIO_new_mem_buf
// takes.
constexpr std::size_t max_ca_bytes = 1 << 20;

// The CA file, read once at start-up by the one reader of handed files (a
// FIFO never holds the start) and parsed: it must hold certificates.
bool check_ca_file(const std::string& path, std::string& text, std::string& error) {
    if (!read_named_file(path, "CA file", max_ca_bytes, text, error)) return false;
    // Looked for before parsing, since the PEM reader skips blocks that are not certificates and a
    // file holding both would pass. The pattern is the tail of the marker, so it matches "RSA
    // PRIVATE KEY-----" and "EC PRIVATE KEY-----" too.
    if (text.find("PRIVATE KEY-----") != std::string::npos) {
        error = "CA file " + shown_bytes(path) + " holds a private key: give the CA's certificate";
        return false;
    }
    // The BIO reads text in place without a copy, so text must stay unchanged until BIO_free. If
    // no BIO can be made, the loop is skipped and the count of 0 reports the failure.
    BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    int certificates = 0;
    while (bio != nullptr) {
        X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        if (cert == nullptr) break;
        X509_free(cert);
        ++certificates;
    }
    BIO_free(bio);
    // The loop ends on a failed read, which leaves an entry in this thread's OpenSSL error queue;
    // a later TLS call could take it for its own.
    ERR_clear_error();
    if (certificates == 0) {
        error = "CA file " + shown_bytes(path) + (text.empty() ? " is empty" : " holds no PEM certificate");
        return false;
    }
    return true;
}

// %XX escapes resolved; false for a broken escape or one that gives NUL.
bool unescape(const std::string& in, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        // Two characters must follow the '%': in "a%4" i is 1 and the size 3, so the escape is
        // broken.
        if (i + 2 >= in.size()) return false;
        const int hi = hex_digit_value(in[i + 1]);
        const int lo = hex_digit_value(in[i + 2]);
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return false;
        // "%41" gives 4 * 16 + 1 = 65, an 'A'. A '+' has no special meaning and stays a '+'.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

// Whether every byte is printable UTF-8 (no control byte, no broken
// sequence): what a broker takes as a user name or a topic.
bool printable_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // A length of 0 marks a byte that starts no printable sequence. Empty text passes, so
        // callers test for emptiness themselves.
        const std::size_t n = shown_bytes_detail::printable_length(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// The URL in a message: what may be a password (everything between "//",
// or the scheme's ':', and the last '@') is written as "…", and the rest
// as shown_bytes gives it.
std::string masked_url(std::string_view url) {
    const std::size_t at = url.rfind('@');
    if (at == std::string_view::npos) return shown_bytes(url);
    std::size_t from = url.substr(0, at).find("//");
    if (from != std::string_view::npos) from += 2;
    else if ((from = url.substr(0, at).find(':')) != std::string_view::npos) from += 1;
    else from = 0;
    return shown_bytes(url.substr(0, from)) + "\u2026" + shown_bytes(url.substr(at));
}

// A URL that cannot be split is reported before parse_publish_url has looked for a password, so
// the masking here is what keeps one out of that message.
std::string bad_url(std::string_view url, const char* why) {
    return "bad broker URL '" + masked_url(url) + "' " + why;
}

// A URL cut at its separators, nothing unescaped yet.
struct url_parts {
    bool tls = false;
    bool has_user = false;  // an '@' in the authority
    // The views point into the URL given to split_url and are valid only as long as that string
    // is.
    std::string_view user;  // before the authority's last '@'
    std::string_view host_port;
    bool has_topic = false;  // a '/' after the authority and text after it
    std::string_view topic;
};

// The one reader of the scheme: the text before the first "://" is "mqtt"
// or "mqtts", in any case of its letters. False for any other URL.
bool split_url(std::string_view url, url_parts& out) {
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return false;
    const std::string_view scheme = url.substr(0, scheme_end);
    if (same_ignoring_ascii_case(scheme, "mqtts")) out.tls = true;
    else if (!same_ignoring_ascii_case(scheme, "mqtt")) return false;
    const std::string_view rest = url.substr(scheme_end + 3);
    const std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        out.has_user = true;
        out.user = authority.substr(0, at);
        authority = authority.substr(at + 1);
    }
    out.host_port = authority;
    if (slash != std::string_view::npos && slash + 1 < rest.size()) {
        out.has_topic = true;
        out.topic = rest.substr(slash + 1);
    }
    return true;
}

// An '@' with nothing before it is refused. The test for a password's ':' sees the raw text, so a
// user name that contains a colon is written with "%3A".
bool take_user(std::string_view text, std::string& user) {
    return !text.empty() && unescape(std::string(text), user) && printable_utf8(user);
}

// Null when HOST[:PORT] (or [ADDRESS][:PORT]) is sound, else the reason.
const char* take_host_and_port(std::string_view authority, publish_target& out) {
    std::string_view port_text;
    bool has_port = false;
    if (!authority.empty() && authority[0] == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos || close == 1) return "(an IPv6 address goes in brackets: [::1])";
        // The host is kept without its brackets.
        out.host = std::string(authority.substr(1, close - 1));
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty() && after[0] != ':') return "(text after the address)";
        has_port = !after.empty();
        if (has_port) port_text = after.substr(1);
    } else {
        // An IPv6 address without brackets fails further down: "fe80::1" gives host "fe80" and
        // port text ":1", which is no number, and "::1" gives an empty host.
        const std::size_t colon = authority.find(':');
        out.host = std::string(authority.substr(0, colon));
        has_port = colon != std::string_view::npos;
        if (has_port) port_text = authority.substr(colon + 1);
    }
    if (has_port && port_text.empty()) return "(no port after ':')";
    if (out.host.empty()) return "(no host)";
    for (const char c : out.host)
        if (static_cast<unsigned char>(c) <= ' ' || std::strchr("/@[]%", c) != nullptr) return "(bad host)";
    // Without a port, out.port keeps the scheme's default, which the caller must have set
    // beforehand.
    if (!has_port) return nullptr;
    unsigned port = 0;
    // from_chars takes no leading space or sign. The end test refuses "1883x", the range test
    // 70000, and ec a number too big for unsigned.
    auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (ec != std::errc() || end != port_text.data() + port_text.size() || port < 1 || port > 65535)
        return "(the port is 1 to 65535)";
    out.port = static_cast<uint16_t>(port);
    return nullptr;
}

// Null when the topic is one to publish on, else the reason.
const char* take_topic(std::string_view text, std::string& topic) {
    // The checks below see the unescaped topic, so "%23" is refused just like '#', and the length
    // counts bytes after unescaping.
    if (!unescape(std::string(text), topic) || topic.empty()) return "(bad topic)";
    if (topic.find_first_of("+#") != std::string::npos) return "(a topic to publish on holds no '+' or '#')";
    if (topic[0] == '$') return "(a topic under '$' is the broker's own)";
    for (const char c : topic)
        if (static_cast<unsigned char>(c) < ' ' || c == 0x7F) return "(control character in the topic)";
    if (!printable_utf8(topic)) return "(the topic is not UTF-8)";
    if (topic.size() > max_topic_bytes) return "(topic too long)";
    return nullptr;
}

// Reads the first line of a small file: only its first bytes are read, as
// every file handed to the programs is (infile/whole_file.h).
bool read_password_file(const std::string& path, std::string& out, std::string& error) {
    std::string text, reason;
    // The 2 extra bytes leave room for "\r\n" after a password of 1024 bytes. A line of 1025 still
    // comes through longer than the limit and is refused instead of being silently shortened.
    switch (read_whole_file(path, max_password_bytes + 2, over_bound::cut, text, reason)) {
    case whole_file::read: break;
    case whole_file::directory:
    case whole_file::not_regular: error = "cannot read password file " + path + ": not a regular file"; return false;
    case whole_file::too_large:  // never: the text is cut at the bound
    case whole_file::missing:
    case whole_file::open_failed:
    case whole_file::read_failed: error = "cannot read password file " + path + ": " + reason; return false;
    }
    // Text without a newline is taken whole. Only the line end is removed: spaces around the
    // password belong to it.
    text = text.substr(0, text.find('\n'));
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.size() > max_password_bytes) {
        error = "password file " + path + ": the first line is too long";
        return false;
    }
    if (text.empty()) {
        error = "password file " + path + " holds no password on its first line";
        return false;
    }
    out = text;
    return true;
}

}  // namespace

// A name added here needs its own branch in take_publish_option, whose last branch takes whatever
// is left as the password file.
bool is_publish_option(const std::string& name) {
    return name == "--publish" || name == "--publish-ca" || name == "--publish-password-file" ||
           name == "--publish-every";
}

// The same host and topic give the same id after a restart, while the hash sets apart publishers
// on one host with different topics. The id has at most 7 + 32 + 1 + 8 = 48 characters.
std::string publish_client_id(const std::string& host_name, const std::string& topic) {
    // FNV-1a, 32 bits: short, and the same on every machine and build.
    uint32_t hash = 2166136261u;
    for (const unsigned char c : topic) hash = (hash ^ c) * 16777619u;
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(hash));
    std::string host;
    for (const char c : host_name.substr(0, 32))
        host += (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ? c : '_';
    return "dorvan-" + host + "-" + digits;
}

bool take_publish_option(arg_scanner& sc, publish_options& out, std::string& error) {
    const std::string name = sc.name();
    std::string v;
    if (!sc.value(v, error)) return false;
    // An empty value is refused because prepare_publish reads an empty string as an option not
    // given.
    if (v.empty()) {
        error = "option " + name +
                (name == "--publish" ? " needs a broker URL" : name == "--publish-every" ? " needs seconds" : " needs a file");
        return false;
    }
    if (name == "--publish-every") {
        char* end = nullptr;
        const double s = std::strtod(v.c_str(), &end);
        // Written as !(s > 0) so that NaN is refused too; infinity fails the upper bound, and "5s"
        // the end test.
        if (end != v.c_str() + v.size() || !(s > 0) || s > max_every_s) {
            error = "option --publish-every needs seconds, more than 0 and at most 86400";
            return false;
        }
        out.every_s = s;
    } else if (name == "--publish") {
        // Parsed here so that a bad URL is reported at its option; the result is dropped, and
        // prepare_publish parses the stored text again. A repeated option replaces the earlier
        // value.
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
    out = publish_target{};
    url_parts parts;
    if (!split_url(url, parts)) {
        error = bad_url(url, "(mqtt://[USER@]HOST[:PORT]/TOPIC or mqtts://...)");
        return false;
    }
    // A password is refused before anything quotes the URL.
    if (parts.has_user && parts.user.find(':') != std::string_view::npos) {
        error = "the broker URL must not hold a password: use $DORVAN_MQTT_PASSWORD or --publish-password-file";
        return false;
    }
    out.tls = parts.tls;
    // Set before take_host_and_port, which overwrites it when the URL names a port.
    out.port = parts.tls ? 8883 : 1883;
    // The first fault found is the one reported; the topic's content is examined once user and
    // host have passed.
    const char* why = nullptr;
    if (!parts.has_topic) why = "(no topic: mqtt://HOST/TOPIC)";
    else if (parts.has_user && !take_user(parts.user, out.user)) why = "(bad user name)";
    else why = take_host_and_port(parts.host_port, out);
    if (why == nullptr) why = take_topic(parts.topic, out.topic);
    if (why != nullptr) {
        error = bad_url(url, why);
        return false;
    }
    return true;
}

bool prepare_publish(const publish_options& opt, const char* env_password, publish_settings& out,
                     std::string& error) {
    out = publish_settings{};
    // No URL means no publishing: the call succeeds with default settings, unless a file option
    // was given that would have no effect.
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
        if (!check_ca_file(opt.ca_file, out.ca_pem, error)) return false;
        out.ca_file = opt.ca_file;
    }
    // The file wins over the environment. A file without a user in the URL is an error, whereas
    // the variable is then ignored, so having it set does not stop an anonymous login.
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
    if (!out.password.empty() && !out.target.tls)
        out.warning = "the broker password goes in clear over mqtt://: use mqtts:// to keep it private";
    // gethostname need not terminate a name it cuts; the zeroed array and the byte held back
    // guarantee the NUL.
    char host[256] = {};
    out.host_name = ::gethostname(host, sizeof host - 1) == 0 && host[0] != '\0' ? host : "localhost";
    out.every_s = opt.every_s;
    return true;
}

}  // namespace dorvan
