// torrenta: flood-frequency analysis of one stream gauge.
#include <signal.h>

#include "driver/driver.h"

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);  // a closed console fails its writes; the analysis goes on
  return torrenta::run_driver(argc, argv);
}
