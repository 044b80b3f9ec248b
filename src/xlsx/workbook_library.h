// The workbook library, loaded the first time a workbook is written rather than when the
// program starts: mapping it and the libraries it stands on (zip, crypto) takes about a
// millisecond, which every run of every other conversion would pay for nothing.
//
// Linking this library replaces the C library's gmtime for the whole program with one that
// keeps a result per thread, because the workbook library calls gmtime when it closes a
// workbook and workbooks are closed on several threads at once (workbook_library.cc).
//
//   std::string why;
//   const WorkbookLibrary* lib = workbook_library(why);
//   if (lib == nullptr) { /* `why` says what the loader said */ }
//   lxw_workbook* wb = lib->workbook_new_opt(path, &options);
#pragma once

#include <xlsxwriter.h>

#include <string>

namespace conv::xlsx {

struct WorkbookLibrary {  // the library's entry points this export calls
  decltype(&::workbook_new_opt) workbook_new_opt;
  decltype(&::workbook_add_worksheet) workbook_add_worksheet;
  decltype(&::workbook_add_format) workbook_add_format;
  decltype(&::workbook_close) workbook_close;
  decltype(&::lxw_strerror) lxw_strerror;
  decltype(&::format_set_num_format) format_set_num_format;
  decltype(&::format_set_align) format_set_align;
  decltype(&::format_set_unlocked) format_set_unlocked;
  decltype(&::worksheet_set_column) worksheet_set_column;
  decltype(&::worksheet_freeze_panes) worksheet_freeze_panes;
  decltype(&::worksheet_protect) worksheet_protect;
  decltype(&::worksheet_set_header) worksheet_set_header;
  decltype(&::worksheet_set_footer) worksheet_set_footer;
  decltype(&::worksheet_write_string) worksheet_write_string;
  decltype(&::worksheet_write_number) worksheet_write_number;
  decltype(&::worksheet_write_boolean) worksheet_write_boolean;
  decltype(&::worksheet_write_formula_num) worksheet_write_formula_num;
  decltype(&::worksheet_write_formula_str) worksheet_write_formula_str;
  decltype(&::worksheet_write_comment) worksheet_write_comment;
  decltype(&::worksheet_insert_chart) worksheet_insert_chart;
  decltype(&::workbook_add_chart) workbook_add_chart;
  decltype(&::chart_add_series) chart_add_series;
  decltype(&::chart_series_set_categories) chart_series_set_categories;
  decltype(&::chart_series_set_values) chart_series_set_values;
  decltype(&::chart_series_set_name) chart_series_set_name;
  decltype(&::chart_title_set_name) chart_title_set_name;
  decltype(&::chart_title_off) chart_title_off;
  decltype(&::chart_axis_set_name) chart_axis_set_name;
  decltype(&::chart_legend_set_position) chart_legend_set_position;
  decltype(&::chart_legend_delete_series) chart_legend_delete_series;
};

// The entry points, loaded once for the whole process (any thread may ask first); nullptr when
// the library or one of its entry points cannot be found, and then `why` holds the loader's words.
const WorkbookLibrary* workbook_library(std::string& why);

}  // namespace conv::xlsx
