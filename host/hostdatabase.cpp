#include "host/hostdatabase.h"
