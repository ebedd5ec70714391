/*
 * Linux versions of the plain search's system calls. stat gives a file's stamp and a folder's
 * identity. An open without waiting plus fstat decides whether a file may be read. A fresh libxml2
 * parser context turns the bytes into a PlainXmlNode tree. During a parse, NoteError writes into
 * the global first_error, which ParsePlainXmlTree points at its own local only while the parse
 * runs; this is why parsing must stay on one thread. A failed parse yields the reason, "Line:" and
 * the source line.
 */
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "plain_invoice_search.h"
#include "plain_system.h"

namespace quorbin::testing {
namespace {

// Whole seconds scaled to nanoseconds plus the nanosecond part; {tv_sec 2, tv_nsec 500} gives
// 2'000'000'500.
std::int64_t Nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Only the first error at level XML_ERR_ERROR or above is kept, so the message names where the
// parse first broke.
struct FirstError {
  bool seen = false;
  std::string reason;
  int line = 0;
};

// The first error of the document being parsed (this test parses on one thread).
FirstError* first_error = nullptr;

// Returns at once outside a parse (first_error null), for warnings, and after the first error.
// Trailing CR and LF are cut so that the "\r\nLine:" added later is the only break after the
// reason.
void NoteError(void*, xmlErrorPtr error) {
  if (!first_error || !error || error->level < XML_ERR_ERROR || first_error->seen) return;
  first_error->seen = true;
  first_error->reason = error->message ? error->message : "XML parser error";
  while (!first_error->reason.empty() &&
         (first_error->reason.back() == '\n' || first_error->reason.back() == '\r')) {
    first_error->reason.pop_back();
  }
  first_error->line = error->line;
}

// A null libxml2 string, such as a missing namespace prefix, becomes "".
std::string Text(const xmlChar* text) {
  return text ? reinterpret_cast<const char*>(text) : "";
}

// True for the empty string as well as for text of only spaces, tabs and line breaks.
bool Blank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// Mirrors the sibling chain from `first` into `into.children`, recursing into elements. Text of
// only white space and DTD nodes are dropped; CDATA is kept even when blank. With prefix "n" and
// name "NFe" the qualified name is "n:NFe"; without a prefix it is just "NFe".
void Copy(xmlNodePtr first, PlainXmlNode& into) {
  using Kind = PlainXmlNode::Kind;
  for (xmlNodePtr node = first; node; node = node->next) {
    PlainXmlNode copy;
    switch (node->type) {
      case XML_ELEMENT_NODE:
        copy.kind = Kind::kElement;
        copy.local = Text(node->name);
        copy.qualified =
            node->ns && node->ns->prefix ? Text(node->ns->prefix) + ":" + copy.local : copy.local;
        copy.uri = node->ns ? Text(node->ns->href) : "";
        Copy(node->children, copy);
        break;
      case XML_TEXT_NODE:
        copy.kind = Kind::kText;
        copy.value = Text(node->content);
        // continue skips the push, so blank text leaves no child.
        if (Blank(copy.value)) continue;
        break;
      case XML_CDATA_SECTION_NODE:
        copy.kind = Kind::kCData;
        copy.value = Text(node->content);
        break;
      case XML_DTD_NODE:
        continue;
      default:
        copy.kind = Kind::kOther;
    }
    into.children.push_back(std::move(copy));
  }
}

}  // namespace

// stat follows links; a folder or a path that stat cannot reach gives nothing.
std::optional<PlainStamp> PlainStampOf(const std::filesystem::path& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return std::nullopt;
  return PlainStamp{info.st_dev, info.st_ino, info.st_size, Nanoseconds(info.st_mtim),
                    Nanoseconds(info.st_ctim)};
}

std::optional<std::string> PlainUnreadable(const std::filesystem::path& path,
                                           std::size_t max_bytes) {
  // Opened without waiting for a writer, as a pipe would make a reader wait.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  // The errno text of the failed open, such as a denied access.
  if (fd < 0) return std::string(std::strerror(errno));
  struct stat info {};
  const bool stated = fstat(fd, &info) == 0;
  close(fd);
  // A folder or pipe can open and still not be a regular file.
  if (!stated || !S_ISREG(info.st_mode)) return std::string("Not a regular file");
  // A size equal to max_bytes passes; one byte more gives the EFBIG text.
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes)
    return std::string(std::strerror(EFBIG));
  return std::nullopt;
}

// Device and inode of a folder, which let a walk notice a folder reached twice.
std::optional<std::pair<std::uint64_t, std::uint64_t>> PlainFolderIdentity(
    const std::filesystem::path& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return std::pair<std::uint64_t, std::uint64_t>(info.st_dev, info.st_ino);
}

// A libxml2 context made for this document and freed after it: no network, no
// entity substitution, no document type definition loaded.
std::optional<std::string> ParsePlainXmlTree(const std::string& bytes, PlainXmlNode& document) {
  // first_error is reset to null before any return, so NoteError never writes to this frame once
  // it has gone.
  FirstError error;
  first_error = &error;
  xmlParserCtxtPtr context = xmlNewParserCtxt();
  if (!context) throw std::bad_alloc();
  context->sax->serror = &NoteError;
  xmlDocPtr parsed =
      xmlCtxtReadMemory(context, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  // nsWellFormed is checked too, so namespace errors such as an undeclared prefix also fail the
  // parse.
  const bool well_formed = parsed && context->wellFormed && context->nsWellFormed;
  // Only a well-formed parse is copied; on failure `document` is left as it was.
  if (well_formed) Copy(parsed->children, document);
  xmlFreeDoc(parsed);
  xmlFreeParserCtxt(context);
  first_error = nullptr;
  if (well_formed) return std::nullopt;
  // With no error recorded, line stays 0 and the fixed text is used.
  const std::string reason = error.seen ? error.reason : "The document is not well-formed.";
  return reason + "\r\nLine: " + std::to_string(error.line) + "\r\n" +
         PlainSourceLine(bytes, error.line);
}

}  // namespace quorbin::testing
