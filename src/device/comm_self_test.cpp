#include "device/comm_self_test.h"

#include <cstdio>
#include <cstring>

#include "device/monitor_commands.h"
#include "serial/exchange.h"
#include "shell/regions.h"

namespace dorvan {

namespace {

constexpr const char* hex_not_found = "Hex data not found in Rx buffer: comm_self_test";

// After a timed-out collection only the characters that did arrive count:
// end the text there so nothing of an earlier reply is shown or parsed.
void end_partial_reply(session& s) {
    s.link.rxbuff[s.link.rx_index] = '\0';
}

void wait_for_enter_and_clear(session& s) {
    s.shell.offwego = s.con.scan_char();
    clear_diag(s);
    blank_err_msg(s);
}

void print_at(session& s, int row, int col, const char* fmt, const char* text) {
    s.con.set_text_position(row, col);
    s.con.printf(fmt, text);
}

void hc11_part(session& s) {
    const int row = s.regions.diag_row;
    s.flags.test_flag = 1;
    s.con.set_text_position(row, 1);
    s.con.print("Part 1: Testing communications with HC11...");

    std::snprintf(s.link.txbuff, sizeof s.link.txbuff, frame_one_value, cmd_echo, echo_word);
    print_at(s, row + 1, 1, "Tx Buffer Sent: %s", s.link.txbuff);

    const bool complete = exchange(s);
    if (complete) {
        // The prompt becomes CR, so a good reply reads exactly as the frame.
        if (s.link.rx_index > 0) {
            --s.link.rx_index;
            s.link.rxbuff[s.link.rx_index] = '\r';
            ++s.link.rx_index;
            s.link.rxbuff[s.link.rx_index] = '\0';
        }
    } else {
        end_partial_reply(s);
    }
    print_at(s, row + 1, 31, "Rx Buffer Received: %s", s.link.rxbuff);

    // The parsed word decides nothing; only a reply without one is reported.
    unsigned int v = 0;
    if (std::sscanf(s.link.rxbuff, "%04x", &v) != 1) display_err_msg(s, hex_not_found);

    const bool pass = complete && std::strcmp(s.link.rxbuff, s.link.txbuff) == 0;
    print_at(s, row + 2, 1, "HC11 comm. test results: %s! Press [ENTER] to continue.", pass ? "PASS" : "FAIL");
    wait_for_enter_and_clear(s);
}

void tms_part(session& s) {
    const int row = s.regions.diag_row;
    uint16_t rx_data = 0x0100;
    s.con.set_text_position(row, 1);
    s.con.print("Part 2: Testing communications with TMS320...");

    std::snprintf(s.link.txbuff, sizeof s.link.txbuff, frame_two_values, cmd_write_word, tms_address_register,
                  test_address);
    s.con.set_text_position(row + 1, 1);
    s.con.printf("TMS320 Address Sent: %04x", test_address);

    const bool handed_over = exchange(s);
    if (!handed_over) end_partial_reply(s);
    if (std::strcmp(s.link.rxbuff, reply_ok) != 0) display_err_msg(s, "'OK?' not found in Rx buffer: comm_self_test");

    std::snprintf(s.link.txbuff, sizeof s.link.txbuff, frame_one_value, cmd_read_word, tms_address_echo);
    s.pace.wait_counts(tms_handover_count);
    const bool echoed = exchange(s);
    if (!echoed) end_partial_reply(s);

    unsigned int v = 0;
    if (std::sscanf(s.link.rxbuff, "%04x", &v) == 1)
        rx_data = static_cast<uint16_t>(v);
    else
        display_err_msg(s, hex_not_found);
    rx_data &= 0x00ff;

    s.con.set_text_position(row + 1, 31);
    s.con.printf("TMS320 Address Echo: %04x", rx_data);

    const bool pass = handed_over && echoed && rx_data == test_address;
    print_at(s, row + 2, 1, "TMS320 comm. test results: %s! Press [ENTER] to continue.", pass ? "PASS" : "FAIL");
    wait_for_enter_and_clear(s);
}

}  // namespace

void comm_self_test(session& s) {
    hc11_part(s);
    tms_part(s);
    s.flags.test_flag = 0;
}

}  // namespace dorvan
