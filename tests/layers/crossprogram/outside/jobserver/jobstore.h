// A store header of the job server.
#pragma once
