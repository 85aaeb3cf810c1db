// A data-set header that uses the user-interface model: allowed.
#pragma once
#include "platform/ui/sibling.h"
