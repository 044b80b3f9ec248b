#include "xlsx_import/zip_parts.h"

#include <dlfcn.h>
#include <expat.h>
#include <zip.h>

#include <array>
#include <type_traits>
#include <vector>

namespace conv::xlsx_import {

namespace {

// libzip is loaded the first time a workbook is opened, not when the program starts: linked
// in, it and the libraries it needs (a cryptography library among them) cost every start of
// the program about a millisecond, the conversions that never read a workbook included.
struct ZipLibrary {
  decltype(&::zip_error_init) error_init = nullptr;
  decltype(&::zip_error_fini) error_fini = nullptr;
  decltype(&::zip_source_buffer_create) source_buffer_create = nullptr;
  decltype(&::zip_source_free) source_free = nullptr;
  decltype(&::zip_open_from_source) open_from_source = nullptr;
  decltype(&::zip_discard) discard = nullptr;
  decltype(&::zip_name_locate) name_locate = nullptr;
  decltype(&::zip_stat_init) stat_init = nullptr;
  decltype(&::zip_stat_index) stat_index = nullptr;
  decltype(&::zip_fopen_index) fopen_index = nullptr;
  decltype(&::zip_fread) fread = nullptr;
  decltype(&::zip_fclose) fclose = nullptr;
};

// nullptr when the library or one of its functions cannot be had. Loaded once; it stays
// loaded for the rest of the program.
const ZipLibrary* zip_library() {
  static const ZipLibrary* const loaded = []() -> const ZipLibrary* {
    void* handle = ::dlopen(SLVCONV_LIBZIP, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    static ZipLibrary z;
    bool all = true;
    const auto take = [&](auto& function, const char* name) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(handle, name));
      all = all && function != nullptr;
    };
    take(z.error_init, "zip_error_init");
    take(z.error_fini, "zip_error_fini");
    take(z.source_buffer_create, "zip_source_buffer_create");
    take(z.source_free, "zip_source_free");
    take(z.open_from_source, "zip_open_from_source");
    take(z.discard, "zip_discard");
    take(z.name_locate, "zip_name_locate");
    take(z.stat_init, "zip_stat_init");
    take(z.stat_index, "zip_stat_index");
    take(z.fopen_index, "zip_fopen_index");
    take(z.fread, "zip_fread");
    take(z.fclose, "zip_fclose");
    return all ? &z : nullptr;
  }();
  return loaded;
}

constexpr std::size_t kBlock = 64 * 1024;

std::string_view local(const char* name) {
  std::string_view n(name);
  const std::size_t colon = n.rfind(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

struct Parse {
  XML_Parser parser = nullptr;
  XmlHandler* handler = nullptr;
  bool doctype = false;
};

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* p = static_cast<Parse*>(data);
  p->handler->start(local(name), attributes);
  if (p->handler->stopped()) XML_StopParser(p->parser, XML_FALSE);
}
void XMLCALL on_end(void* data, const XML_Char* name) {
  auto* p = static_cast<Parse*>(data);
  p->handler->end(local(name));
  if (p->handler->stopped()) XML_StopParser(p->parser, XML_FALSE);
}
void XMLCALL on_text(void* data, const XML_Char* s, int length) {
  auto* p = static_cast<Parse*>(data);
  p->handler->text(std::string_view(s, static_cast<std::size_t>(length)));
  if (p->handler->stopped()) XML_StopParser(p->parser, XML_FALSE);
}
// Entities are declared only inside a document type declaration: no declaration, no entity.
void XMLCALL on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  auto* p = static_cast<Parse*>(data);
  p->doctype = true;
  XML_StopParser(p->parser, XML_FALSE);
}

struct ParserDeleter {
  void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};
struct FileCloser {
  void operator()(zip_file_t* f) const { zip_library()->fclose(f); }
};

}  // namespace

const char* attribute(const char** attributes, std::string_view name) {
  for (const char** a = attributes; a != nullptr && *a != nullptr; a += 2) {
    if (local(a[0]) == name) return a[1];
  }
  return nullptr;
}

