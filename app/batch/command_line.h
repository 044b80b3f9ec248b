// The command line of slvconv: what runs when the program is given arguments. Without any,
// the program is the menu and never comes here.
#pragma once

#include <cstdio>
#include <span>
#include <string_view>

namespace conv::cli {

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // a source could not be read, or held problems
constexpr int kExitUsage = 2;   // the arguments make no sense; one line on `err`

// `args` are the arguments after the program's name. Results go to `out`, problems and
// usage errors to `err`, one line each.
int run(std::span<const std::string_view> args, std::FILE* out, std::FILE* err);

// For main: argv as it comes.
int main(int argc, char** argv);

}  // namespace conv::cli
