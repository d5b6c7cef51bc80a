// PLC state and control services.
#include "zeldra/channel/pcos.h"

const char* PlcStateText(int state) {
  switch (state) {
    case PLC_STATE_POWER_ON: return " POWER_ON";
    case PLC_STATE_RUN: return " RUN";
    case PLC_STATE_STOP: return " STOP";
    case PLC_STATE_HALT: return " HALT";
    case PLC_STATE_LOADING: return " LOADING";
    default: return " UNKNOWN";
  }
}

int CPcos::GetPLCState(ExtendedPLCState*) { return -1; }
int CPcos::GetPLCState1(PLCState*) { return -1; }
int CPcos::SetPLCState(int) { return -1; }
