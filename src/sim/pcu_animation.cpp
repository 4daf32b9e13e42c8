#include "sim/pcu_animation.h"

#include <algorithm>
#include <cmath>

#include "sim/tms_window.h"

namespace dorvan {
namespace {

constexpr double two_pi = 6.283185307179586;

// One cycle every `period` seconds, starting `phase` cycles in.
double wave(double t, double period, double phase = 0.0) {
    return std::sin(two_pi * (t / period + phase));
}

// True for the first `on` fraction of each period.
bool square(double t, double period, double on, double phase = 0.0) {
    double x = std::fmod(t / period + phase, 1.0);
    if (x < 0) x += 1.0;
    return x < on;
}

// 0 -> 1 -> 0 over one period.
double triangle(double t, double period) {
    double x = std::fmod(t / period, 1.0);
    if (x < 0) x += 1.0;
    return x < 0.5 ? 2 * x : 2 * (1 - x);
}

uint16_t clamp_round(double x, double lo, double hi) {
    return static_cast<uint16_t>(std::lround(std::clamp(x, lo, hi)));
}

// 8-bit converter, 0..255 for 0..15.25 V (the A display format).
uint16_t adc8(double volts) { return clamp_round(volts / 15.25 * 255.0, 0, 255); }
// 10-bit converter, 0..1023 for 0..5 V (the K display format).
uint16_t adc10(double volts) { return clamp_round(volts / 5.0 * 1023.0, 0, 1023); }

uint16_t signed_word(double x) {
    const long v = std::lround(std::clamp(x, -32768.0, 32767.0));
    return static_cast<uint16_t>(static_cast<int16_t>(v));
}

// Bits 1..4 hold the state number, as the P display format reads them.
uint16_t state_bits(long state) { return static_cast<uint16_t>((state % 11) << 1); }

long steps(double t, double step) { return t < 0 ? 0 : static_cast<long>(std::floor(t / step)); }

struct bit_pattern {
    double period;
    double on;
    double phase;
};

uint16_t pattern_word(const bit_pattern* bits, int count, double t) {
    uint16_t w = 0;
    for (int i = 0; i < count; ++i)
        if (bits[i].period > 0 && square(t, bits[i].period, bits[i].on, bits[i].phase)) w |= uint16_t(1u << i);
    return w;
}

// 0x0104: switch inputs, bits 0..7.
constexpr bit_pattern switch_inputs[] = {
    {45, 0.95, 0.0},  // 0 ignition run
    {6, 0.5, 0.0},    // 1 brake pedal
    {11, 0.2, 0.3},   // 2 kickdown
    {8, 0.5, 0.0},    // 3 park/neutral
    {14, 0.3, 0.6},   // 4 overdrive cancel
    {10, 0.5, 0.25},  // 5 manual mode
    {3, 0.15, 0.0},   // 6 shift-up paddle
    {3.5, 0.15, 0.5}, // 7 shift-down paddle
};

// 0x0106: output drivers and lamps, bits 0..7.
constexpr bit_pattern outputs[] = {
    {4, 0.5, 0.0},     // 0 shift solenoid A
    {8, 0.5, 0.0},     // 1 shift solenoid B
    {20, 0.6, 0.1},    // 2 converter lock-up
    {15, 0.2, 0.4},    // 3 check-transmission lamp
    {12, 0.4, 0.2},    // 4 overdrive-off lamp
    {9, 0.3, 0.7},     // 5 reverse-lamp relay
    {30, 0.5, 0.0},    // 6 starter inhibit
    {25, 0.08, 0.5},   // 7 warning buzzer
};

// TMS320 0x0021: DSP status flags, bits 0..15 (unused bits have period 0).
constexpr bit_pattern dsp_flags[] = {
    {30, 29.0 / 30, 0.0},  // 0 PWM enabled
    {5, 0.8, 0.0},         // 1 current loop locked
    {2, 0.5, 0.0},         // 2 ADC in sync
    {17, 0.1, 0.3},        // 3 current limit active
    {40, 0.95, 0.2},       // 4 calibration valid
    {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
    {50, 0.04, 0.6},       // 15 watchdog reset seen
};

// Fault words: each bit comes for a few seconds and goes again.
uint16_t fault_bits(double t, int bits, double base_period, double step, double on, double phase_step) {
    uint16_t w = 0;
    for (int i = 0; i < bits; ++i)
        if (square(t, base_period + step * i, on, phase_step * i + 0.5)) w |= uint16_t(1u << i);
    return w;
}

}  // namespace

uint16_t hc11_default(uint16_t address, double t) {
    switch (address) {
    case 0x0100: return adc8(13.8 + 0.6 * wave(t, 30));                  // battery voltage
    case 0x0102: return adc8(12.0 + 0.8 * wave(t, 17, 0.25));            // solenoid supply
    case 0x0104: return pattern_word(switch_inputs, 8, t);               // switch inputs
    case 0x0106: return pattern_word(outputs, 8, t);                     // outputs and lamps
    case 0x0108:                                                         // controller state
        return uint16_t(0x0100 | state_bits(steps(t, 2.5)) | (steps(t, 0.5) & 1));
    case 0x010A: {                                                       // oil temperature
        const uint16_t celsius = clamp_round(40 + 70 * triangle(t, 240), 0, 255);
        return uint16_t(celsius << 8 | (steps(t, 1.0 / 53) & 0xFF));
    }
    case 0x010C: return adc10(0.5 + 2.0 * (1 + wave(t, 8)));             // throttle position
    case 0x010E: return adc10(1.2 + 0.9 * (1 + wave(t, 11, 0.1)));       // line pressure
    case 0x0110: return signed_word(1500 * wave(t, 9));                  // output shaft accel.
    case 0x0112: return uint16_t(steps(t, 0.01) & 0xFFFF);               // main loop counter
    case 0x0114: return adc8(5.0 + 0.05 * wave(t, 5));                   // sensor reference
    case 0x0116: {                                                       // shift adaptation
        const uint16_t value = clamp_round(128 + 40 * wave(t, 60), 0, 255);
        return uint16_t(value << 8 | (steps(t, 4) % 16));
    }
    case 0x0118: return signed_word(250 * wave(t, 3.3) + 40 * wave(t, 0.7)); // turbine speed error
    default: return 0;
    }
}

uint16_t tms_default(uint16_t address, double t) {
    switch (address) {
    case 0x0010: return adc10(2.4 + 1.2 * wave(t, 2.5));                 // shift solenoid A current
    case 0x0011: return adc10(2.0 + 0.9 * wave(t, 3.7, 0.5));            // shift solenoid B current
    case 0x0012: return adc10(1.8 + 0.9 * wave(t, 6));                   // pressure solenoid current
    case 0x0013: return adc10(0.8 + 0.6 * wave(t, 13));                  // lock-up solenoid current
    case 0x0020:                                                         // DSP control state
        return uint16_t(0x4000 | state_bits(steps(t, 4) + 3) | (steps(t, 0.25) & 1));
    case 0x0021: return pattern_word(dsp_flags, 16, t);                  // DSP status flags
    case 0x0030: return signed_word(120 * wave(t, 1.7));                 // current loop error
    case 0x0031: return signed_word(8000 * wave(t, 23));                 // current loop integrator
    case 0x0040: {                                                       // PWM duty
        const uint16_t percent = clamp_round(50 + 45 * wave(t, 7), 0, 100);
        return uint16_t(percent << 8 | (steps(t, 1.0 / 97) & 0xFF));
    }
    default: return 0;
    }
}

uint16_t fword_default(int index, double t) {
    switch (index) {
    case 0: return fault_bits(t, 8, 23, 4, 0.12, 0.37);                  // sensor faults
    case 1: return fault_bits(t, 8, 29, 5, 0.10, 0.21);                  // driver faults
    case 2:                                                              // DSP and link faults
        return uint16_t(fault_bits(t, 4, 31, 6, 0.08, 0.43) | (square(t, 60, 0.05, 0.8) ? 0x8000 : 0));
    case 3: return uint16_t(steps(t, 13) & 0xFFFF);                      // fault log entries
    default: return 0;
    }
}

bool hc11_mapped(uint16_t address) {
    switch (address) {
    case 0x0100: case 0x0102: case 0x0104: case 0x0106: case 0x0108: case 0x010A:
    case 0x010C: case 0x010E: case 0x0110: case 0x0112: case 0x0114: case 0x0116:
    case 0x0118: case tms_data_register: case tms_address_echo: case tms_address_register:
        return true;
    default:
        return false;
    }
}

bool tms_mapped(uint16_t address) {
    switch (address) {
    case 0x0010: case 0x0011: case 0x0012: case 0x0013: case 0x0020: case 0x0021:
    case 0x0030: case 0x0031: case 0x0040:
        return true;
    default:
        return false;
    }
}

}  // namespace dorvan
