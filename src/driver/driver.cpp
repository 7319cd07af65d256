#include "driver/driver.h"

namespace torrenta {

int run_driver(int, char**) { return 0; }

}  // namespace torrenta
