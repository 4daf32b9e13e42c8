#pragma once
// The command lines of dorvan, dorvan read and pcu-sim, read one way:
//  - "-x" and "--name" are options; a long option takes its value after '='
//    ("--port=/dev/ttyUSB0") or as the next argument ("--port /dev/ttyUSB0"),
//    a short one as the next argument;
//  - an option that takes no value refuses one given with '=';
//  - "--" ends the options: every later argument is an operand, even one
//    that starts with '-';
//  - any other argument is an operand ("-" alone included).
// Errors read "option --port needs a value", "option --help takes no
// value", "unknown option --bogus".
#include <cstddef>
#include <string>
#include <vector>

namespace dorvan {

class arg_scanner {
public:
    explicit arg_scanner(std::vector<std::string> args) : args_(std::move(args)) {}

    // Moves to the next argument; false after the last.
    bool next();
    // Whether the current argument is an option (not an operand).
    bool is_option() const { return option_; }
    // The option's name without an '=' value ("--port"), or the operand.
    const std::string& name() const { return name_; }
    // The current argument as given.
    const std::string& arg() const { return args_[i_]; }

    // The option's value; false with the reason when there is none.
    bool value(std::string& v, std::string& error);
    // For an option that takes no value: false with the reason when one was
    // given with '='.
    bool no_value(std::string& error) const;
    // The reason for an option no one knows.
    std::string unknown() const { return unknown_option_error(name_); }
    static std::string unknown_option_error(const std::string& name) { return "unknown option " + name; }

private:
    std::vector<std::string> args_;
    std::size_t i_ = 0;
    bool started_ = false;
    bool ended_ = false;  // "--" seen
    bool option_ = false;
    std::string name_;
    bool has_inline_ = false;
    std::string inline_value_;
};

}  // namespace dorvan
