#pragma once

#include <cstdint>

// Result codes and texts of the channel: each pair is set together on the channel object
// (CPcos::Report) at the one place that decides the outcome.

namespace zeldra::channel {

struct Message {
  int code;
  const char* text;
};

// Opening.
inline constexpr Message kMsgOpenChannel{0, "plcOpenChannel()"};
inline constexpr Message kMsgChannelAlreadyUsed{2, "channel already used"};
inline constexpr Message kMsgDriverNotFound{3, "COMM.DLL not found"};
inline constexpr Message kMsgFunctionNotFound{4, "wrong COMM.DLL, function not found"};
inline constexpr Message kMsgGotAllFunctions{0, "got all COMM.DLL functions"};
inline constexpr Message kMsgLogInBusy{0, "plcLogIn(), busy"};

// Login.
inline constexpr Message kMsgLinkOpenFailed{-1, "LinkOpen() failed"};
inline constexpr Message kMsgLogInNoAccess{-5, "LogIn failed, no access to data link"};
inline constexpr Message kMsgLogInNoResponse{-6, "LogIn failed, no response"};
inline constexpr Message kMsgLogInOk{0, "LogIn successfull"};

// Closing.
inline constexpr Message kMsgCloseChannel{0, "plcCloseChannel()"};
inline constexpr Message kMsgAlreadyClosed{0, "already closed"};
inline constexpr Message kMsgCloseDone{0, "plcCloseChannel() done"};
inline constexpr Message kMsgLogoutTransmitFailed{1, "transmit failed"};
inline constexpr Message kMsgLinkCloseFailed{2, "LinkClose() failed"};

// Link state.
inline constexpr Message kMsgLinkBroken{0, "Link broken, Channel closed"};
inline constexpr Message kMsgKeepAliveBroken{1, "link broken, channel closed"};
inline constexpr Message kMsgChannelNotOpen{-1, "channel not open"};
// No driver loaded when a frame is sent or received (the frame layer and the transfer
// dialogues' sends).
inline constexpr Message kMsgClosedAtFrame{-1, "channel closed"};
inline constexpr Message kMsgChannelBusy{-1, "channel busy"};

// Shared by the services.
inline constexpr Message kMsgTransmitFailed{-1, "transmit failed"};
// No driver loaded when a state command, the activate request or the remove request is about
// to be sent; spelt as the tools have always shown it.
inline constexpr Message kMsgClosedAtCommand{-1, "channnel closed"};
inline constexpr Message kMsgNoResponse{-2, "no response"};

// Response status classification, applied in this order.
inline constexpr uint8_t kStatusBusy = 0x01;      // QS_BUSY: the PLC cannot take the request now
inline constexpr uint8_t kStatusUnknown = 0x02;   // service not known to the PLC
inline constexpr uint8_t kStatusMoreData = 0x08;  // another data segment follows
inline constexpr uint8_t kStatusError = 0x10;     // PLC error
inline constexpr uint8_t kStatusInfo = 0x20;      // the info byte is valid
inline constexpr uint8_t kStatusDenied = 0x40;    // service refused

inline constexpr Message kMsgQsUnknown{-21, "unsupported service QS_UNKNOWN"};
inline constexpr Message kMsgQsError{-25, "plc error QS_ERROR"};
inline constexpr Message kMsgQsDenied{-27, "unsupported service QS_DENIED"};

// Info byte bits 0x01 to 0x40, in this order, when the status carries kStatusInfo.
inline constexpr Message kMsgQsInfo[7] = {
    {100, "QSINFO_ERR_DETECT"},    {101, "QSINFO_WRONG_MODE"},     {102, "QSINFO_NO_DATA"},
    {103, "QSINFO_TOO_MANY_DATA"}, {104, "QSINFO_UNEXPECT_ORDER"}, {105, "QSINFO_DEBUG_ACTIVE"},
    {106, "QSINFO_SPS_ON_BP"},
};

// Results of the frame layer.
inline constexpr int kFrameRefused = -1;          // request data longer than 256 bytes
inline constexpr int kResponseNoDriver = -1;      // no driver, receive failed or link lost
inline constexpr int kResponseBadStart = -2;      // first byte not 0xCC
inline constexpr int kResponseBadLength = -3;     // data length above 256
inline constexpr int kResponseNoData = -4;        // driver receive failed for the data
inline constexpr int kResponseBadCheckWord = -7;  // check word wrong

// Service codes of the lifecycle.
inline constexpr uint8_t kServiceIdle = 10;
inline constexpr uint8_t kServiceLogIn = 13;
inline constexpr uint8_t kServiceLogOut = 14;

// Frame layout.
inline constexpr uint8_t kFrameStart = 0xCC;
inline constexpr uint32_t kFrameHead = 8;
inline constexpr uint32_t kFrameCheck = 2;
inline constexpr uint32_t kFrameMaxData = 256;

}  // namespace zeldra::channel
