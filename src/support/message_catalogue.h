// A message catalogue in GNU gettext's compiled form (a .mo file, as msgfmt
// writes it from a .po file): each original text with its translation. The
// bytes are checked as they are read; a catalogue that is empty, truncated or
// not a .mo file holds no translation, so that every text stays as written.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace quorbin {

class MessageCatalogue {
 public:
  MessageCatalogue() = default;
  explicit MessageCatalogue(std::string_view mo_bytes);

  // The translation of `original`; nullptr when the catalogue has none (or an
  // empty one).
  const std::string* Find(std::string_view original) const;
  std::size_t size() const { return translations_.size(); }
  // Every original text with its translation, in no order.
  const std::unordered_map<std::string, std::string>& entries() const { return translations_; }

 private:
  std::unordered_map<std::string, std::string> translations_;
};

}  // namespace quorbin
