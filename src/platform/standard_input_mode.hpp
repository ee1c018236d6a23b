#pragma once
// Internal to the console module: one definition per platform (console_*.cpp).

namespace vesk {

// Puts standard input into the mode that passes bytes through.
void set_standard_input_binary();

}  // namespace vesk
