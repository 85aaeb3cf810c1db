// A form header that only uses the runtime: allowed.
#pragma once
#include "platform/sys/upward.h"
