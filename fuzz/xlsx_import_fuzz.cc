// The workbook import on any bytes, three ways: as the workbook's zip archive; as the worksheet
// XML of a workbook that is otherwise whole (so that the cells, styles and formulas are reached
// past the archive); and as formula text for the translation. A refusal writes nothing before
// the worksheet; a conversion that succeeds writes a native sheet whose cells all read back
// in order up to the marker and the trailer sections.
#include <zip.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "sheet/cell_entry.h"
#include "sheet/header.h"
#include "xlsx_import/formula_text.h"
#include "xlsx_import/xlsx_import.h"

namespace {

using namespace conv;
using fuzz::Bytes;
using fuzz::require;

const char* const kRels =
    "<Relationships><Relationship Id=\"r\" Type=\"x/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
const char* const kBook = "<workbook><sheets><sheet name=\"S\" r:id=\"r1\"/></sheets></workbook>";
const char* const kBookRels =
    "<Relationships><Relationship Id=\"r1\" Type=\"x/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"r2\" Type=\"x/styles\" Target=\"styles.xml\"/>"
    "<Relationship Id=\"r3\" Type=\"x/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
const char* const kStyles =
    "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"dd/mm/yy\"/></numFmts><cellXfs>"
    "<xf numFmtId=\"0\"/><xf numFmtId=\"10\"><alignment horizontal=\"fill\"/></xf><xf numFmtId=\"164\"/>"
    "<xf numFmtId=\"7\"><protection locked=\"0\"/></xf></cellXfs></styleSheet>";
const char* const kStrings = "<sst><si><t>um</t></si><si><r><t>dois</t></r></si></sst>";

Bytes workbook_with(const std::uint8_t* sheet, std::size_t size) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(src);
  zip_t* z = zip_open_from_source(src, ZIP_TRUNCATE, &error);
  const auto add = [z](const char* name, const void* data, std::size_t n) {
    zip_file_add(z, name, zip_source_buffer(z, data, n, 0), ZIP_FL_OVERWRITE);
  };
  const std::string parts[] = {kRels, kBook, kBookRels, kStyles, kStrings};
  add("_rels/.rels", parts[0].data(), parts[0].size());
  add("xl/workbook.xml", parts[1].data(), parts[1].size());
  add("xl/_rels/workbook.xml.rels", parts[2].data(), parts[2].size());
  add("xl/styles.xml", parts[3].data(), parts[3].size());
  add("xl/sharedStrings.xml", parts[4].data(), parts[4].size());
  add("xl/worksheets/sheet1.xml", sheet, size);
  zip_close(z);
  Bytes out;
  if (zip_source_open(src) == 0) {
    zip_source_seek(src, 0, SEEK_END);
    out.resize(static_cast<std::size_t>(zip_source_tell(src)));
    zip_source_seek(src, 0, SEEK_SET);
    zip_source_read(src, out.data(), out.size());
    zip_source_close(src);
  }
  zip_source_free(src);
  zip_error_fini(&error);
  return out;
}

void convert(const Bytes& book) {
  sheet::MemorySource in(book);
  sheet::MemorySink out;
  auto cx = std::make_unique<xlsx_import::XlsxImport>(in, out);
  cx->limits.part_bytes = 8 << 20;
  cx->limits.total_bytes = 16 << 20;
  const sheet::Error e = xlsx_import::xlsx_to_native(*cx);
  if (!e.ok()) {
    require(e.fault == sheet::Fault::kBadHeader && cx->refusal != xlsx_import::Refusal::kNone && !cx->why.empty());
    return;
  }
  const Bytes& native = out.bytes();
  sheet::MemorySource back(native);
  sheet::NativeHeader h;
  require(h.EHDR_QV2(back) == 1, "header");
  sheet::NativeCells cells(back, false);
  sheet::Work w{};
  sheet::CellPosition at;
  sheet::Error error;
  std::uint64_t n = 0;
  while (cells.next(w, at, error)) {
    const std::size_t length = sheet::record_length(w);
    require(length >= 16 && length <= sheet::kMaxRecord, "record length", back.offset());
    if ((w[sheet::kKindByte] & sheet::kKindMask) != sheet::kText) {
      require(sheet::QUE_TAM(w.data() + sheet::kCodeArea) + sheet::kCodeArea <= length, "code past the record");
    }
    ++n;
  }
  require(error.ok(), "cells or trailer", back.offset());
  require(n == cx->counts.cells, "cells counted");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  convert(Bytes(data, data + size));
  convert(workbook_with(data, size));
  const xlsx_import::NativeFormula f =
      xlsx_import::translate_formula(std::string_view(reinterpret_cast<const char*>(data), size));
  require(f.ok ? !f.text.empty() : !f.why_not.empty());
  return 0;
}
