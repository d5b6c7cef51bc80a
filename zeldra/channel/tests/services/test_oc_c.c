/* A C program that reaches the channel only through the flat functions of oc.h: starts
 * tarvo-sim on an ephemeral port, runs every function once, ends the simulator by its pid. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zeldra/channel/oc.h"

static int failures = 0;
static int checks = 0;

/* Evaluates the condition once and goes on after a failure, so the simulator is still stopped at
   the end. The do-while makes the macro a single statement. */
#define CHECK(cond)                                             \
  do {                                                          \
    ++checks;                                                   \
    if (!(cond)) {                                              \
      ++failures;                                               \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
    }                                                           \
  } while (0)

/* Starts the simulator; its port from the line "tarvo-sim: listening on 127.0.0.1:PORT". */
static pid_t StartSim(const char* program, int* port) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    execl(program, program, "--port", "0", (char*)NULL);
    /* Reached only when the program could not be started. _exit leaves the stdio buffers copied
       from the parent unflushed; the parent then reads end of file and port stays 0. */
    _exit(127);
  }
  /* Without this the parent's own write end would keep the pipe open, and fgets would block
     forever if the child ended without printing its port. */
  close(fds[1]);
  FILE* in = fdopen(fds[0], "r");
  char line[256];
  *port = 0;
  /* Skips other output until the port line appears. The stream is left open on return, so later
     output of the simulator does not meet a closed pipe. */
  while (in != NULL && fgets(line, sizeof line, in) != NULL) {
    const char* at = strstr(line, "listening on 127.0.0.1:");
    if (at != NULL) {
      *port = atoi(at + strlen("listening on 127.0.0.1:"));
      break;
    }
  }
  return pid;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: test_channel_oc_c PATH-TO-tarvo-sim\n");
    return 2;
  }
  /* Before ocInitialize and after ocDeInitialize there is no message to return, hence NULL. A
     second ocInitialize answers 0, not 1. */
  CHECK(ocCloseChannel() == -1);
  CHECK(ocGetLastCommErrorMessage() == NULL);
  CHECK(ocInitialize() == 1);
  CHECK(ocInitialize() == 0);

  int port = 0;
  const pid_t sim = StartSim(argv[1], &port);
  CHECK(sim > 0 && port > 0);
  char params[128];
  snprintf(params, sizeof params, "-ip 127.0.0.1 -p %d -TO2000", port);
  CHECK(ocOpenChannel("SOCOMM.DLL", params, 1026, 1) == 0);

  ocExtendedPLCState state;
  memset(&state, 0, sizeof state);
  CHECK(ocGetPLCState(&state) == 0);
  CHECK(strncmp(state.operatingSystem, "TarvoOS", 7) == 0);
  CHECK(ocSetPLCState(1) == 0);

  const ocParamDef def = {16, OC_AREA_DRIVE, 2, 'M', 8};
  int32_t handle = 0;
  CHECK(ocWriteVariable(16, 0xBEEF, 2, OC_AREA_DRIVE, 'M', 8) == 0);
  CHECK(ocInitReading(&def, 1, &handle) == 0);
  /* Starts at 0 and is compared as 32 bits, so the check also covers the bytes above the two that
     were written. */
  uint32_t value = 0;
  CHECK(ocReadVariables(&value, 1, handle) == 0);
  CHECK(value == 0xBEEF);

  char text[32];
  CHECK(ocWriteStringVariable(400, "from C", 85, OC_AREA_DRIVE, 'M') == 0);
  CHECK(ocReadStringVariable(400, text, sizeof text, OC_AREA_DRIVE, 'M', 85) == 0);
  CHECK(strcmp(text, "from C") == 0);
  /* A missing text buffer gives -2, unlike the -1 of a close before initialization. */
  CHECK(ocReadStringVariable(400, NULL, 0, OC_AREA_DRIVE, 'M', 85) == -2);

  /* 513 bytes are two blocks of 256 and a last block of one byte. */
  static unsigned char project[513];
  for (size_t i = 0; i < sizeof project; ++i) project[i] = (unsigned char)i;
  CHECK(ocSendBootProject(project, sizeof project, 1) == 0);
  const char* message = ocGetLastCommErrorMessage();
  CHECK(message != NULL && strcmp(message, "plcSendBootProject() ok") == 0);

  CHECK(ocCloseChannel() == 0);
  CHECK(ocDeInitialize() == 1);
  CHECK(ocGetLastCommErrorMessage() == NULL);

  /* The guard matters: after a failed fork sim is -1, and kill(-1, ...) would signal every process
     this user may signal. waitpid then reaps the child. */
  if (sim > 0) {
    kill(sim, SIGTERM);
    waitpid(sim, NULL, 0);
  }
  printf("%d passed, %d failed\n", checks - failures, failures);
  return failures == 0 ? 0 : 1;
}
