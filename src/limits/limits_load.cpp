/*
 * Works out the path of the limits file that goes with a screen file, and reads, hashes and parses
 * a limits file into a loaded_limits. Loading ends early at a missing or unreadable file;
 * otherwise the text, the digest and the rules all come from the same bytes. Messages are added to
 * the caller's error list, which is not cleared first.
 */
#include "limits/limits_load.h"

#include <openssl/evp.h>

#include "infile/whole_file.h"
#include "text/shown_bytes.h"

namespace dorvan {
namespace {

std::string sha256_hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // An empty result stands for a failed digest, so it cannot be mistaken for real digits.
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += "0123456789abcdef"[digest[i] >> 4];
        out += "0123456789abcdef"[digest[i] & 0x0F];
    }
    return out;
}

}  // namespace

std::string limits_path_beside(const std::string& screen_path) {
    const std::size_t slash = screen_path.rfind('/');
    const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    std::string stem = screen_path;
    // At least one character must stand before the extension: "a/.scn" counts as a bare name and
    // gives "a/.scn.limits".
    if (stem.size() >= name + 5) {
        std::string ext = stem.substr(stem.size() - 4);
        // Only the copy is lowered, so "dir/X.SCN" gives "dir/X.limits".
        for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        if (ext == ".scn") stem.resize(stem.size() - 4);
    }
    return stem + ".limits";
}

limits_found load_limits(const std::string& path, bool required, const std::vector<item_identity>* screen,
                         loaded_limits& out, std::vector<std::string>& errors) {
    out = loaded_limits{};
    out.path = path;
    std::string reason;
    const whole_file got = read_whole_file(path, max_limits_text, over_bound::refuse, out.text, reason);
    if (got == whole_file::missing && !required) return limits_found::none;
    if (got != whole_file::read) {
        std::string error;
        std::string ignored;
        // Called for its error wording; the text goes to `ignored`. If it leaves no error, the
        // fallback line keeps a blank entry out of the list.
        read_named_file(path, "limits", max_limits_text, ignored, error);
        errors.push_back(error.empty() ? "cannot open limits " + shown_bytes(path) : error);
        return limits_found::unreadable;
    }
    out.sha256 = sha256_hex(out.text);
    out.file = parse_limits(out.text, screen);
    for (const limit_problem& p : out.file.problems)
        errors.push_back(shown_bytes(path) + ":" + std::to_string(p.at.line) + ":" + std::to_string(p.at.col) + ": " +
                         p.text);
    return out.file.problems.empty() ? limits_found::loaded : limits_found::failed;
}

}  // namespace dorvan
