/*
 * Turns translation tables into a binary file image and back, and answers single lookups by
 * reading just the needed record from disk. Writing runs from unescaped, cut texts through the
 * three block builders to a temporary file that replaces the old one. Reading checks the header,
 * loads the blocks and walks their entries, from which the index keeps ids or keys with file
 * offsets. A lookup searches that index, opens the file again and parses the entry at the stored
 * offset, so the index must be rebuilt whenever the file or its path changes. Lookups fall back to
 * the untranslated text when a step fails.
 */
#include "translation/TranslationFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// These are the byte counts before the variable part: 2 + 4 + 2 = 8 for a menu, and one more for a
// dialog. ParseRecord and BuildRecords must agree on them.
constexpr std::size_t kMenuHeader = 8;    // length, id, item count
constexpr std::size_t kDialogHeader = 9;  // ... and the caption length
// Record lengths and counts are stored in 16 bits, so the builders stop at these limits instead of
// letting a value wrap.
constexpr std::size_t kMaxRecord = 0xFFFF;
constexpr std::size_t kMaxCount = 0xFFFF;

// Assembling from bytes gives the little-endian value on any host and needs no alignment; records
// start at odd offsets as soon as a length byte precedes them.
std::uint16_t Get16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
// Keeps the low 16 bits only, so callers bound the value beforehand.
void Put16(std::vector<std::uint8_t>& out, std::size_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Overwrites two bytes that are already in the buffer; used for lengths and counts that are known
// only after their contents have been written.
void Set16(std::vector<std::uint8_t>& out, std::size_t at, std::size_t v) {
  out[at] = static_cast<std::uint8_t>(v);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void PutUnits(std::vector<std::uint8_t>& out, std::u16string_view s) {
  for (char16_t c : s) Put16(out, c);
}
std::u16string GetUnits(const std::uint8_t* p, std::size_t count) {
  std::u16string s(count, u'\0');
  for (std::size_t i = 0; i < count; ++i) s[i] = static_cast<char16_t>(Get16(p + 2 * i));
  return s;
}

// Applied after Unescape, so the limit counts real characters and not escape sequences. The length
// of an untranslated text or caption is stored in one byte, which 255 just fits.
template <class S>
S Cut(S s) {
  if (s.size() > CTranslationFile::kMaxText) s.resize(CTranslationFile::kMaxText);
  return s;
}

// An absent translation and an empty one both count as untranslated. The builders dereference the
// optional only after this test.
bool Translated(const auto& entry) {
  return entry.translation.has_value() && !entry.translation->empty();
}

// Items of one record, [begin, end) of p.  False at a malformed item.
bool ParseItems(const std::uint8_t* p, std::size_t begin, std::size_t end, std::size_t count,
                std::vector<TranslationFileItem>& items) {
  for (std::size_t i = 0; i < count; ++i) {
    // This test comes first because the sizes are unsigned: the subtraction of 3 below would wrap
    // with fewer bytes left.
    if (end - begin < 3) return false;
    const std::size_t total = Get16(p + begin);
    const std::size_t len = p[begin + 2];
    // Lengths are in UTF-16 units, hence the factor 2. With total 7 and len 3, the text has 3
    // units, the translation 4, and the item takes 3 + 14 = 17 bytes.
    if (len > total || end - begin - 3 < 2 * total) return false;
    items.push_back({GetUnits(p + begin + 3, len), GetUnits(p + begin + 3 + 2 * len, total - len)});
    begin += 3 + 2 * total;
  }
  return true;
}

// One menu or dialog record at p (avail bytes readable).  Returns its length,
// 0 when it is malformed.  Items that do not parse are dropped.
std::size_t ParseRecord(const std::uint8_t* p, std::size_t avail, bool dialog,
                        TranslationFileRecord& rec) {
  const std::size_t header = dialog ? kDialogHeader : kMenuHeader;
  if (avail < header) return 0;
  const std::size_t len = Get16(p);
  // A length below the header size would make the later subtraction wrap and could stall the walk
  // over the block; a length beyond avail would read past the buffer.
  if (len < header || len > avail) return 0;
  rec.id = Get32(p + 2);
  const std::size_t count = Get16(p + 6);
  std::size_t items = kMenuHeader;
  if (dialog) {
    const std::size_t chars = p[8];
    // The caption must lie inside the record's own length, not merely inside the readable bytes. A
    // 5-character caption puts the first item at 9 + 10 = 19.
    if (len - kDialogHeader < 2 * chars) return 0;
    rec.caption = GetUnits(p + kDialogHeader, chars);
    items = kDialogHeader + 2 * chars;
  }
  // The result is not needed: items parsed before a malformed one stay in rec, and the stored
  // length still leads to the next record.
  ParseItems(p, items, len, count, rec.items);
  return len;
}

// One string entry at p; its length, 0 when malformed.
std::size_t ParseString(const std::uint8_t* p, std::size_t avail, TranslationFileString& entry) {
  if (avail < 3) return 0;
  const std::size_t total = Get16(p);
  const std::size_t len = p[2];
  // Here lengths are bytes, not UTF-16 units, so the whole entry takes 3 + total bytes.
  if (len > total || avail - 3 < total) return 0;
  entry.text.assign(reinterpret_cast<const char*>(p + 3), len);
  entry.translation.assign(reinterpret_cast<const char*>(p + 3 + len), total - len);
  return 3 + total;
}

// unique_ptr does not call its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File OpenRead(const std::string& path) { return File(std::fopen(path.c_str(), "rb")); }

// Succeeds only when all n bytes were read. The buffer is resized to n even on failure, so its
// contents count only after a true result.
bool ReadAt(std::FILE* f, std::uint64_t offset, std::size_t n, std::vector<std::uint8_t>& buf) {
  buf.resize(n);
  if (std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0) return false;
  return n == 0 || std::fread(buf.data(), 1, n, f) == n;
}

// The header and the three blocks, cut to what the file holds.  False when
// the file cannot be read or lacks the magic.
bool ReadImage(const std::string& path, std::vector<std::uint8_t>& image) {
  File f = OpenRead(path);
  if (!f) return false;
  if (!ReadAt(f.get(), 0, CTranslationFile::kHeaderSize, image)) return false;
  if (Get32(image.data()) != CTranslationFile::kMagic) return false;
  struct stat st {};
  if (fstat(fileno(f.get()), &st) != 0) return false;
  // Summing in 64 bits keeps three large 32-bit block sizes from wrapping to a small total.
  const std::uint64_t declared = std::uint64_t{CTranslationFile::kHeaderSize} +
                                 Get32(image.data() + 6) + Get32(image.data() + 10) +
                                 Get32(image.data() + 14);
  // Limits the allocation to bytes that exist, whatever sizes the header declares. The header was
  // read above, so subtracting its size leaves zero or more.
  const std::uint64_t size = std::min<std::uint64_t>(declared, static_cast<std::uint64_t>(st.st_size));
  std::vector<std::uint8_t> rest;
  if (!ReadAt(f.get(), CTranslationFile::kHeaderSize, size - CTranslationFile::kHeaderSize, rest)) {
    return false;
  }
  image.insert(image.end(), rest.begin(), rest.end());
  return true;
}

// The entries of a block: a 16-bit count, then entries read by `parse`
// (returns an entry's length, 0 when it is malformed: the walk ends there).
template <class Entry, class Parse>
void ParseBlock(const std::vector<std::uint8_t>& image, std::uint64_t start, std::uint64_t size,
                std::vector<Entry>& out, Parse parse) {
  // A block whose start was cut off yields no entries, while the blocks before it remain usable.
  if (start >= image.size()) return;
  const std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(start + size, image.size()));
  std::size_t pos = static_cast<std::size_t>(start);
  if (end - pos < 2) return;
  const std::size_t count = Get16(image.data() + pos);
  pos += 2;
  for (std::size_t i = 0; i < count; ++i) {
    Entry entry;
    // The image begins with the file header, so a position in it is also the absolute file offset
    // that lookups seek to later.
    entry.offset = static_cast<std::uint32_t>(pos);
    const std::size_t len = parse(image.data() + pos, end - pos, entry);
    // Entries already collected are kept. Without a valid length the start of the next entry is
    // unknown, so the walk cannot go on.
    if (len == 0) return;
    out.push_back(std::move(entry));
    pos += len;
  }
}

// Needs an image of at least the header size, as ReadImage delivers. The blocks follow one
// another, so each start is the sum of the sizes before it, even when an earlier block stopped
// parsing early.
void ParseImage(const std::vector<std::uint8_t>& image, TranslationFileContents& out) {
  const std::uint64_t menuSize = Get32(image.data() + 6);
  const std::uint64_t dialogSize = Get32(image.data() + 10);
  const std::uint64_t stringSize = Get32(image.data() + 14);
  const std::uint64_t menuStart = CTranslationFile::kHeaderSize;
  ParseBlock(image, menuStart, menuSize, out.menus,
             [](const std::uint8_t* p, std::size_t n, TranslationFileRecord& rec) {
               return ParseRecord(p, n, false, rec);
             });
  ParseBlock(image, menuStart + menuSize, dialogSize, out.dialogs,
             [](const std::uint8_t* p, std::size_t n, TranslationFileRecord& rec) {
               return ParseRecord(p, n, true, rec);
             });
  ParseBlock(image, menuStart + menuSize + dialogSize, stringSize, out.strings, ParseString);
}

// An item in the file form; false when it does not fit the record any more.
bool PutItem(std::vector<std::uint8_t>& out, std::size_t recordStart, const TranslationItem& item) {
  const std::u16string text = Cut(Unescape(item.text));
  const std::u16string translation = Cut(Unescape(*item.translation));
  const std::size_t total = text.size() + translation.size();
  // Checked before anything is appended, so a refused item leaves the record intact. The largest
  // item takes 3 + 2 * 510 = 1023 bytes.
  if (out.size() - recordStart + 3 + 2 * total > kMaxRecord) return false;
  Put16(out, total);
  out.push_back(static_cast<std::uint8_t>(text.size()));
  PutUnits(out, text);
  PutUnits(out, translation);
  return true;
}

// The menu block (from menus) or the dialog block (from dialogs, with their captions).
template <class Entry>
std::vector<std::uint8_t> BuildRecords(const std::vector<Entry>& entries) {
  std::vector<std::uint8_t> block;
  // Holds the place of the record count, which is set at the end because entries without
  // translations are skipped.
  Put16(block, 0);
  std::size_t records = 0;
  for (const Entry& entry : entries) {
    if (records == kMaxCount) break;
    if (std::none_of(entry.items.begin(), entry.items.end(),
                     [](const TranslationItem& i) { return Translated(i); })) {
      continue;
    }
    const std::size_t start = block.size();
    // Length and item count are placeholders too: the length sits at start, the id at start + 2
    // and the count at start + 6, where ParseRecord reads them.
    Put16(block, 0);
    Put32(block, entry.id);
    Put16(block, 0);
    // One template serves both tables: the caption is compiled in only for entry types that have
    // such a member.
    if constexpr (requires { entry.caption; }) {
      const std::u16string caption = Cut(Unescape(entry.caption));
      block.push_back(static_cast<std::uint8_t>(caption.size()));
      PutUnits(block, caption);
    }
    std::size_t items = 0;
    for (const TranslationItem& item : entry.items) {
      if (items == kMaxCount) break;
      // Only items really written are counted. After one that does not fit, the loop goes on,
      // since a shorter one may still find room.
      if (Translated(item) && PutItem(block, start, item)) ++items;
    }
    Set16(block, start, block.size() - start);
    Set16(block, start + 6, items);
    ++records;
  }
  Set16(block, 0, records);
  return block;
}

std::vector<std::uint8_t> BuildStrings(const std::vector<TranslationString>& strings) {
  std::vector<std::uint8_t> block;
  Put16(block, 0);
  std::size_t count = 0;
  for (const TranslationString& s : strings) {
    if (count == kMaxCount) break;
    if (!Translated(s)) continue;
    const std::string text = Cut(Unescape(s.text));
    const std::string translation = Cut(Unescape(*s.translation));
    // Both texts are cut to 255 bytes, so the sum is at most 510 and fits the 16-bit field.
    Put16(block, text.size() + translation.size());
    block.push_back(static_cast<std::uint8_t>(text.size()));
    block.insert(block.end(), text.begin(), text.end());
    block.insert(block.end(), translation.begin(), translation.end());
    ++count;
  }
  Set16(block, 0, count);
  return block;
}

}  // namespace

