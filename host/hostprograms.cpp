#include "host/hostprograms.h"
