// slvconv convert: the arguments turned into a list of jobs, checked whole before anything is
// written, then run by the batch engine.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace conv::cli {

// `args` are the arguments after "convert". Exit status: 0 when every source was converted, 1
// when any was refused or failed, 2 for a usage error (one line on `err`, nothing written).
// An interrupted run ends the program by its signal after the summary.
// --list-formats goes to `out`.
int convert(std::span<const std::string_view> args, std::FILE* out, std::FILE* err);

// Each format by its name and extension, with the formats it converts to; status 1 when `out`
// cannot be written.
int list_formats(std::FILE* out, std::FILE* err);

// The lines of --help about convert: its synopsis, then what it does and its options.
extern const std::string_view kConvertSynopsis;
std::string convert_usage();

}  // namespace conv::cli