// Leaves the index of the previous path in place, so ReadIndex has to follow before any lookup. A
// directory or other non-regular file does not count as present.
void CTranslationFile::SetPath(std::string path) {
  path_ = std::move(path);
  struct stat st {};
  present_ = !path_.empty() && ::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::uint8_t> CTranslationFile::Build(const std::vector<TranslationMenu>& menus,
                                                  const std::vector<TranslationDialog>& dialogs,
                                                  const std::vector<TranslationString>& strings) {
  const std::vector<std::uint8_t> menuBlock = BuildRecords(menus);
  const std::vector<std::uint8_t> dialogBlock = BuildRecords(dialogs);
  const std::vector<std::uint8_t> stringBlock = BuildStrings(strings);
  std::vector<std::uint8_t> image;
  // The fields add up to 4 + 2 + 3 * 4 = 18 bytes, with the block sizes at offsets 6, 10 and 14.
  // An empty block still has its 2-byte count, so an image without translations is 24 bytes long.
  Put32(image, kMagic);
  Put16(image, kVersion);
  Put32(image, static_cast<std::uint32_t>(menuBlock.size()));
  Put32(image, static_cast<std::uint32_t>(dialogBlock.size()));
  Put32(image, static_cast<std::uint32_t>(stringBlock.size()));
  image.insert(image.end(), menuBlock.begin(), menuBlock.end());
  image.insert(image.end(), dialogBlock.begin(), dialogBlock.end());
  image.insert(image.end(), stringBlock.begin(), stringBlock.end());
  return image;
}

bool CTranslationFile::Write(const std::vector<TranslationMenu>& menus,
                             const std::vector<TranslationDialog>& dialogs,
                             const std::vector<TranslationString>& strings) {
  if (path_.empty()) return false;
  const std::vector<std::uint8_t> image = Build(menus, dialogs, strings);
  // The temporary file lies in the same directory because rename cannot replace a file across file
  // systems. mkstemp fills in the name within temp, which the later rename and remove use.
  std::string temp = path_ + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = true;
  for (std::size_t done = 0; ok && done < image.size();) {
    // write may take fewer bytes than asked, so the loop continues from done; an interrupted call
    // is repeated and any other failure ends it.
    const ssize_t n = ::write(fd, image.data() + done, image.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      ok = false;
    }
  }
  // mkstemp creates the file for its owner only, so it is made readable to others. fsync comes
  // before the rename so that the new name does not point to data not yet on disk.
  ok = ok && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
  // close stands on the left of the && so that the descriptor is released even after an earlier
  // failure.
  ok = (::close(fd) == 0) && ok;
  ok = ok && std::rename(temp.c_str(), path_.c_str()) == 0;
  if (!ok) {
    std::remove(temp.c_str());
    return false;
  }
  present_ = true;
  // Offsets from the old file no longer apply once it has been replaced.
  ReadIndex();
  return true;
}

void CTranslationFile::ClearIndex() {
  header_.fill(0);
  menuIndex_.clear();
  dialogIndex_.clear();
  stringIndex_.clear();
}

// Leaves the index alone and empties out first, so a failed read never leaves earlier contents in
// it.
bool CTranslationFile::ReadContents(TranslationFileContents& out) const {
  out = {};
  std::vector<std::uint8_t> image;
  if (!present_ || !ReadImage(path_, image)) return false;
  ParseImage(image, out);
  return true;
}

void CTranslationFile::ReadIndex() {
  ClearIndex();
  std::vector<std::uint8_t> image;
  if (!present_ || !ReadImage(path_, image)) {
    // Further lookups then return at once without opening the file, until SetPath or Write marks
    // it present again.
    present_ = false;
    return;
  }
  std::copy_n(image.begin(), kHeaderSize, header_.begin());
  TranslationFileContents contents;
  ParseImage(image, contents);
  for (const TranslationFileRecord& r : contents.menus) menuIndex_.push_back({r.id, r.offset});
  for (const TranslationFileRecord& r : contents.dialogs) dialogIndex_.push_back({r.id, r.offset});
  for (const TranslationFileString& s : contents.strings) {
    const std::uint32_t key = StringKey(s.text);
    // Joins neighbours with equal keys into one run, for which the first offset is enough. Keys a,
    // a, b, a in the file give the runs a×2, b×1, a×1. A run that reaches the 16-bit limit is
    // followed by a new one.
    if (!stringIndex_.empty() && stringIndex_.back().key == key &&
        stringIndex_.back().count < 0xFFFF) {
      ++stringIndex_.back().count;
    } else {
      stringIndex_.push_back({key, s.offset, 1});
    }
  }
  const auto byId = [](const RecordIndex& a, const RecordIndex& b) { return a.id < b.id; };
  // Sorting enables the binary searches; being stable, it keeps file order among equal ids, so
  // ReadRecord finds the first such record in the file.
  std::stable_sort(menuIndex_.begin(), menuIndex_.end(), byId);
  std::stable_sort(dialogIndex_.begin(), dialogIndex_.end(), byId);
  std::stable_sort(stringIndex_.begin(), stringIndex_.end(),
                   [](const StringRun& a, const StringRun& b) { return a.key < b.key; });
}

std::uint32_t CTranslationFile::StringKey(std::string_view text) {
  std::uint32_t key = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    std::uint8_t c = i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0;
    if (c >= 'A' && c <= 'Z') c = static_cast<std::uint8_t>(c + ('a' - 'A'));
    // "Open" gives 0x6F70656E and "OK" gives 0x6F6B0000. Texts that differ only in case or after
    // the fourth byte share a key, so LookupString still compares the full text.
    key |= static_cast<std::uint32_t>(c) << (24 - 8 * i);
  }
  return key;
}

