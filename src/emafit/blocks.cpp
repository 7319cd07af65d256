/*
 * Defines the fit's global blocks and resets them together, clearing tacg02 only up to the largest
 * year count noted.
 */
#include "emafit/blocks.h"

#include <algorithm>

#include "emafit/mgbt.h"

namespace torrenta {

Qvar01 qvar01{};
Tacg01 tacg01{};
Tacg02 tacg02{};
Tacg03 tacg03{};
Jfe001 jfe001{};
Cimono cimono{};

namespace {
int filled_years = 0;  // of tacg02, by the fits since the last reset
}  // namespace

// Notes of 80 then 60 years leave 80; the cap keeps the reset inside the arrays.
void note_fit_years(int n) { filled_years = std::max(filled_years, std::min(n, kMaxFitYears)); }

void reset_fit_blocks() {
  qvar01 = Qvar01{};
  tacg01 = Tacg01{};
  for (double* column : {tacg02.ql, tacg02.qu, tacg02.tl, tacg02.tu})
    std::fill_n(column, filled_years, 0.0);
  // Must come after the loop, which still needs the count.
  filled_years = 0;
  tacg03 = Tacg03{};
  jfe001 = Jfe001{};
  cimono = Cimono{};
  mgbt01 = MgbtResult{};
}

}  // namespace torrenta
