#pragma once

// The drive transfer tests: a simulated PLC with the simulated drive behind it, in-process,
// reached through the real socket driver; text TPX files built from a list of definitions.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sim/drive/drive_device.h"
#include "sim/simulator.h"
#include "zeldra/channel/pcos.h"
#include "zeldra/clock.h"
#include "zeldra/params/drive_para_def.h"
#include "zeldra/params/drive_parameter_value_list.h"
#include "zeldra/updown/up_down.h"

namespace updown_test {

// One definition line of a text TPX.
struct Def {
  std::string name = {};
  unsigned number = 0;
  unsigned key = 0;
  int dataSet = -1;
  std::string type = "UDINT";
  unsigned arrayLength = 0;
  unsigned offset = 0;
  unsigned flags = 0x22;  // writable, download
  std::string low = "0";
  std::string high = "16#FFFFFFFF";
  std::string def = "0";
};

inline unsigned TypeSize(const std::string& type) {
  for (unsigned t = 1; t < 15; ++t) {
    if (type == zeldra::CDriveParameter::GetDataTypeString(t)) {
      return zeldra::CDriveParameter::GetDataTypeSize(t);
    }
  }
  return 0;
}

// Builds a text TPX; offsets are handed out one after the other from `base` unless given.
class TpxBuilder {
 public:
  unsigned controllerType = 3;
  unsigned tableVersion = 12;
  std::string firmware = "3.08";
  bool downloadMarker = true;

  explicit TpxBuilder(unsigned base = 0x10000) : next_(base) {}

  // Adds a definition; returns its offset.
  unsigned Add(Def d) {
    if (d.offset == 0) {
      d.offset = next_;
      const unsigned size = TypeSize(d.type);
      next_ += (size ? size : 4) * (d.arrayLength ? d.arrayLength : 1);
      next_ = (next_ + 3) & ~3u;
    }
    if (d.number == 0) d.number = d.key;
    if (d.name.empty())
      d.name = "Par" + std::to_string(d.key) + "_" + std::to_string(d.dataSet + 1);
    defs_.push_back(d);
    return d.offset;
  }
  // A data-set parameter: base entry (data set 0) and instances 1 to 8.
  void AddDataSetParameter(unsigned key, const std::string& type = "UDINT", unsigned flags = 0x22,
                           unsigned arrayLength = 0) {
    for (int ds = 0; ds <= 8; ++ds) {
      Def d;
      d.key = key;
      d.dataSet = ds;
      d.type = type;
      d.flags = flags;
      d.arrayLength = arrayLength;
      Add(d);
    }
  }
  // The drive's status and command words.
  void AddStatusBlock() {
    for (unsigned k : {74u, 75u, 540u, 538u, 86u, 87u, 510u, 554u, 171u, 589u}) {
      Def d;
      d.key = k;
      d.flags = 0x22;
      Add(d);
    }
    AddDataSetParameter(848, "UDINT", 0x00);
  }

  std::string Text() const {
    std::ostringstream t;
    t << "(* test definitions *)\r\n"
      << "ParamTableVersion: " << tableVersion << " \r\n"
      << "FirmwareVersion: " << firmware << (downloadMarker ? "       (* 20:Download *)" : "")
      << "\r\n"
      << "ControllerType: " << controllerType << "\r\n"
      << "VAR_GLOBAL\r\n";
    for (const Def& d : defs_) {
      std::string type = d.type;
      if (d.arrayLength) type += "_" + std::to_string(d.arrayLength) + "_QXARRAY";
      char label[32];
      if (controllerType == 2000) {
        std::snprintf(label, sizeof label, "%X.%X", d.number >> 8, d.number & 0xFF);
      } else {
        std::snprintf(label, sizeof label, "%u", d.number);
      }
      char flags[16];
      std::snprintf(flags, sizeof flags, "%X", d.flags);
      t << "    " << d.name << " AT %MD3." << d.offset << " : " << type << "; (* P" << label
        << ": test parameter *) (* F:" << flags << " Ds:" << d.dataSet << " Min:" << d.low
        << " Max:" << d.high << " Def:" << d.def << " U: K:" << d.key << " *)\r\n";
    }
    t << "END_VAR\r\n";
    return t.str();
  }

  void Write(const std::string& path) const { std::ofstream(path, std::ios::binary) << Text(); }

