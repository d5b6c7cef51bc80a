// File and boot-project services.
#include "zeldra/channel/pcos.h"

int CPcos::SendBootProject(const void*, uint32_t, int) { return -1; }
int CPcos::SendFile(const void*, uint32_t, const char*, int) { return -1; }
int CPcos::UploadBootProject(void*, uint32_t&, int) { return -1; }
int CPcos::UploadFile(void*, uint32_t&, const char*, int) { return -1; }
int CPcos::UploadFlashFileDirectory(t_FlashFileDirectory*, int) { return -1; }
int CPcos::RemoveBootProject(int) { return -1; }
int CPcos::_Download(const uint8_t*, uint32_t, uint8_t, const char*) { return -1; }
int CPcos::_Upload(uint8_t*, uint32_t&, uint8_t, const char*) { return -1; }
