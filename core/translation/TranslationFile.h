// The translation file "<language>_<module>.ltf": one module's translations
// into one language.  Texts are keyed by their untranslated wording: strings
// by their text, menu items by menu id and text, dialog texts by dialog id,
// dialog caption and text.
//
// Layout (little-endian, no padding, texts without terminators):
//   header  "TRAN", version 100 (16 bit), sizes of the menu, dialog and
//           string blocks (32 bit each) -- 18 bytes
//   menu block    count (16), records: length (16, whole record), id (32),
//                 item count (16), items
//   dialog block  count (16), records: length (16, whole record, caption
//                 included), id (32), item count (16), caption length in
//                 characters (8), caption (UTF-16), items
//   string block  count (16), entries: T (16), L (8), untranslated text
//                 (L bytes), translation (T - L bytes)
//   item    T (16, characters of both texts), L (8), untranslated text
//           (L UTF-16 units), translation (T - L units)
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "translation/TranslationText.h"

// The contents of a translation file, as read back.
struct TranslationFileItem {
  std::u16string text;
  std::u16string translation;
};
struct TranslationFileRecord {
  std::uint32_t offset = 0;  // absolute offset of the record in the file
  std::uint32_t id = 0;
  std::u16string caption;  // dialog records only
  std::vector<TranslationFileItem> items;
};
struct TranslationFileString {
  std::uint32_t offset = 0;  // absolute offset of the entry in the file
  std::string text;
  std::string translation;
};
struct TranslationFileContents {
  std::vector<TranslationFileRecord> menus;
  std::vector<TranslationFileRecord> dialogs;
  std::vector<TranslationFileString> strings;
};

class CTranslationFile {
 public:
  static constexpr std::uint32_t kMagic = 0x4E415254;  // "TRAN"
  static constexpr std::uint16_t kVersion = 100;
  static constexpr std::uint32_t kHeaderSize = 18;
  static constexpr std::size_t kMaxText = 255;  // characters (or bytes) per text

  struct RecordIndex {
    std::uint32_t id;
    std::uint32_t offset;
  };
  struct StringRun {
    std::uint32_t key;
    std::uint32_t offset;  // the run's first entry
    std::uint16_t count;
  };

  // The host path of the file.  The file counts as present when it exists;
  // ReadIndex then checks its magic.
  void SetPath(std::string path);
  const std::string& Path() const { return path_; }
  bool IsPresent() const { return present_; }
  const std::array<std::uint8_t, kHeaderSize>& Header() const { return header_; }

  // The file image of the tables (escaped texts, translations "none" or
  // empty are left out; texts cut to 255 characters).
  static std::vector<std::uint8_t> Build(const std::vector<TranslationMenu>& menus,
                                         const std::vector<TranslationDialog>& dialogs,
                                         const std::vector<TranslationString>& strings);
  // Writes Build()'s image (through a temporary file renamed over the old
  // one, so a failed write loses nothing), marks the file present and reads
  // the index again.  False when the file cannot be written.
  bool Write(const std::vector<TranslationMenu>& menus,
             const std::vector<TranslationDialog>& dialogs,
             const std::vector<TranslationString>& strings);

  // Rebuilds the three indexes from the file; a missing file or one without
  // the magic leaves them empty and the file not present.
  void ReadIndex();
  // Every record and entry of the file; false when the file is not present
  // or has no magic.  Parsing stops at the first malformed record.
  bool ReadContents(TranslationFileContents& out) const;

  // The translation, or the untranslated text when there is none.
  std::u16string LookupMenuText(std::uint32_t menuId, std::u16string_view text) const;
  std::u16string LookupDialogText(std::uint32_t dialogId, std::u16string_view caption,
                                  std::u16string_view text) const;
  std::string LookupString(std::string_view text) const;

  // First four bytes of the text, A-Z lowered, big-endian; missing bytes 0.
  static std::uint32_t StringKey(std::string_view text);

  const std::vector<RecordIndex>& MenuIndex() const { return menuIndex_; }
  const std::vector<RecordIndex>& DialogIndex() const { return dialogIndex_; }
  const std::vector<StringRun>& StringIndex() const { return stringIndex_; }

 private:
  void ClearIndex();

  std::string path_;
  bool present_ = false;
  std::array<std::uint8_t, kHeaderSize> header_{};
  std::vector<RecordIndex> menuIndex_;
  std::vector<RecordIndex> dialogIndex_;
  std::vector<StringRun> stringIndex_;
};
