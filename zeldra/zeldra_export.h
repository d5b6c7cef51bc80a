#pragma once

// The one export macro of libzeldra.so: everything else stays hidden.
#if defined(ZELDRA_BUILDING)
#define ZELDRA_EXPORT __attribute__((visibility("default")))
#else
#define ZELDRA_EXPORT
#endif
