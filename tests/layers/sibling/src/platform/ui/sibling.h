// The user-interface model leaning on the data set beside it (a folder of
// the same rank under the old order): the layer check must refuse it.
#pragma once
#include "platform/data/dataset.h"
