#pragma once
// What the console sends the PCU's command monitor. A command is a letter,
// none, one or two 16-bit values as four lower-case hex digits, and CR; every
// character is echoed, and every reply ends with the prompt '?'.
#include <cstdint>

namespace dorvan {

constexpr char cmd_read_word = 'a';    // "a" addr      -> word, '?'
constexpr char cmd_write_word = 'b';   // "b" addr word -> "OK?"
constexpr char cmd_fault_words = 'c';  // "c"           -> four words, '?'
constexpr char cmd_echo = '0';         // "0" word      -> the five characters sent, '?'

// Frames of the commands, for snprintf.
constexpr const char* frame_one_value = "%c%04x\r";
constexpr const char* frame_two_values = "%c%04x%04x\r";
constexpr const char* frame_fault_words = "c\r";

// HC11 locations through which the TMS320 is reached.
constexpr uint16_t tms_address_register = 0x2036;  // "b" hands a TMS320 address over
constexpr uint16_t tms_data_register = 0x2010;     // "a" reads the value at that address
constexpr uint16_t tms_address_echo = 0x2012;      // "a" reads, in its low byte, the address received

// The write acknowledgement.
constexpr const char* reply_ok = "OK?";

}  // namespace dorvan
