#include "emafit/blocks.h"

#include "emafit/mgbt.h"

namespace torrenta {

Qvar01 qvar01{};
Tacg01 tacg01{};
Tacg02 tacg02{};
Tacg03 tacg03{};
Jfe001 jfe001{};
Cimono cimono{};
Reg001 reg001{};
Tac002 tac002{};
Fjac01 fjac01{};
Znct02 znct02{};

void reset_fit_blocks() {
  qvar01 = Qvar01{};
  tacg01 = Tacg01{};
  tacg02 = Tacg02{};
  tacg03 = Tacg03{};
  jfe001 = Jfe001{};
  cimono = Cimono{};
  reg001 = Reg001{};
  tac002 = Tac002{};
  fjac01 = Fjac01{};
  znct02 = Znct02{};
  mgbt01 = MgbtResult{};
}

}  // namespace torrenta
