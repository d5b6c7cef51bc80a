#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "sim/simulator.h"
#include "sim/tests/frame_client.h"

namespace simtest {

using tarvo::sim::Scenario;
using tarvo::sim::Simulator;

// A simulator on an ephemeral loopback port with a logged-in frame client.
class SimTest : public ::testing::Test {
 protected:
  void StartWith(const Scenario& scenario) {
    sim = std::make_unique<Simulator>(scenario);
    ASSERT_TRUE(sim->StartTcp(0)) << sim->ErrorText();
    ASSERT_TRUE(client.Connect(sim->Port()));
    const auto r = client.Call(13);
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->status, 0);
  }
  void SetUp() override {}
  void TearDown() override {
    client.Close();
    if (sim) sim->Stop();
  }

  // Registers a read list the way the channel cuts it: 17 elements in the first part
  // (service 32), then parts of up to 18 (service 35). Returns the number of frames sent.
  int RegisterList(const std::vector<std::vector<uint8_t>>& elements) {
    std::vector<uint8_t> first;
    Add16(first, 0x0111);
    Add16(first, static_cast<uint32_t>(elements.size() * 14));
    Add16(first, static_cast<uint32_t>(elements.size()));
    std::size_t i = 0;
    for (; i < elements.size() && i < 17; ++i)
      first.insert(first.end(), elements[i].begin(), elements[i].end());
    int frames = 1;
    auto r = client.Call(32, first);
    EXPECT_TRUE(r && r->status == 0) << "first part";
    while (i < elements.size()) {
      std::vector<uint8_t> part;
      for (std::size_t k = 0; k < 18 && i < elements.size(); ++k, ++i) {
        part.insert(part.end(), elements[i].begin(), elements[i].end());
      }
      r = client.Call(35, part);
      EXPECT_TRUE(r && r->status == 0) << "further part";
      ++frames;
    }
    return frames;
  }

  // Fetches the registered values: the first answer's head and every segment's values.
  struct Fetched {
    uint32_t total = 0;
    std::vector<uint8_t> values;
    std::vector<std::size_t> segment_sizes;
    uint8_t first_status = 0;
    uint8_t first_info = 0;
  };
  Fetched FetchValues() {
    Fetched f;
    std::vector<uint8_t> req;
    Add16(req, 0x0112);
    auto r = client.Call(37, req);
    if (!r || r->data.size() < 4) {
      ADD_FAILURE() << "no fetch answer";
      return f;
    }
    f.first_status = r->status;
    f.first_info = r->info;
    f.total = Get16(r->data, 0);
    f.values.assign(r->data.begin() + 4, r->data.end());
    f.segment_sizes.push_back(r->data.size() - 4);
    while (r->status & 0x08) {
      r = client.Call(36);
      if (!r) {
        ADD_FAILURE() << "no segment answer";
        return f;
      }
      f.values.insert(f.values.end(), r->data.begin(), r->data.end());
      f.segment_sizes.push_back(r->data.size());
    }
    return f;
  }

  // Writes one value with the write-values request.
  std::optional<Reply> WriteValue(uint32_t address, uint8_t area, char letter,
                                  const std::vector<uint8_t>& value, uint8_t bit_plus_one = 0) {
    std::vector<uint8_t> body =
        WriteElement(address, area, static_cast<uint16_t>(value.size()), letter, bit_plus_one);
    body.insert(body.end(), value.begin(), value.end());
    std::vector<uint8_t> req;
    Add16(req, 0x0291);
    Add16(req, static_cast<uint32_t>(body.size()));
    Add16(req, 1);
    req.insert(req.end(), body.begin(), body.end());
    return client.Call(32, req);
  }

  // A whole download dialogue (80, 81..., 82, 83); returns the activate answer's status, or
  // -1 when a step got no answer, or the begin answer's status with 0x100 added when refused.
  int Download(uint8_t kind, const std::string& name, const std::vector<uint8_t>& bytes) {
    auto r = client.Call(80, Descriptor(kind, static_cast<uint32_t>(bytes.size()), name));
    if (!r) return -1;
    if (r->status != 0) return 0x100 | r->status;
    for (std::size_t at = 0; at < bytes.size(); at += 256) {
      const std::size_t n = std::min<std::size_t>(256, bytes.size() - at);
      r = client.Call(81,
                      std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                           bytes.begin() + static_cast<std::ptrdiff_t>(at + n)));
      if (!r) return -1;
    }
    if (!client.Call(82)) return -1;
    r = client.Call(83, {1});
    return r ? r->status : -1;
  }

  // A whole upload dialogue; nullopt when the begin request was refused or an answer missed.
  std::optional<std::vector<uint8_t>> Upload(uint8_t kind, const std::string& name,
                                             uint32_t capacity = 1u << 24) {
    auto r = client.Call(85, Descriptor(kind, capacity, name));
    if (!r || r->status != 0) return std::nullopt;
    std::vector<uint8_t> out;
    do {
      r = client.Call(86);
      if (!r) return std::nullopt;
      out.insert(out.end(), r->data.begin(), r->data.end());
    } while (r->status & 0x08);
    r = client.Call(87);
    if (!r || r->status != 0) return std::nullopt;
    return out;
  }

  std::unique_ptr<Simulator> sim;
  FrameClient client;
};

inline std::vector<uint8_t> Pattern(std::size_t n, unsigned seed = 1) {
  std::vector<uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 131 + seed * 17) ^ (i >> 8));
  return v;
}

}  // namespace simtest
