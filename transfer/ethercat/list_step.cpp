// The fieldbus configuration step of a transfer-list run: the file downloaded object by
// object into the master of the slot the options name, without PLC stop or start.
#include <cstdio>
#include <cstdlib>

#include "transfer/common/text.h"
#include "transfer/ethercat/ecm_transfer.h"
#include "transfer/fieldbus/ecm_files.h"

namespace transfer::ethercat {

using fieldbus::COnlineEmx2CmdChannel;
namespace emx2 = fieldbus::emx2;

namespace {

const char* ListStateName(int state) {
  switch (state) {
    case emx2::kBusOperational:
      return " = OPERATIONAL";
    case emx2::kBusSafeOperational:
      return " = SAFEOPERATIONAL";
    case emx2::kBusPreOperational:
      return " = PREOPERATIONAL";
    case emx2::kBusInit:
      return " = INIT";
    case emx2::kBusReset:
      return " = RESET";
    case emx2::kBusFatalError:
      return " = FATAL_ERROR";
    case emx2::kBusPowerOn:
      return " = POWER_ON";
    default:
      return " = ?";
  }
}

std::string VersionText(uint32_t major, uint32_t minor) {
  // The minor number is in hundredths: major 3 and minor 7 give " 3 v 0.07".
  return Printf(" %u v %.02lf", major, minor / 100.0);
}

// The step's lines: each one to the out message and the log.
struct Lines {
  std::string& message;
  IHost* host;
  void Say(const std::string& text) {
    // Text is appended, so what the caller already had in `message` stays. Without a host the
    // message is the only output.
    message += text + "\r\n";
    if (host != nullptr) host->AppendLine(text);
  }
};

}  // namespace

// Options are found by substring in any order, and one that is absent leaves its ListOptions
// default untouched.
ListOptions ParseListOptions(const std::string& options) {
  ListOptions o;
  if (auto at = options.find("-slot"); at != std::string::npos) {
    // Skips the five characters of "-slot" and at most one blank before the '='. For "-slot =H" i
    // goes from 5 to 6, the '=' stands there and c becomes 'H'.
    size_t i = at + 5;
    if (i < options.size() && options[i] == ' ') ++i;
    if (i + 1 < options.size() && options[i] == '=') {
      static const char* kLetters = "GHJKLM";
      const char c = options[i + 1];
      for (int n = 0; n < 6; ++n) {
        // A slot is given as digit 1 to 6 or as its letter in either case: "3", "J" and "j" all
        // give slot 2 and the text "ECM in Slot J/3". Other characters match nothing and keep the
        // default.
        if (c == '1' + n || c == kLetters[n] || c == kLetters[n] + ('a' - 'A')) {
          o.slot = n;
          o.slotText = Printf("ECM in Slot %c/%d", kLetters[n], n + 1);
        }
      }
    }
  }
  if (auto at = options.find("-check"); at != std::string::npos) {
    o.check = true;
    // A bare "-check" switches the check on; with '=' only a following 1 does, so "-check=0"
    // switches it off.
    if (at + 6 < options.size() && options[at + 6] == '=') {
      o.check = at + 7 < options.size() && options[at + 7] == '1';
    }
  }
  // The '=' belongs to the search text, which keeps "-fwv=" from matching here. atoi gives 0 when
  // no digits follow.
  if (auto at = options.find("-fw="); at != std::string::npos) {
    o.fw = true;
    o.fwType = std::atoi(options.c_str() + at + 4);
  }
  if (auto at = options.find("-fwv="); at != std::string::npos) {
    o.fwv = true;
    o.fwVersion = std::atoi(options.c_str() + at + 5);
  }
  return o;
}

int DownloadConfigurationForList(CPcos& channel, const std::string& filePath,
                                 const std::string& options, std::string& message,
                                 const ListStepContext& context) {
  Lines out{message, context.host};
  IHost* host = context.host;
  fieldbus::CCANopenObjectList list;
  const std::string definition = context.settings->EcmDefinitionFile;
  std::vector<std::string> warnings;
  const int read = fieldbus::LoadConfigurationFile(list, filePath, definition, &warnings);
  for (const auto& w : warnings) out.Say(w);
  if (const int rc = read; !fieldbus::EcmFileLoaded(rc)) {
    message += "error reading file (e.g. corrupt, unsupported format ..)\r\ndownload failed\r\n";
    if (host != nullptr) host->SetStatus(kStatusFieldbus, "error reading file", kColourFailure);
    return -1;
  }
  const ListOptions o = ParseListOptions(options);
  out.Say(o.slotText);
  if (o.check) out.Say("option \"check cfg in PREOP\" requested");
  if (o.fw) out.Say(Printf("option \"check fw=%i\" requested", o.fwType));
  if (o.fwv) out.Say(Printf("option \"check fw version >= %i\" requested", o.fwVersion));

  fieldbus::CFieldbusProgress progress;
  // A list run holds the session's token for the whole run; its step then passes the
  // command channel a token of its own.
  CChannelToken own;
  CChannelToken& token = context.token->IsHeld() ? own : *context.token;
  COnlineEmx2CmdChannel cmd(&channel, fieldbus::MasterWindowBase(o.slot), token);
  if (host != nullptr) {
    cmd.SetLog([host](const std::string& line) { host->AppendLine(line); });
    cmd.SetPump([host] { host->PumpEvents(); });
  }
  cmd.SetProgress(&progress);
  cmd.SetWriteErrorPolicy(context.settings->FbcDontAbortOnSingleWriteErrors,
                          context.settings->FbcDontAbortOnAnyWriteErrors);
  auto fail = [&](int code, const std::string& text) {
    out.Say(" Error : " + text);
    return code;
  };
  if (cmd.InitResult() != 0) return fail(cmd.InitResult(), "Error accessing EtherCAT master");

  // Identification: firmware major and minor, FPGA versions, BoardClassID.
  fieldbus::Emx2Identity id;
  if (cmd.ReadIdentity(id) < 0) return fail(-3, "Error accessing EtherCAT master");
  const uint32_t values[4] = {id.firmware >> 16, id.firmwareMinor,
                              id.fpgaMajor | id.fpgaMinor << 16, id.boardClassId};
  const bool master = id.IsMaster();
  out.Say("FW=" + VersionText(values[0] & 0xFFFF, values[1] & 0xFFFF) + "  FPGA=" +
          VersionText(values[2] & 0xFFFF, values[2] >> 16) + (master ? "  ECM found." : ""));
  if (!o.fw && !master) return fail(kResultPlc, "No EtherCAT master found");
  if (o.fw) {
    const bool typeBad = static_cast<int>(values[0] & 0xFFFF) != o.fwType;
    const bool versionBad = o.fwv && static_cast<int>(values[1] & 0xFFFF) < o.fwVersion;
    if (versionBad) return fail(kResultPlc, "FW-Version lesser than requested");
    if (typeBad) return fail(kResultPlc, "FW-Type doesn't fit");
  }

  int state = -1;
  std::string name;
  if (const int rc = cmd.GetBusState(state, name); rc != 0) {
    return fail(rc, "Error accessing EtherCAT master");
  }
  out.Say(std::string(" Check EtherCAT operation") + ListStateName(state));
  BusStop stop;
  stop.pollFormat = "Check EtherCAT operation %u";
  stop.cancelled = [&] {
    out.Say("canceled by user");
    out.Say("download canceled");
    return 1;
  };
  stop.stopping = [&] { out.Say("Stop EtherCAT"); };
  stop.fail = fail;
  if (const int rc = StopBusForTransfer(cmd, channel.Clock(), progress, host, state, stop);
      rc != 0) {
    return rc;
  }
  out.Say(" Load default cfg");
  if (const int rc = cmd.LoadDefaultConfiguration(); rc != 0) {
    return fail(rc, "Load default cfg failed: " + COnlineEmx2CmdChannel::ErrorText(rc));
  }
  out.Say(" Download ECM objects  (..please wait)");
  uint16_t index = 0;
  uint8_t sub = 0;
  int position = 0;
  if (const int rc = cmd.WriteObjects(list, index, sub, position); rc != 0) {
    if (rc == 1) {
      out.Say("download canceled");
      return 1;
    }
    return fail(rc,
                Printf("writing %i. ECM-Object %04X:%i failed: #%i = ", position, index, sub, rc) +
                    COnlineEmx2CmdChannel::ErrorText(rc));
  }
  out.Say(" Download done.");
  out.Say(" Store cfg to flash EEPROM.");
  if (const int rc = cmd.StoreConfiguration(); rc != 0) {
    return fail(rc, Printf("error #%i storing cfg to flash", rc));
  }
  out.Say(" Stored.");
  if (o.check) {
    out.Say(" Start EtherCAT to PREOP.");
    cmd.SetBusState(emx2::kBusPreOperational);
    const int rc = PollBus(cmd, channel.Clock(), progress, host, emx2::kBusPreOperational,
                           "Check EtherCAT operation %u");
    if (rc == kResultBusUnreadable) return fail(rc, "Unable to check EtherCAT operation mode.");
    if (rc == kResultBusFatal) return fail(rc, "Fatal error on bus (e.g. cfg doesn't fit).");
    if (rc != 0) return fail(rc, "Timeout starting the bus.");
  }
  out.Say(" ok, transmitted.");
  return 0;
}

}  // namespace transfer::ethercat
