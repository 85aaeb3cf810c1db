// A runtime header that leans on a form: the layer check must refuse it.
#pragma once
#include "forms/lower.h"
