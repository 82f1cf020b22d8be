// The rows of the on-screen keyboard screen "set_bkgd": punctuation, space,
// backspace (1050) and CLEAR (1070), the digit and letter keys reporting their
// characters, EXIT (1) and ACCEPT (0). The keyboard entry's table is these rows;
// a screen that types on the same keyboard with keys of its own puts them after
// its own rows, and each table gets labels of its own.
#pragma once

#include "kit/buttons.h"

inline constexpr int kSetBkgdKeyboardRows = 48;

#define Q7_KB_KEY(x0, x1, top, label, code) {1, x0, top, x1, top + 63, BUTTON_LABEL(label), 0, code, 0}

// 48 rows of ButtonDef initialisers.
#define SET_BKGD_KEYBOARD_ROWS \
    {1, 0, 338, 68, 401, BUTTON_LABEL("-^pde_hyph"), 0, 45, 0}, \
    {1, 68, 338, 131, 401, BUTTON_LABEL(",^pde_comma"), 0, 44, 0}, \
    {1, 131, 338, 194, 401, BUTTON_LABEL("^pde_apos"), 0, 39, 0}, \
    {1, 194, 338, 348, 399, BUTTON_LABEL(" ^pde_space"), 0, 32, 0}, \
    {1, 320, 338, 474, 399, BUTTON_LABEL(" ^pde_bksp"), kKeyBackspace, 1050, 0}, \
    {1, 465, 338, 619, 399, BUTTON_LABEL("CLEAR^set_clear"), 0, 1070, 0}, \
    Q7_KB_KEY(0, 68, 86, "1^set_1", 49), Q7_KB_KEY(68, 131, 86, "2^set_2", 50), Q7_KB_KEY(131, 194, 86, "3^set_3", 51), \
    Q7_KB_KEY(194, 257, 86, "4^set_4", 52), Q7_KB_KEY(257, 320, 86, "5^set_5", 53), Q7_KB_KEY(320, 383, 86, "6^set_6", 54), \
    Q7_KB_KEY(383, 446, 86, "7^set_7", 55), Q7_KB_KEY(446, 509, 86, "8^set_8", 56), Q7_KB_KEY(509, 572, 86, "9^set_9", 57), \
    Q7_KB_KEY(572, 635, 86, "0^set_0", 48), \
    Q7_KB_KEY(0, 68, 149, "Q^set_q", 81), Q7_KB_KEY(68, 131, 149, "W^set_w", 87), Q7_KB_KEY(131, 194, 149, "E^set_e", 69), \
    Q7_KB_KEY(194, 257, 149, "R^set_r", 82), Q7_KB_KEY(257, 320, 149, "T^set_t", 84), Q7_KB_KEY(320, 383, 149, "Y^set_y", 89), \
    Q7_KB_KEY(383, 446, 149, "U^set_u", 85), Q7_KB_KEY(446, 509, 149, "I^set_i", 73), Q7_KB_KEY(509, 572, 149, "O^set_o", 79), \
    Q7_KB_KEY(572, 635, 149, "P^set_p", 80), \
    Q7_KB_KEY(0, 68, 212, "+^set_plus", 43), Q7_KB_KEY(68, 131, 212, "A^set_a", 65), Q7_KB_KEY(131, 194, 212, "S^set_s", 83), \
    Q7_KB_KEY(194, 257, 212, "D^set_d", 68), Q7_KB_KEY(257, 320, 212, "F^set_f", 70), Q7_KB_KEY(320, 383, 212, "G^set_g", 71), \
    Q7_KB_KEY(383, 446, 212, "H^set_h", 72), Q7_KB_KEY(446, 509, 212, "J^set_j", 74), Q7_KB_KEY(509, 572, 212, "K^set_k", 75), \
    Q7_KB_KEY(572, 635, 212, "L^set_l", 76), \
    Q7_KB_KEY(0, 68, 275, ">^set_greater", 62), Q7_KB_KEY(68, 131, 275, "Z^set_z", 90), Q7_KB_KEY(131, 194, 275, "X^set_x", 88), \
    Q7_KB_KEY(194, 257, 275, "C^set_c", 67), Q7_KB_KEY(257, 320, 275, "V^set_v", 86), Q7_KB_KEY(320, 383, 275, "B^set_b", 66), \
    Q7_KB_KEY(383, 446, 275, "N^set_n", 78), Q7_KB_KEY(446, 509, 275, "M^set_m", 77), Q7_KB_KEY(509, 572, 275, "/^set_slash", 47), \
    Q7_KB_KEY(572, 635, 275, ".^set_period", 46), \
    {1, 0, 408, 157, 479, BUTTON_LABEL("EXIT^glbl_cancel"), 0x200, 1, 17}, \
    {1, 427, 408, 639, 479, BUTTON_LABEL("ACCEPT^glbl_accept"), 0x400, 0, 13}
