#ifndef ZELDRA_CHANNEL_LINKDRIVER_H
#define ZELDRA_CHANNEL_LINKDRIVER_H

/*
 * The binary interface of a link driver module (socomm.so, sercomm.so, or one of your own).
 * A driver is a shared module that exports these six C functions with default visibility.
 * All return non-zero for success.
 *
 *   plcComLinkOpen      fills *handle with the driver's link object; params is the link
 *                       parameter text of the communication path, passed through unchanged.
 *   plcComLinkClose     closes the link and frees the handle.
 *   plcComLinkTransmit  sends one whole frame of `length` bytes (10 to 266).
 *   plcComLinkReceive   waits until `wanted` bytes have arrived or the driver's own time-out
 *                       ran out, stores the count in *received; a count below `wanted` means
 *                       the link is lost.
 *   plcComLinkReset, plcComLinkGetError   must exist; the channel never calls them.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TARVO_LINK_EXPORT __attribute__((visibility("default")))

typedef int (*plcComLinkOpen_t)(void** handle, const char* params);
typedef int (*plcComLinkClose_t)(void* handle);
typedef int (*plcComLinkTransmit_t)(void* handle, const unsigned char* frame, uint32_t length);
typedef int (*plcComLinkReceive_t)(void* handle, unsigned char* buffer, uint32_t wanted,
                                   uint32_t* received);
typedef int (*plcComLinkReset_t)(uint32_t a);
typedef int (*plcComLinkGetError_t)(uint32_t a, uint32_t b, uint32_t c, uint32_t d);

#ifdef __cplusplus
}
#endif

#endif
