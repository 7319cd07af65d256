// Placeholder: the formatter is being written.
#include "utilityfuncs/fortran_format.h"