bool Archive::reader_available() { return zip_library() != nullptr; }

bool Archive::open(std::span<const std::uint8_t> bytes) {
  const ZipLibrary* z = zip_library();
  if (z == nullptr) return false;
  zip_error_t error;
  z->error_init(&error);
  zip_source_t* source = z->source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    z->error_fini(&error);
    return false;
  }
  zip_ = z->open_from_source(source, ZIP_RDONLY, &error);
  z->error_fini(&error);
  if (zip_ == nullptr) {
    z->source_free(source);
    return false;
  }
  return true;
}

Archive::~Archive() {
  if (zip_ != nullptr) zip_library()->discard(zip_);
}

bool Archive::has(const std::string& name) const {
  return zip_ != nullptr && zip_library()->name_locate(zip_, name.c_str(), ZIP_FL_NOCASE) >= 0;
}

PartFault Archive::parse(const std::string& name, XmlHandler& handler) {
  if (zip_ == nullptr) return PartFault::kMissing;
  const ZipLibrary* z = zip_library();  // there, since the archive is open
  const zip_int64_t index = z->name_locate(zip_, name.c_str(), ZIP_FL_NOCASE);
  if (index < 0) return PartFault::kMissing;
  zip_stat_t st;
  z->stat_init(&st);
  if (z->stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &st) != 0) return PartFault::kDamaged;
  const std::uint64_t packed = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
  // The sizes the archive declares are not trusted: the bounds count what comes out.
  std::unique_ptr<zip_file_t, FileCloser> file(z->fopen_index(zip_, static_cast<zip_uint64_t>(index), 0));
  if (!file) return PartFault::kDamaged;
  std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate(nullptr));
  if (!parser) return PartFault::kTooLarge;
  Parse p{parser.get(), &handler, false};
  XML_SetUserData(parser.get(), &p);
  XML_SetElementHandler(parser.get(), on_start, on_end);
  XML_SetCharacterDataHandler(parser.get(), on_text);
  XML_SetStartDoctypeDeclHandler(parser.get(), on_doctype);
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  std::uint64_t part = 0;
  for (;;) {
    void* buffer = XML_GetBuffer(parser.get(), kBlock);
    if (buffer == nullptr) return PartFault::kTooLarge;
    const zip_int64_t n = z->fread(file.get(), buffer, kBlock);
    if (n < 0) return PartFault::kDamaged;
    part += static_cast<std::uint64_t>(n);
    total_ += static_cast<std::uint64_t>(n);
    if (part > limits.part_bytes || total_ > limits.total_bytes ||
        (part > limits.ratio_after && part / limits.ratio > packed)) {
      return PartFault::kTooLarge;
    }
    if (XML_ParseBuffer(parser.get(), static_cast<int>(n), n == 0) == XML_STATUS_ERROR) {
      if (p.doctype) return PartFault::kDoctype;
      if (handler.stopped()) return PartFault::kStopped;
      return PartFault::kMalformed;
    }
    if (n == 0) return PartFault::kNone;
  }
}

std::string resolve_part(std::string_view from, std::string_view target) {
  std::vector<std::string> parts;
  if (!target.empty() && target[0] == '/') {
    target.remove_prefix(1);
  } else {
    const std::size_t slash = from.rfind('/');
    std::string_view folder = slash == std::string_view::npos ? std::string_view() : from.substr(0, slash);
    while (!folder.empty()) {
      const std::size_t s = folder.find('/');
      parts.emplace_back(folder.substr(0, s));
      folder = s == std::string_view::npos ? std::string_view() : folder.substr(s + 1);
    }
  }
  while (!target.empty()) {
    const std::size_t s = target.find('/');
    const std::string_view piece = target.substr(0, s);
    if (piece == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!piece.empty() && piece != ".") {
      parts.emplace_back(piece);
    }
    target = s == std::string_view::npos ? std::string_view() : target.substr(s + 1);
  }
  std::string out;
  for (const std::string& piece : parts) {
    if (!out.empty()) out.push_back('/');
    out += piece;
  }
  return out;
}

}  // namespace conv::xlsx_import
