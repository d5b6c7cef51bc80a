/*
 * Runs the application inside the guard that reports exceptions.
 */
#include "transfer/app/startup.h"
#include "transfer/app/veskapp.h"

int main(int argc, char** argv) {
  return transfer::RunGuarded([&] {
    transfer::CVeskApp app;
    return app.Run(argc, argv);
  });
}