namespace {

// Reads the record that an index entry points at.
bool ReadRecord(const std::string& path, const std::vector<CTranslationFile::RecordIndex>& index,
                std::uint32_t id, bool dialog, TranslationFileRecord& rec) {
  const auto it = std::lower_bound(
      index.begin(), index.end(), id,
      [](const CTranslationFile::RecordIndex& e, std::uint32_t v) { return e.id < v; });
  if (it == index.end() || it->id != id) return false;
  File f = OpenRead(path);
  std::vector<std::uint8_t> buf;
  // The first read fetches just the 16-bit length, the second the whole record from the same
  // offset, as ParseRecord expects the length field at its start.
  if (!f || !ReadAt(f.get(), it->offset, 2, buf)) return false;
  const std::size_t len = Get16(buf.data());
  if (!ReadAt(f.get(), it->offset, len, buf)) return false;
  return ParseRecord(buf.data(), buf.size(), dialog, rec) != 0;
}

// The comparison is exact, and the first of several equal texts wins.
std::u16string FindItem(const TranslationFileRecord& rec, std::u16string_view text) {
  for (const TranslationFileItem& item : rec.items) {
    if (item.text == text) return item.translation;
  }
  return std::u16string(text);
}

}  // namespace

std::u16string CTranslationFile::LookupMenuText(std::uint32_t menuId, std::u16string_view text) const {
  TranslationFileRecord rec;
  if (!present_ || menuIndex_.empty() || !ReadRecord(path_, menuIndex_, menuId, false, rec)) {
    return std::u16string(text);
  }
  return FindItem(rec, text);
}

