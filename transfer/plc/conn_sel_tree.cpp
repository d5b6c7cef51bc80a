/*
 * Turns a flat list of communication paths into a tree of groups and leaves for a selection
 * window. Fill rebuilds the whole tree, so node pointers handed out by At end with the next Fill.
 * Choose then tells a leaf from a group by its data.
 */
#include "transfer/plc/conn_sel_tree.h"

#include "transfer/common/comm_path.h"
#include "transfer/common/text.h"

namespace transfer {

void CConnSelTree::Fill(const std::vector<std::string>& paths, const std::string& current) {
  root_ = ConnSelNode{};
  preselected_.clear();
  const std::string wanted = Trim(current);
  bool found = false;
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string& entry = paths[i];
    const std::string leaf = Trim(CutToThreeFields(entry));
    std::string group;
    size_t colon = std::string::npos;
    // Finds the third colon; what follows it is the group path. a:b:c:Hall\Line gives the group
    // Hall with the group Line in it, and an entry with fewer colons hangs directly under the
    // root.
    for (int n = 0, pos = 0; n < 3; ++n) {
      colon = entry.find(':', static_cast<size_t>(pos));
      if (colon == std::string::npos) break;
      pos = static_cast<int>(colon) + 1;
    }
    if (colon != std::string::npos) group = entry.substr(colon + 1);
    ConnSelNode* node = &root_;
    std::vector<size_t> where;
    size_t start = 0;
    while (start <= group.size()) {
      size_t end = group.find('\\', start);
      if (end == std::string::npos) end = group.size();
      const std::string name = Trim(std::string_view(group).substr(start, end - start));
      start = end + 1;
      if (name.empty()) continue;
      size_t k = 0;
      // A leaf with the same text is passed over, since entries must not hang under a leaf.
      while (k < node->children.size() &&
             !(node->children[k].data == 0 && node->children[k].text == name)) {
        ++k;
      }
      if (k == node->children.size()) node->children.push_back(ConnSelNode{name, 0, {}});
      where.push_back(k);
      node = &node->children[k];
    }
    where.push_back(node->children.size());
    node->children.push_back(ConnSelNode{leaf, static_cast<int>(i) + 1, {}});
    if (!found && leaf == wanted) {
      found = true;
      // Nodes are only appended while the tree is built, so these indices stay right as later
      // entries come in.
      preselected_ = where;
    }
  }
}

const ConnSelNode* CConnSelTree::At(const std::vector<size_t>& path) const {
  const ConnSelNode* node = &root_;
  for (size_t k : path) {
    if (k >= node->children.size()) return nullptr;
    node = &node->children[k];
  }
  return node;
}

std::optional<std::string> CConnSelTree::Choose(const ConnSelNode& node) {
  if (node.data == 0) return std::nullopt;
  return node.text;
}

}  // namespace transfer
