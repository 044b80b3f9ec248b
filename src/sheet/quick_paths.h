// The quick paths of the converters each sit in their own file beside the general path they
// must equal, and are taken through one call that asks kQuickPaths first. A build with
// SLVCONV_REFERENCE_PATHS takes the general paths everywhere, so that the whole test suite runs
// on them alone; one with SLVCONV_NO_SSE2 builds the portable twins of the SSE2 code.
#pragma once

#if defined(SLVCONV_NO_SSE2) && defined(__SSE2__)
#error "SLVCONV_NO_SSE2 is set but __SSE2__ is defined: the SSE2 code would be built"
#endif

namespace conv::sheet {

#if defined(SLVCONV_REFERENCE_PATHS)
inline constexpr bool kQuickPaths = false;
#else
inline constexpr bool kQuickPaths = true;
#endif

}  // namespace conv::sheet