std::u16string CTranslationFile::LookupDialogText(std::uint32_t dialogId, std::u16string_view caption,
                                                  std::u16string_view text) const {
  TranslationFileRecord rec;
  // ReadRecord fills rec before the caption is compared. A different caption means the id now
  // belongs to another dialog wording, so the text stays untranslated.
  if (!present_ || dialogIndex_.empty() || !ReadRecord(path_, dialogIndex_, dialogId, true, rec) ||
      rec.caption != caption) {
    return std::u16string(text);
  }
  return FindItem(rec, text);
}

std::string CTranslationFile::LookupString(std::string_view text) const {
  // A stored text has at most 255 bytes, so a longer one cannot match and needs no file access.
  if (!present_ || stringIndex_.empty() || text.size() > kMaxText) return std::string(text);
  const std::uint32_t key = StringKey(text);
  // Only the key takes part in the comparison; the zeros merely fill the other fields of the
  // probe.
  auto [first, last] = std::equal_range(
      stringIndex_.begin(), stringIndex_.end(), StringRun{key, 0, 0},
      [](const StringRun& a, const StringRun& b) { return a.key < b.key; });
  if (first == last) return std::string(text);
  File f = OpenRead(path_);
  if (!f) return std::string(text);
  // Texts with the same key but apart in the file form several runs: each is searched.
  std::vector<std::uint8_t> head, rest;
  for (auto run = first; run != last; ++run) {
    std::uint64_t offset = run->offset;
    for (std::uint16_t i = 0; i < run->count; ++i) {
      // Entries of a run lie back to back, so each length leads to the next. A failed read or
      // malformed entry ends this run only, and the next one is still tried.
      if (!ReadAt(f.get(), offset, 3, head)) break;
      if (!ReadAt(f.get(), offset + 3, Get16(head.data()), rest)) break;
      // ParseString expects the 3 header bytes and the texts in one buffer.
      head.insert(head.end(), rest.begin(), rest.end());
      TranslationFileString entry;
      const std::size_t len = ParseString(head.data(), head.size(), entry);
      if (len == 0) break;
      if (entry.text == text) return entry.translation;
      offset += len;
    }
  }
  return std::string(text);
}
