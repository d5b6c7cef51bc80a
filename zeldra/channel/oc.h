#ifndef ZELDRA_CHANNEL_OC_H
#define ZELDRA_CHANNEL_OC_H

/*
 * The flat function interface of libzeldra: one process-wide PLC channel driven through plain
 * C functions. ocInitialize creates the channel, ocDeInitialize destroys it; every other
 * function forwards to the channel member of the same name and returns -1 while no channel
 * exists. The life-cycle functions and ocOpenChannel print short tester messages on standard
 * error.
 *
 * Results follow the channel: 0 success, 1 not a valid channel (or aborted), 2 not logged in,
 * other small positive numbers for argument errors, negative numbers for failures; the reason
 * is in ocGetLastCommErrorMessage().
 */

#include <stdint.h>

#if defined(__GNUC__)
#define OC_API __attribute__((visibility("default")))
#else
#define OC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Area selectors, OR-ed into the top byte of the address word. */
#define OC_AREA_STANDARD 0x00000000u
#define OC_AREA_DRIVE 0x03000000u

/* One PLC variable: five 32-bit fields. */
typedef struct ocParamDef {
  uint32_t address; /* byte address, below 0xFFFFFF */
  uint32_t area;    /* OC_AREA_* */
  uint32_t size;    /* 1, 2 or 4 */
  uint32_t letter;  /* 'I', 'Q' or 'M' in the low byte */
  uint32_t bit;     /* 0..7 one bit, 8 the whole variable */
} ocParamDef;

/* The PLC's full status record (152 bytes); texts are zero-terminated within their fields
 * when the PLC filled them. */
typedef struct ocExtendedPLCState {
  uint8_t reserved0[4];
  char operatingSystem[32];
  char firmware[32];
  char projectName[12];
  char bootProjectName[39];
  uint8_t flags; /* 0x20: the PLC holds pending errors */
  uint8_t reserved120[32];
} ocExtendedPLCState;

/* 1 when it created the channel, 0 when one existed already. */
OC_API int32_t ocInitialize(void);
/* Destroys the channel (if any); always 1. */
OC_API int32_t ocDeInitialize(void);
/* driver: "SOCOMM.DLL" or "SERCOMM.DLL"; blocking 1 logs in before returning. */
OC_API int32_t ocOpenChannel(const char* driver, const char* linkParameters, uint32_t message,
                             int32_t blocking);
OC_API int32_t ocCloseChannel(void);
OC_API int32_t ocGetPLCState(ocExtendedPLCState* state);
/* 0 reset, 1 stop, 2, 3 warm start, 4 cold start, 5 activate the boot project. */
OC_API int32_t ocSetPLCState(int32_t command);
OC_API int32_t ocSendBootProject(const void* data, uint32_t length, int32_t blocking);
OC_API int32_t ocInitReading(const ocParamDef* defs, int32_t count, int32_t* listHandle);
OC_API int32_t ocReadVariables(uint32_t* values, int32_t count, int32_t listHandle);
OC_API int32_t ocWriteVariable(uint32_t address, uint32_t value, uint32_t size, uint32_t area,
                               char letter, uint32_t bit);
OC_API int32_t ocWriteStringVariable(uint32_t address, const char* text, uint32_t size,
                                     uint32_t area, char letter);
/* Copies at most destinationSize bytes including the terminating zero; -2 for a null
 * destination. */
OC_API int32_t ocReadStringVariable(uint32_t address, char* destination, uint32_t destinationSize,
                                    uint32_t area, char letter, uint32_t size);
/* The last message text; the copy stays valid until this thread's next call of it. NULL while
 * no channel exists. */
OC_API const char* ocGetLastCommErrorMessage(void);

#ifdef __cplusplus
}
#endif

#endif
