// The portal stand-in reaching into the job server, which its entry does
// not list: the layer check must refuse it.
#include "jobserver/jobstore.h"
