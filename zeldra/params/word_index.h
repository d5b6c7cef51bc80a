#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zeldra::params_detail {

// The lookup maps of the definition table: 32-bit lookup words to running indices, in one
// flat array with linear probing. Lookups are constant time; setting a word again replaces its
// index (the entry stored later is the one found).
class WordIndex {
 public:
  // Empties the map and makes room for `expected` words.
  void Clear(std::size_t expected) {
    std::size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    slots_.assign(capacity, Slot{0, kEmpty});
    used_ = 0;
    UpdateShift();
  }

  void Set(std::uint32_t word, std::uint32_t index) {
    if (slots_.empty() || (used_ + 1) * 2 > slots_.size()) Grow();
    Slot& s = Probe(word);
    if (s.index == kEmpty) ++used_;
    s = Slot{word, index};
  }

  // Asks the processor to fetch the slot where `word` is looked for first, ahead of a Set.
  void Prefetch(std::uint32_t word) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[Hash(word)], 1);
  }

  bool Find(std::uint32_t word, std::uint32_t& index) const {
    if (slots_.empty()) return false;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = Hash(word);; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.index == kEmpty) return false;
      if (s.word == word) {
        index = s.index;
        return true;
      }
    }
  }

 private:
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  struct Slot {
    std::uint32_t word;
    std::uint32_t index;
  };

  std::size_t Hash(std::uint32_t word) const {
    return static_cast<std::size_t>((word * 2654435769u) >> shift_);
  }
  void UpdateShift() {
    unsigned bits = 0;
    while ((std::size_t{1} << bits) < slots_.size()) ++bits;
    shift_ = 32 - bits;
  }
  Slot& Probe(std::uint32_t word) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = Hash(word);; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.index == kEmpty || s.word == word) return s;
    }
  }
  void Grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{0, kEmpty});
    UpdateShift();
    for (const Slot& s : old) {
      if (s.index != kEmpty) Probe(s.word) = s;
    }
  }

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
  unsigned shift_ = 28;
};

}  // namespace zeldra::params_detail
