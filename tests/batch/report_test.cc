#include "batch/report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/fixtures.h"

namespace conv::batch {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Names and messages that a report must carry whole: commas, quotes, a line break, accents, a
// name that is not UTF-8.
std::vector<Record> tricky_records() {
  std::vector<Record> r(4);
  r[0] = {"arq/2019/ORÇAM.SLV", "novo/2019/ORÇAM.xlsx", "slv", Status::kConverted, "", {}};
  r[0].figures = {120, 14, 2, 1, 3, 4, 5, 25728, 9001};
  r[1] = {"arq/a,b \"c\".csv", "novo/a,b \"c\".slv", "csv", Status::kRefused, "Não é, \"de fato\", CSV", {}};
  r[2] = {"arq/linha\nnova.dif", "", "", Status::kCollision, "o mesmo destino que arq/x.dif", {}};
  r[3] = {"arq/or\xE7" "amento.wks", "novo/or\xE7" "amento.slv", "wks", Status::kNotStarted, "", {}};
  return r;
}

std::string python_reading(const std::string& script, const std::string& path) {
  const std::string command = std::string(SLVCONV_PYTHON) + " -c '" + script + "' '" + path + "'";
  std::FILE* p = ::popen(command.c_str(), "r");
  std::string out;
  char block[4096];
  std::size_t n;
  while (p != nullptr && (n = std::fread(block, 1, sizeof block, p)) > 0) out.append(block, n);
  if (p != nullptr) {
    EXPECT_EQ(::pclose(p), 0) << out;
  }
  return out;
}

bool have_python() { return std::string(SLVCONV_PYTHON).size() > 0 && ::access(SLVCONV_PYTHON, X_OK) == 0; }

void expect_no_temporary_file(const std::string& folder) {
  for (const auto& e : fs::directory_iterator(folder)) {
    EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
  }
}

TEST(Report, CsvReadBackByPython) {
  if (!have_python()) GTEST_SKIP() << "python3 is not installed";
  test::TempDir dir;
  const std::string path = dir.path() + "/relatorio.CSV";
  ASSERT_EQ(report_format_of(path), ReportFormat::kCsv);
  const std::vector<Record> records = tricky_records();
  ASSERT_TRUE(write_report(path, ReportFormat::kCsv, records).ok());
  expect_no_temporary_file(dir.path());
  const json rows = json::parse(python_reading(
      "import csv, json, sys; print(json.dumps(list(csv.reader(open(sys.argv[1], newline=\"\", encoding=\"utf-8\")))))",
      path));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], json({"source", "destination", "format", "status", "message", "cells", "formulas",
                           "formulas_as_values", "dates_as_text", "characters_replaced", "rows_cut", "values_cut",
                           "bytes_read", "bytes_written", "source_bytes"}));
  EXPECT_EQ(rows[1], json({"arq/2019/ORÇAM.SLV", "novo/2019/ORÇAM.xlsx", "slv", "converted", "", "120", "14", "2",
                           "1", "3", "4", "5", "25728", "9001", ""}));
  EXPECT_EQ(rows[2][0], "arq/a,b \"c\".csv");
  EXPECT_EQ(rows[2][3], "refused");
  EXPECT_EQ(rows[2][4], "Não é, \"de fato\", CSV");
  EXPECT_EQ(rows[3][0], "arq/linha\nnova.dif");
  EXPECT_EQ(rows[3][3], "collision");
  EXPECT_EQ(rows[4][0], "arq/or\xEF\xBF\xBD" "amento.wks");
  EXPECT_EQ(rows[4][3], "not-started");
  EXPECT_EQ(rows[4][14], "arq/or%E7amento.wks");
}

TEST(Report, JsonLinesReadBackByPythonAndNlohmann) {
  test::TempDir dir;
  const std::string path = dir.path() + "/relatorio.jsonl";
  ASSERT_EQ(report_format_of(path), ReportFormat::kJsonLines);
  const std::vector<Record> records = tricky_records();
  ASSERT_TRUE(write_report(path, ReportFormat::kJsonLines, records).ok());
  std::ifstream in(path, std::ios::binary);
  std::vector<json> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0]["source"], "arq/2019/ORÇAM.SLV");
  EXPECT_EQ(lines[0]["cells"], 120);
  EXPECT_EQ(lines[0]["formulas"], 14);
  EXPECT_EQ(lines[0]["bytes_written"], 9001);
  EXPECT_FALSE(lines[0].contains("source_bytes"));
  EXPECT_EQ(lines[1]["message"], "Não é, \"de fato\", CSV");
  EXPECT_EQ(lines[2]["source"], "arq/linha\nnova.dif");
  EXPECT_EQ(lines[2]["status"], "collision");
  EXPECT_EQ(lines[3]["source_bytes"], "arq/or%E7amento.wks");
  EXPECT_EQ(lines[3]["status"], "not-started");
  if (!have_python()) GTEST_SKIP() << "python3 is not installed";
  const json read = json::parse(python_reading(
      "import json, sys; print(json.dumps([json.loads(l) for l in open(sys.argv[1], encoding=\"utf-8\")]))", path));
  ASSERT_EQ(read.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(read[i], lines[i]);
}

TEST(Report, ReplacesAnOldReportOnlyWhenWhole) {
  test::TempDir dir;
  const std::string path = dir.path() + "/r.csv";
  test::write_file(path, test::bytes_of("antigo\n"));
  ASSERT_TRUE(write_report(path, ReportFormat::kCsv, tricky_records()).ok());
  EXPECT_EQ(test::read_file(path).size() > 7, true);
  expect_no_temporary_file(dir.path());
  // A folder that is not there: nothing written, nothing left.
  const files::FileStatus failed = write_report(dir.path() + "/falta/r.csv", ReportFormat::kCsv, tricky_records());
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.error, ENOENT);
  // An empty run has the header alone.
  ASSERT_TRUE(write_report(path, ReportFormat::kCsv, {}).ok());
  EXPECT_EQ(test::read_file(path), test::bytes_of(csv_header()));
}

TEST(ReportFormatOf, ByExtension) {
  EXPECT_EQ(report_format_of("a.csv"), ReportFormat::kCsv);
  EXPECT_EQ(report_format_of("a.JSONL"), ReportFormat::kJsonLines);
  EXPECT_EQ(report_format_of("a.json"), std::nullopt);
  EXPECT_EQ(report_format_of("csv"), std::nullopt);
}

TEST(AsUtf8, StrayBytesReplaced) {
  struct Case {
    std::string_view in, out;
    bool valid;
  };
  const Case cases[] = {
      {"ORÇAM", "ORÇAM", true},
      {"\xE7", "\xEF\xBF\xBD", false},            // a Latin-1 letter alone
      {"\xC3", "\xEF\xBF\xBD", false},            // cut short
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", false},  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},  // a surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.in)));
    bool valid = false;
    EXPECT_EQ(as_utf8(c.in, &valid), c.out);
    EXPECT_EQ(valid, c.valid);
  }
}

}  // namespace
}  // namespace conv::batch
