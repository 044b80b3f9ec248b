// The quick reader of DIF data items: an item that lies whole in the source's buffer, read
// where it lies. LER_DDIF takes it first and reads every other item the general way, which
// gives the same item (tests/dif/dif_import_paths_test.cc).
#pragma once

#include "dif/dif_import.h"

namespace conv::dif {

// LER_DDIF for an item that lies whole in the source's buffer, with nothing waiting to be read
// again: read where it lies, with the same result, and passed over. false, with nothing passed
// over, when the item ends past the buffer, and for a string whose line opens with a quote and
// closes with none of its own (it may go on over the next lines): the general reader sees to
// those.
bool quick_item(DifImport& cx);

}  // namespace conv::dif
