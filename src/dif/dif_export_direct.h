// The direct way of the DIF export: records turned into items where they lie in the source's
// buffer. TQV2_DIF takes it when `direct` is set; it gives the bytes of the long way through
// WORK (tests/sheet/export_work_test.cc).
#pragma once

#include "dif/dif_export.h"

namespace conv::dif {

// TQV2_DIF's items, from the first entry up to the end-of-cells marker, without the EOD that
// follows them: the same bytes and the same error as the long way (with `utf8`, as the long
// way through an EncodingSink in UTF-8).
[[nodiscard]] sheet::Error direct_items(DifExport& cx);

}  // namespace conv::dif
