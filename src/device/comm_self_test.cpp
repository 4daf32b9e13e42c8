#include "device/comm_self_test.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "device/monitor_commands.h"
#include "serial/exchange.h"

namespace dorvan {

namespace {

constexpr const char* hex_not_found = "Hex data not found in Rx buffer: comm_self_test";

// The self-test's replies never store line breaks, whatever the screen.
constexpr line_breaks test_breaks = reply_breaks(false, true);

template <typename... Args>
void print_at(test_dialog& dialog, int line, int col, const char* fmt, Args... args) {
    char text[96];
    std::snprintf(text, sizeof text, fmt, args...);
    dialog.print_at(line, col, text);
}

void hc11_part(serial_link& link, test_dialog& dialog) {
    dialog.print_at(0, 1, "Part 1: Testing communications with HC11...");

    char command[txbuff_size];
    std::snprintf(command, sizeof command, frame_one_value, cmd_echo, echo_word);
    print_at(dialog, 1, 1, "Tx Buffer Sent: %s", command);

    // A complete reply is adjusted and shown also after a wrong echo (which
    // has its own message and fails the part); after a time-out only the
    // characters that did arrive are shown and parsed.
    const exchange_reply got = exchange(link, command, test_breaks);
    std::string received = got.text;
    // The prompt becomes CR, so a good reply reads exactly as the frame.
    if (got.complete && !received.empty()) received.back() = '\r';
    print_at(dialog, 1, 31, "Rx Buffer Received: %s", received.c_str());

    // The parsed word decides nothing; only a reply without one is reported.
    unsigned int v = 0;
    if (std::sscanf(received.c_str(), "%04x", &v) != 1) link.messages.display_err_msg(hex_not_found);

    const bool pass = got.ok() && std::strcmp(received.c_str(), command) == 0;
    print_at(dialog, 2, 1, "HC11 comm. test results: %s! Press [ENTER] to continue.", pass ? "PASS" : "FAIL");
    dialog.wait_for_enter_and_clear();
}

void tms_part(serial_link& link, pacer& pace, test_dialog& dialog) {
    uint16_t rx_data = 0x0100;
    dialog.print_at(0, 1, "Part 2: Testing communications with TMS320...");

    char command[txbuff_size];
    std::snprintf(command, sizeof command, frame_two_values, cmd_write_word, tms_address_register, test_address);
    print_at(dialog, 1, 1, "TMS320 Address Sent: %04x", test_address);

    // Asked for its "OK?", so that a trace tells a hand-over not answered.
    const exchange_reply hand_over = exchange(link, command, test_breaks, reply_ok);
    const bool handed_over = hand_over.ok();
    if (std::strcmp(hand_over.text.c_str(), reply_ok) != 0)
        link.messages.display_err_msg("'OK?' not found in Rx buffer: comm_self_test");

    std::snprintf(command, sizeof command, frame_one_value, cmd_read_word, tms_address_echo);
    pace.wait_counts(tms_handover_count);
    const exchange_reply echo = exchange(link, command, test_breaks);
    const bool echoed = echo.ok();

    unsigned int v = 0;
    if (std::sscanf(echo.text.c_str(), "%04x", &v) == 1)
        rx_data = static_cast<uint16_t>(v);
    else
        link.messages.display_err_msg(hex_not_found);
    rx_data &= 0x00ff;

    print_at(dialog, 1, 31, "TMS320 Address Echo: %04x", rx_data);

    const bool pass = handed_over && echoed && rx_data == test_address;
    print_at(dialog, 2, 1, "TMS320 comm. test results: %s! Press [ENTER] to continue.", pass ? "PASS" : "FAIL");
    dialog.wait_for_enter_and_clear();
}

}  // namespace

void comm_self_test(serial_link& link, pacer& pace, test_dialog& dialog) {
    hc11_part(link, dialog);
    tms_part(link, pace, dialog);
}

}  // namespace dorvan
