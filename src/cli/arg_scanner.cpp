/*
 * Walks the argument list: next() classifies the argument at i_ and splits off an '=' value, and
 * value() or no_value() then settles that value. A value taken from the following argument moves
 * i_, so the next step starts after it.
 */
#include "cli/arg_scanner.h"

namespace dorvan {

bool arg_scanner::next() {
    if (started_) ++i_;
    started_ = true;
    // Only the first "--" is stepped over; a second finds ended_ set and is an operand.
    if (!ended_ && i_ < args_.size() && args_[i_] == "--") {
        ended_ = true;
        ++i_;
    }
    if (i_ >= args_.size()) return false;
    const std::string& a = args_[i_];
    option_ = !ended_ && a.size() > 1 && a[0] == '-';
    has_inline_ = false;
    inline_value_.clear();
    name_ = a;
    if (option_ && a.rfind("--", 0) == 0) {
        if (const auto eq = a.find('='); eq != std::string::npos) {
            name_ = a.substr(0, eq);
            inline_value_ = a.substr(eq + 1);
            has_inline_ = true;
        }
    }
    return true;
}

bool arg_scanner::value(std::string& v, std::string& error) {
    if (has_inline_) {
        v = inline_value_;
        return true;
    }
    if (i_ + 1 >= args_.size()) {
        error = "option " + name_ + " needs a value";
        return false;
    }
    v = args_[++i_];
    return true;
}

bool arg_scanner::no_value(std::string& error) const {
    if (!has_inline_) return true;
    error = "option " + name_ + " takes no value";
    return false;
}

}  // namespace dorvan
