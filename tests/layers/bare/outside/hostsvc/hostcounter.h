// A counter header of the host services.
#pragma once
