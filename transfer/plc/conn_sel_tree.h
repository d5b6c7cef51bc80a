#pragma once
// The tree of the connection selection window CDialog12ConSel ("Devices to connect to.."):
// the communication paths grouped by their group path ("\" separates the groups).
#include <optional>
#include <string>
#include <vector>

namespace transfer {

struct ConnSelNode {
  std::string text;
  int data = 0;  // list index + 1 for a leaf, 0 for a group node
  std::vector<ConnSelNode> children;
};

class CConnSelTree {
 public:
  static constexpr const char* kTitle = "Devices to connect to..";
  static constexpr const char* kInvalid = "invalid selection";

  // Builds the tree of `paths` in list order and preselects the first entry whose first three
  // fields equal `current` (letter case counts).
  void Fill(const std::vector<std::string>& paths, const std::string& current);
  const ConnSelNode& Root() const { return root_; }
  // The child indices from the root to the preselected leaf; empty when none.
  const std::vector<size_t>& Preselected() const { return preselected_; }
  // The node at a path of child indices; null when there is none.
  const ConnSelNode* At(const std::vector<size_t>& path) const;
  // OK on a node: the leaf's text, or nothing for a group node ("invalid selection").
  static std::optional<std::string> Choose(const ConnSelNode& node);

 private:
  ConnSelNode root_;
  std::vector<size_t> preselected_;
};

}  // namespace transfer
