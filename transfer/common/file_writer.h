#pragma once

// The one file writer of the program: every file transfer writes goes through a temporary
// file in the target's folder, is flushed and renamed over the target (see
// zeldra/replace_file.h, which the library's own writers use too).

#include "zeldra/replace_file.h"

namespace transfer {

using zeldra::CReplacingFile;
using zeldra::FolderWritable;
using zeldra::WriteFileReplacing;

}  // namespace transfer
