// torrenta: flood-frequency analysis of one stream gauge.
#include "driver/driver.h"

int main(int argc, char** argv) { return torrenta::run_driver(argc, argv); }