 private:
  unsigned next_;
  std::vector<Def> defs_;
};

// The status block as lines for a generated TPX (inserted before END_VAR).
inline std::string StatusBlockLines(unsigned base) {
  TpxBuilder b(base);
  b.AddStatusBlock();
  std::string text = b.Text();
  const auto start = text.find("VAR_GLOBAL\r\n") + 12;
  const auto end = text.find("END_VAR");
  return text.substr(start, end - start);
}

inline void InsertBeforeEndVar(const std::string& path, const std::string& lines) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  text.insert(text.rfind("END_VAR"), lines);
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A TPD file with the usual header and the given value lines.
inline std::string Tpd(unsigned controllerType, unsigned version, const std::string& firmware,
                       const std::vector<std::string>& lines) {
  std::string t = ";test\r\n;18. December 2026 , 10:00\r\n#Dvs 0002\r\n#Typ: Tarvo-LC\r\n#Ver: " +
                  std::to_string(version) +
                  "\r\n#ControllerType: " + std::to_string(controllerType) +
                  "\r\n#FirmVer: " + firmware + "\r\n\r\nP-Nr; DS; Value; Name; P-Key\r\n";
  for (const auto& l : lines) t += l + "\r\n";
  return t;
}

// Records every progress report; can stop at a given report.
class Progress : public CUpDown::CUpDownProgressCallback {
 public:
  void BeginProgress(int steps) override { begun.push_back(steps); }
  bool StepProgress(int position, const char* text) override {
    positions.push_back(position);
    texts.emplace_back(text);
    if (stopAt >= 0 && static_cast<int>(texts.size()) > stopAt) return false;
    if (!stopOnText.empty() && texts.back().rfind(stopOnText, 0) == 0 && --stopOnTextCount <= 0) {
      return false;
    }
    return true;
  }
  void EndProgress() override { ++ended; }

  bool Saw(const std::string& prefix) const {
    for (const auto& t : texts) {
      if (t.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
  std::vector<int> begun;
  std::vector<int> positions;
  std::vector<std::string> texts;
  int ended = 0;
  int stopAt = -1;
  std::string stopOnText;
  int stopOnTextCount = 1;
};

// A simulator with an optional drive, a channel on a virtual clock.
class DriveSim : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("updown_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    if (channel_) channel_->CloseChannel();
    channel_.reset();
    if (sim_) sim_->Stop();
    std::filesystem::remove_all(dir_);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Starts the simulator (with a drive configured from `config` unless tpx is empty) and
  // opens the channel.
  void Start(const tarvo::sim::DriveConfig& config, int linkTimeoutMs = 2000) {
    sim_ = std::make_unique<tarvo::sim::Simulator>();
    if (!config.tpx.empty()) {
      std::string error;
      drive_ = tarvo::sim::DriveDevice::Create(config, error);
      ASSERT_TRUE(drive_) << error;
      sim_->AddDevice(drive_);
    }
    ASSERT_TRUE(sim_->StartTcp(0)) << sim_->ErrorText();
    linkParameters_ = "-ip 127.0.0.1 -p " + std::to_string(sim_->Port()) + " -TO " +
                      std::to_string(linkTimeoutMs);
    Reconnect();
  }
  // Opens the channel again (after a failure closed the link).
  void Reconnect() {
    if (channel_) channel_->CloseChannel();
    channel_ = std::make_unique<CPcos>(&clock_);
    ASSERT_EQ(channel_->OpenChannel("SOCOMM.DLL", linkParameters_.c_str(), 0, 1), 0)
        << channel_->GetLastCommErrorMessage();
    ASSERT_TRUE(channel_->IsLoggedIn());
  }
  void StartWith(const TpxBuilder& tpx, tarvo::sim::DriveConfig config = {}) {
    tpx.Write(Path("drive.tpx"));
    config.tpx = Path("drive.tpx");
    Start(config);
  }

  CPcos& Channel() { return *channel_; }
  tarvo::sim::DriveDevice& Drive() { return *drive_; }
  tarvo::sim::Simulator& Sim() { return *sim_; }
  zeldra::ManualClock& Clock() { return clock_; }

  std::filesystem::path dir_;
  std::string linkParameters_;
  zeldra::ManualClock clock_;
  std::unique_ptr<tarvo::sim::Simulator> sim_;
  std::shared_ptr<tarvo::sim::DriveDevice> drive_;
  std::unique_ptr<CPcos> channel_;
};

}  // namespace updown_test

// White-box access to the private keyed operations.
class CUpDownTestAccess {
 public:
  static int Read(CUpDown& u, CPcos& c, zeldra::CDriveParaDef& d, unsigned key, int ds,
                  unsigned long* v) {
    return u._ReadParameterByKey(c, d, key, ds, v);
  }
  static int Write(CUpDown& u, CPcos& c, zeldra::CDriveParaDef& d, unsigned key, int ds,
                   unsigned long v) {
    return u._WriteParameterByKey(c, d, key, ds, v);
  }
};
