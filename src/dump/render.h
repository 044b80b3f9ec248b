// A native sheet as people read it, and as JSON for scripts: the cells by name with kind, marks,
// format, alignment, value and formula; the settings that matter; the graphs; the problems
// with their offsets. Texts are UTF-8; the sheet's own texts are ISO 8859-1 and converted.
#pragma once

#include <string>
#include <string_view>

#include "dump/sheet_dump.h"

namespace conv::dump {

// Lines ended by LF.
std::string render_text(const Sheet& s, std::string_view file_name);

// One JSON document: file, header, cells (one object per cell), settings, graphs, problems.
std::string render_json(const Sheet& s, std::string_view file_name);

// Stable names of the problems (the JSON's "problem"), and their text for people.
const char* problem_name(ProblemKind kind);
const char* problem_text(ProblemKind kind);

}  // namespace conv::dump
