// Variable access services.
#include "zeldra/channel/pcos.h"

int CPcos::InitReading(const StructParamDef*, int, int&) { return -1; }
int CPcos::ReadVariables(uint32_t*, int, int) { return -1; }
int CPcos::WriteVariable(uint32_t, uint32_t, unsigned, eVARIABLEN_BEREICH, char, unsigned) {
  return -1;
}
int CPcos::WriteVariables(const StructParamDef*, const uint32_t*, int) { return -1; }
int CPcos::WriteStringVariable(uint32_t, const char*, unsigned, eVARIABLEN_BEREICH, char) {
  return -1;
}
int CPcos::ReadStringVariable(uint32_t, std::string&, eVARIABLEN_BEREICH, char, unsigned) {
  return -1;
}
int CPcos::ReadClearPlcErrors(uint32_t*, int) { return -1; }
int CPcos::_plcInitReading(const StructParamDef*, int) { return -1; }
int CPcos::_plcReadVariables(uint32_t*, int) { return -1; }
int CPcos::_plcWriteVariables(const StructParamDef*, const uint32_t*, int, bool) { return -1; }
