#pragma once
// The swap-mode entry of every constant: one row per constant class, mapping the algorithm index to the
// class's driver. A class without a row says its swap mode is not available and the run ends with an
// error; an index the setters never pass ends the program.

// Installs the table as the constants' swap-mode entry (nbr_Constant::run_S).
void register_swap_drivers();
