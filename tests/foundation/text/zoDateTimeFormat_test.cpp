#include "tests/support/zoTestSupport.h"
