#pragma once

// Gives the memory that a finished request freed back to the system, so that a host waiting for its
// next request does not keep the peak of the last one. Every transport calls it after a request.
void releaseFreedMemory();
