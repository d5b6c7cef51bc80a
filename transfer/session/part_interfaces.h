#pragma once
// What the parts of the program offer each other through the session. Each interface is
// implemented by the part that owns what it names; the others reach it only through the
// session and never look up another part's page.

#include <cstdint>
#include <memory>
#include <string>

#include "transfer/session/subscription.h"

class CPcos;

namespace transfer {

class IHost;

// What the drive identification behind the PLC found (see CUpDown::TesteTarvoDrive).
struct DriveIdentification {
  int result = -1;
  unsigned lcType = 0;
  unsigned swType = 0;
  unsigned swId = 0;
  unsigned swVersion100 = 0;  // SW version times 100
  unsigned paramTable = 0;
  std::string powerUnit;
};

// The events of the connection of the device area. The connecting part (the PLC part) tells
// them; any part subscribes and keeps the handle as long as it listens.
class CConnectionEvents {
 public:
  // The PLC state after every state notification and a disconnect (0); `changed` when it
  // differs from the one before.
  CSubscription OnPlcState(std::function<void(int state, bool changed)> handler) {
    return plcState_.Subscribe(std::move(handler));
  }
  // The link went down without a disconnect asked for.
  CSubscription OnLinkLost(std::function<void()> handler) {
    return linkLost_.Subscribe(std::move(handler));
  }
  // The drive behind the PLC was identified and logged.
  CSubscription OnDriveIdentified(std::function<void(const DriveIdentification&)> handler) {
    return driveIdentified_.Subscribe(std::move(handler));
  }
  // A PLC was found and its fields are filled.
  CSubscription OnPlcIdentified(std::function<void()> handler) {
    return plcIdentified_.Subscribe(std::move(handler));
  }

  void TellPlcState(int state, bool changed) { plcState_.Notify(state, changed); }
  void TellLinkLost() { linkLost_.Notify(); }
  void TellDriveIdentified(const DriveIdentification& drive) { driveIdentified_.Notify(drive); }
  void TellPlcIdentified() { plcIdentified_.Notify(); }

 private:
  CSubscriberList<int, bool> plcState_;
  CSubscriberList<> linkLost_;
  CSubscriberList<const DriveIdentification&> driveIdentified_;
  CSubscriberList<> plcIdentified_;
};

// The drive parameter target, provided by the drive part: its definition (TPX) and parameter
// set (TPD) fields and its transfers, as the transfer list and the command line use them.
class IDriveTarget {
 public:
  virtual ~IDriveTarget() = default;
  virtual const std::string& TpxFile() const = 0;
  virtual void SetTpxFile(const std::string& file) = 0;
  virtual void SetTpdFile(const std::string& file) = 0;
  // The upload and download buttons: the job's result (0 done). `prefilledComment`: the
  // comment window's prefilled line is taken instead of asking.
  virtual int Upload(bool prefilledComment) = 0;
  virtual int Download() = 0;
  // The transfer list's steps. The definition file in `folder` that fits the connected drive
  // (empty: no drive, or none fits).
  virtual std::string FindDefinitionFile(const std::string& folder) = 0;
  // The parameter set download of `tpd` with `tpx` in a progress window; `abort` (the run's
  // cancel) stops it between steps. The result (0 done), its text in `text`.
  virtual int ListDownload(const std::string& tpx, const std::string& tpd, const bool* abort,
                           std::string& text) = 0;
};

// The bar and activity line of a transfer list step (the run's status window).
class IStepProgress {
 public:
  virtual ~IStepProgress() = default;
  virtual void SetProgress(int position, int upper) = 0;
  virtual void SetActivity(const std::string& text) = 0;
};

// The compact drive's transfer list steps, provided by the compact drive part.
class ICompactDriveListSteps {
 public:
  virtual ~ICompactDriveListSteps() = default;
  // Downloads `file` (the cam data with `camData`, else the CANopen settings) with the
  // definition `tpx` to the connected drive. The list run holds the channel-in-use token;
  // `abort` (the run's cancel) stops the transfer. The result (0 done), its text in `text`.
  virtual int ListDownload(bool camData, const std::string& file, const std::string& tpx,
                           IStepProgress& progress, bool* abort, std::string& text) = 0;
};

// The fieldbus configuration step of a transfer list, provided by the EtherCAT part.
class IFieldbusConfiguration {
 public:
  virtual ~IFieldbusConfiguration() = default;
  // Downloads `file` into the master `options` names, without PLC stop or start: 0
  // transmitted, 1 cancelled, else failure with the text in `message`.
  virtual int DownloadForList(const std::string& file, const std::string& options,
                              std::string& message) = 0;
};

// The commands of the "PLC Bootproject" page.
enum class BootCommand { Download = 0, Remove = 1, Upload = 5, Stop = 6, ColdStart = 7 };

// The boot project state, provided by the boot project part: its file field and retain box,
// its commands and download button, and the transfers the transfer lists run.
class IBootProjectState {
 public:
  virtual ~IBootProjectState() = default;
  virtual void SetBootFile(const std::string& file) = 0;
  // The retain box: the boot project transfers after it carry the retain data.
  virtual void SetRetain(bool checked) = 0;
  // Runs a page command: 0 done, 1 cancelled or refused.
  virtual int RunCommand(BootCommand command) = 0;
  // The download button, as a run over several devices switches it.
  virtual void SetDownloadEnabled(bool enabled) = 0;
  // The boot project download of `file`: 0 done, -1..-4 the file, else the sequence result
  // - 10.
  virtual int DownloadBootproject(const std::string& file) = 0;
  // The retain download of the retain file of `bootFile`; `cancel` stops it between words.
  virtual int RetainDownload(const std::string& bootFile, const bool* cancel) = 0;
  // A boot project download runs (it spans the retain step): the close and the disconnect ask
  // before they abort it; the close clears it once the user agreed.
  virtual bool DownloadInProgress() const = 0;
  virtual void SetDownloadInProgress(bool running) = 0;
};

// The PLC's error texts and pending errors, provided by the connecting part.
class IPlcErrors {
 public:
  virtual ~IPlcErrors() = default;
  // The error list line of `code`.
  virtual std::string Line(uint32_t code) const = 0;
  // Reads, logs and clears the PLC's pending errors (`skipAccessError`: error 37 is not
  // listed); how many of the listed codes are errors.
  virtual int ListAndClear(CPcos& channel, IHost& host, bool skipAccessError) const = 0;
};

// One provider of an interface at a time; the provider's handle withdraws it.
template <class T>
class CProvided {
 public:
  CSubscription Provide(T& provider) {
    provider_ = &provider;
    std::weak_ptr<T*> weak = slot_;
    T* mine = &provider;
    return CSubscription([this, weak, mine] {
      if (weak.expired()) return;
      if (provider_ == mine) provider_ = nullptr;
    });
  }
  T* Get() const { return provider_; }

 private:
  T* provider_ = nullptr;
  std::shared_ptr<T*> slot_ = std::make_shared<T*>(nullptr);  // ends with the slot
};

}  // namespace transfer
