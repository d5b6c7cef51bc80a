// Built against an installed zeldra through pkg-config: the channel must find the installed
// socket driver and report a refused connection as a failed link open.
#include <zeldra/channel/pcos.h>
#include <zeldra/params/drive_para_def.h>
#include <zeldra/updown/up_down.h>

#include <cstdio>
#include <string>

int main() {
  CPcos channel;
  const int rc = channel.OpenChannel("SOCOMM.DLL", "-ip 127.0.0.1 -p 1 -TO200", 1026, 1);
  const std::string text = channel.GetLastCommErrorMessage();
  std::printf("open=%d code=%d text=%s\n", rc, channel.GetLastCommErrorCode(), text.c_str());
  channel.CloseChannel();
  return rc == -1 && text == "LinkOpen() failed" ? 0 : 1;
}
