// The server library naming a host-services header bare, as only an
// include path into that folder makes work: the layer check must refuse it
// (the serverlib may include the host services, written "hostsvc/...").
#include "hostcounter.h"
