/*
 * Runs the application object and returns its result as the exit code.
 */
#include "transfer/app/veskapp.h"

int main(int argc, char** argv) {
  CVeskApp app;
  return app.Run(argc, argv);
}
