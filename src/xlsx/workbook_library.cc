#include "xlsx/workbook_library.h"

#include <dlfcn.h>

#include <ctime>
#include <mutex>

namespace conv::xlsx {

namespace {

struct Loaded {
  WorkbookLibrary entries{};
  std::string failure;  // empty when every entry point was found
};

template <typename Entry>
bool find(void* handle, const char* name, Entry& entry, std::string& failure) {
  void* address = dlsym(handle, name);
  if (address == nullptr) {
    if (failure.empty()) failure = std::string(XLSXWRITER_SONAME ": ") + name + " not found";
    return false;
  }
  entry = reinterpret_cast<Entry>(address);
  return true;
}

Loaded load() {
  Loaded l;
  // The library stays loaded until the process ends: its entry points are kept.
  void* handle = dlopen(XLSXWRITER_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* words = dlerror();
    l.failure = words != nullptr ? words : XLSXWRITER_SONAME ": cannot be loaded";
    return l;
  }
  WorkbookLibrary& e = l.entries;
  std::string& f = l.failure;
#define CONV_XLSX_FIND(name) find(handle, #name, e.name, f)
  CONV_XLSX_FIND(workbook_new_opt);
  CONV_XLSX_FIND(workbook_add_worksheet);
  CONV_XLSX_FIND(workbook_add_format);
  CONV_XLSX_FIND(workbook_close);
  CONV_XLSX_FIND(lxw_strerror);
  CONV_XLSX_FIND(format_set_num_format);
  CONV_XLSX_FIND(format_set_align);
  CONV_XLSX_FIND(format_set_unlocked);
  CONV_XLSX_FIND(worksheet_set_column);
  CONV_XLSX_FIND(worksheet_freeze_panes);
  CONV_XLSX_FIND(worksheet_protect);
  CONV_XLSX_FIND(worksheet_set_header);
  CONV_XLSX_FIND(worksheet_set_footer);
  CONV_XLSX_FIND(worksheet_write_string);
  CONV_XLSX_FIND(worksheet_write_number);
  CONV_XLSX_FIND(worksheet_write_boolean);
  CONV_XLSX_FIND(worksheet_write_formula_num);
  CONV_XLSX_FIND(worksheet_write_formula_str);
  CONV_XLSX_FIND(worksheet_write_comment);
  CONV_XLSX_FIND(worksheet_insert_chart);
  CONV_XLSX_FIND(workbook_add_chart);
  CONV_XLSX_FIND(chart_add_series);
  CONV_XLSX_FIND(chart_series_set_categories);
  CONV_XLSX_FIND(chart_series_set_values);
  CONV_XLSX_FIND(chart_series_set_name);
  CONV_XLSX_FIND(chart_title_set_name);
  CONV_XLSX_FIND(chart_title_off);
  CONV_XLSX_FIND(chart_axis_set_name);
  CONV_XLSX_FIND(chart_legend_set_position);
  CONV_XLSX_FIND(chart_legend_delete_series);
#undef CONV_XLSX_FIND
  return l;
}

}  // namespace

const WorkbookLibrary* workbook_library(std::string& why) {
  static const Loaded loaded = load();  // initialised once, under the compiler's own lock
  if (!loaded.failure.empty()) {
    why = loaded.failure;
    return nullptr;
  }
  return &loaded.entries;
}

}  // namespace conv::xlsx

// This replaces the C library's gmtime for the whole program, not only for the workbooks: every
// caller in the process, this program's own code and every library it loads, gets this one.
// Why: the workbook library reads the clock through gmtime when a workbook is closed, and the C
// library's gmtime keeps its result in one buffer for the whole process, so two workbooks closed
// at once on two threads (convert -j) would each write their creation time into it. This one
// gives each thread a buffer of its own, and is otherwise the C library's (gmtime_r): callers
// that use the result before their next call on the same thread, as the standard asks, see no
// difference. The library is loaded at run time, so the executables that link this export also
// put gmtime in their dynamic symbol table (src/xlsx/CMakeLists.txt), where the loader finds it
// before the C library's; tests/xlsx/xlsx_export_test.cc checks that it does.
extern "C" std::tm* gmtime(const std::time_t* time) noexcept {
  thread_local std::tm broken_down;
  return gmtime_r(time, &broken_down);
}
