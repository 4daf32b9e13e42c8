#pragma once
// The simulated PCU's default memory contents: what each location reads at
// a given time, in seconds since power-up. Pure functions of the time, so a
// test gets the same values for the same time. src/sim/README.md has the
// memory map with the meaning and animation of every location.
#include <cstdint>

namespace dorvan {

// HC11 words. Locations outside the map read 0.
uint16_t hc11_default(uint16_t address, double t);
// TMS320 words (reached through the HC11 window). Outside the map: 0.
uint16_t tms_default(uint16_t address, double t);
// Fault word 0 to 3; any other index reads 0.
uint16_t fword_default(int index, double t);

// Whether a location is part of the map (animated or constant), so screen
// files can be checked against it.
bool hc11_mapped(uint16_t address);
bool tms_mapped(uint16_t address);

}  // namespace dorvan
