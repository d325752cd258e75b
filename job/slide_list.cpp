/*
 * Turns a slide-list text or an ffconcat file into titles of pictures, and such a list back into
 * text. parseSlideList settles the format once for the whole text, then hands each line to
 * readSlideLine or readConcatLine. Both work on one Reader, which holds the current line and a
 * title waiting for its first picture, and both store pictures through addPicture, where the
 * limits are kept. The first fail ends the reading. readSlideList adds the checks that need the
 * disk, so only a list read through it has had its picture files looked at.
 */
#include "job/slide_list.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "image/image.h"
#include "job/settings_table.h"
#include "platform/messages.h"
#include "platform/platform.h"

namespace smx {

namespace {

constexpr std::string_view kConcatHeader = "ffconcat version 1.0";

// Takes off spaces and tabs only, so a '\r' stays and callers must deal with it. The result is a
// view into s and must not outlive it.
std::string_view trimmed(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::size_t last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF,
// no NUL byte.
bool isUtf8Text(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == 0) return false;
    if (c < 0x80) {
      ++i;
      continue;
    }
    int n = 0;
    uint32_t cp = 0;
    if ((c & 0xE0) == 0xC0) n = 1, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) n = 2, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) n = 3, cp = c & 0x07;
    else return false;
    // The last continuation byte would be at i + n, so that index must lie inside the text; a
    // sequence cut off at the end is refused here before it is read.
    if (i + static_cast<std::size_t>(n) >= s.size()) return false;
    for (int k = 1; k <= n; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if ((d & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: C3 A9 gives 0x03, then 0x03 << 6 | 0x29 = 0xE9.
      cp = (cp << 6) | (d & 0x3F);
    }
    // The least code point that needs n continuation bytes. C0 AF decodes to 0x2F with n = 1,
    // below 0x80, and so is refused as overlong.
    static constexpr uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(n) + 1;
  }
  return true;
}

// Tabs and line breaks count too. The cast matters where char is signed: without it the bytes of
// UTF-8 letters would be negative and pass for control characters.
bool hasControlCharacter(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// Keeps the final slash so that a relative path can be appended directly: "/home/me/list.txt"
// gives "/home/me/". A path without a slash gives "".
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string fullPathOf(const std::string& path, const std::string& listFolder) {
  return platform::lexicallyCanonical(!path.empty() && path[0] == '/' ? path : listFolder + path);
}

// Seconds in steps of 0.5 within the slide times, as half seconds.
bool parseSlideSeconds(std::string_view text, int32_t& units) {
  return parseHalfSeconds(text, kMinSlideUnits, kMaxSlideUnits, units);
}

// The reader's state: the list so far and where it is.
struct Reader {
  // References to the caller's objects: pictures go straight into the caller's list, which is why
  // a failed read leaves the titles read so far in it.
  SlideList& out;
  SlideListProblem& problem;
  std::string listFolder;
  int32_t line = 0;
  std::string pendingName;  // a "# title:" line not yet followed by a picture
  int32_t pendingLine = 0;
  // A flag of its own, because "# title:" with no name still begins a title and an empty
  // pendingName could not tell that.
  bool pending = false;

  // Returns false so that a reader can report and stop in one statement. The problem gets the
  // current line, so a caller that blames another line must set line first.
  bool fail(SlideListError e, std::string detail = std::string()) {
    problem.error = e;
    problem.line = line;
    problem.detail = std::move(detail);
    return false;
  }

  // Only remembers the title; addPicture opens it. A second title line before any picture replaces
  // the first, so no title without pictures gets into the list.
  void beginTitle(std::string name) {
    pending = true;
    pendingName = std::move(name);
    pendingLine = line;
  }

  // A picture into the current title, the title opened first when a
  // "# title:" line (or the list's start) asks for one.
  bool addPicture(SlidePicture p) {
    if (pending || out.titles.empty()) {
      if (static_cast<int32_t>(out.titles.size()) >= kMaxSlideTitles) {
        // The title line is what went over the limit, so the problem points there and not at the
        // picture that made the title open.
        if (pending) line = pendingLine;
        return fail(SlideListError::TooManyTitles, pendingName);
      }
      SlideTitle t;
      t.name = pendingName;
      t.line = pending ? pendingLine : 0;
      out.titles.push_back(std::move(t));
      pending = false;
      pendingName.clear();
    }
    // Taken only after the push_back above, which may move the titles in memory and would leave an
    // earlier reference dangling.
    SlideTitle& title = out.titles.back();
    if (static_cast<int32_t>(title.pictures.size()) >= kMaxSlidesPerTitle) {
      return fail(SlideListError::TooManyPictures, p.path);
    }
    p.fullPath = fullPathOf(p.path, listFolder);
    p.line = line;
    title.pictures.push_back(std::move(p));
    return true;
  }
};

// A transition by its name in the settings.
const SettingChoice* transitionNamed(std::string_view name) {
  // Needs an entry named "transition" in kSettingTable, since the pointer is used unchecked. The
  // result points to the table's own choice, not to a copy.
  for (const SettingChoice& c : settingNamed("transition")->choices) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

// Splits a slide-list line at its unescaped bars and takes the escapes out
// of each field.
std::vector<std::string> splitFields(std::string_view s) {
  // Starts with one empty field, so the result has a fields[0] whatever the text is.
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    // Only these three pairs are escapes; a backslash before another character, or at the end,
    // stays as it is. The line a\|b|5 gives the fields "a|b" and "5".
    if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '|' || s[i + 1] == '\\' || s[i + 1] == 'n')) {
      fields.back() += s[i + 1] == 'n' ? '\n' : s[i + 1];
      ++i;
    } else if (c == '|') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  // Spaces around the bars are no part of a field; spaces written escaped
  // are not kept either (the format has no way to keep them).
  for (std::string& f : fields) f = std::string(trimmed(f));
  return fields;
}

bool readSlideLine(Reader& r, std::string_view text) {
  const std::string_view s = trimmed(text);
  if (s.empty()) return true;
  if (s[0] == '#') {
    const std::string_view rest = trimmed(s.substr(1));
    const std::size_t colon = rest.find(':');
    // Without a colon, or with nothing before it, the line is a plain comment.
    if (colon == std::string_view::npos || colon == 0) return true;
    const std::string_view word = rest.substr(0, colon);
    for (const char c : word) {
      // "# Photos: 2025" and "# my list: x" are comments because of the capital and the space,
      // while "# titel: x" goes on to fail as an unknown directive, so a misspelt one is not
      // silently lost.
      if (c < 'a' || c > 'z') return true;  // prose, not a directive
    }
    if (word != "title") return r.fail(SlideListError::UnknownDirective, std::string(word));
    const std::string_view name = trimmed(rest.substr(colon + 1));
    if (hasControlCharacter(name)) return r.fail(SlideListError::BadLine);
    r.beginTitle(std::string(name));
    return true;
  }
  std::vector<std::string> fields = splitFields(s);
  // The check comes after the escapes are taken out, so a path written with "\n" holds a real line
  // break by now and is refused.
  if (fields.size() > 4 || fields[0].empty() || hasControlCharacter(fields[0])) {
    return r.fail(SlideListError::BadLine, fields[0]);
  }
  SlidePicture p;
  p.path = fields[0];
  // An empty field leaves units at 0, the job's own time, so a caption can be given without a
  // time.
  if (fields.size() > 1 && !fields[1].empty() && !parseSlideSeconds(fields[1], p.units)) {
    return r.fail(SlideListError::BadTime, fields[1]);
  }
  if (fields.size() > 2) {
    p.caption = fields[2];
    // Two lines at most; a tab or another control character is no text.
    std::size_t breaks = 0;
    bool control = false;
    for (const char c : p.caption) {
      // The escapes are line breaks by now. One break makes two lines; "a\nb\nc" has two breaks
      // and fails below.
      breaks += c == '\n';
      control = control || (c != '\n' && (static_cast<unsigned char>(c) < 0x20 || c == 0x7F));
    }
    if (breaks > 1 || control) return r.fail(SlideListError::BadCaption, p.caption);
  }
  if (fields.size() > 3 && !fields[3].empty()) {
    const SettingChoice* kind = transitionNamed(fields[3]);
    if (!kind) return r.fail(SlideListError::BadTransition, fields[3]);
    p.transition = kind->value;
  }
  return r.addPicture(std::move(p));
}

// One token of an ffconcat line as FFmpeg reads it: quotes '...' keep their
// text as it is, a backslash keeps the next character.
std::string concatToken(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\'') {
      const std::size_t end = s.find('\'', i + 1);
      // A quote that is never closed runs to the end of the text.
      const std::size_t stop = end == std::string_view::npos ? s.size() : end;
      out.append(s.substr(i + 1, stop - i - 1));
      // Lands on the closing quote, which the loop's ++i then passes. 'it'\''s.jpg' is read as it,
      // then ', then s.jpg: "it's.jpg".
      i = stop;
    } else if (s[i] == '\\' && i + 1 < s.size()) {
      out += s[++i];
    } else {
      out += s[i];
    }
  }
  return std::string(trimmed(out));
}

// An FFmpeg duration: seconds ("2.5") or [-][HH:]MM:SS[.m...], rounded to
// the nearest half second; false for anything else or outside the slide
// times.
bool parseConcatDuration(std::string_view text, int32_t& units) {
  double seconds = 0;
  std::size_t start = 0;
  int parts = 0;
  for (;;) {
    const std::size_t colon = text.find(':', start);
    const std::string_view part = text.substr(start, colon == std::string_view::npos ? colon : colon - start);
    // Lets only digits and dots through, so a sign, an exponent or "inf" fails before from_chars
    // sees it.
    if (part.empty() || part.find_first_not_of("0123456789.") != std::string_view::npos) return false;
    double v = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), v, std::chars_format::fixed);
    // from_chars stops at a second dot, so "1.2.3" is caught by its end not being the part's end.
    if (error != std::errc{} || end != part.data() + part.size()) return false;
    // Each further part moves the earlier ones up by a factor of 60: "1:02" is 1 * 60 + 2 = 62
    // seconds.
    seconds = seconds * 60 + v;
    if (++parts > 3) return false;
    if (colon == std::string_view::npos) break;
    // Another part follows, and only the last one may have a fraction: "1.5:30" is refused.
    if (part.find('.') != std::string_view::npos) return false;
    start = colon + 1;
  }
  // 7.3 s gives floor(14.6 + 0.5) = 15 half seconds, 0.2 s gives 0 and is refused. The range is
  // checked while the value is still a double, so the cast cannot overflow.
  const double twice = std::floor(seconds * 2.0 + 0.5);
  if (twice < kMinSlideUnits || twice > kMaxSlideUnits) return false;
  units = static_cast<int32_t>(twice);
  return true;
}

// The directives of an ffconcat file that say nothing about a still's
// place or time: read and passed over.
constexpr std::string_view kIgnoredConcatDirectives[] = {
    "inpoint", "outpoint", "file_packet_metadata", "file_packet_meta", "option", "stream",
    "exact_stream_id", "stream_meta", "stream_codec", "stream_extradata", "chapter",
};

bool readConcatLine(Reader& r, std::string_view text) {
  const std::string_view s = trimmed(text);
  if (s.empty() || s[0] == '#') return true;
  const std::size_t space = s.find_first_of(" \t");
  const std::string_view word = s.substr(0, space);
  // A word with nothing after it is handled apart, because substr(npos) would throw.
  const std::string_view rest = space == std::string_view::npos ? std::string_view() : trimmed(s.substr(space));
  if (word == "ffconcat") {
    // isConcatFile looks only at the start of the line, so a header with more text behind it
    // selects this format and is refused here.
    if (s != kConcatHeader) return r.fail(SlideListError::BadLine, std::string(s));
    return true;
  }
  if (word == "file") {
    SlidePicture p;
    p.path = concatToken(rest);
    if (p.path.empty() || hasControlCharacter(p.path)) return r.fail(SlideListError::BadLine, p.path);
    // Nothing in this format begins a title, so all pictures land in one unnamed title and its
    // limit of 99 holds for the whole file.
    return r.addPicture(std::move(p));
  }
  if (word == "duration") {
    // A duration belongs to the picture before it, so one ahead of the first "file" has nothing to
    // apply to. A repeated one replaces the earlier.
    if (r.out.titles.empty() || r.out.titles.back().pictures.empty()) return r.fail(SlideListError::BadLine, "duration");
    int32_t units = 0;
    const std::string value = concatToken(rest);
    if (!parseConcatDuration(value, units)) return r.fail(SlideListError::BadTime, value);
    r.out.titles.back().pictures.back().units = units;
    return true;
  }
  for (const std::string_view known : kIgnoredConcatDirectives) {
    if (word == known) return true;
  }
  return r.fail(SlideListError::UnknownDirective, std::string(word));
}

bool isConcatFile(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::string_view line = trimmed(text.substr(at, end == std::string_view::npos ? end : end - at));
    // The first line that is neither blank nor a comment decides. trimmed keeps the '\r', so a
    // blank line of a CRLF file shows up as "\r" here.
    if (!line.empty() && line != "\r" && line[0] != '#') return line.substr(0, kConcatHeader.size()) == kConcatHeader;
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return false;
}

// A field written so that splitFields reads it back.
std::string escapedField(const std::string& field) {
  std::string out;
  for (const char c : field) {
    // Without the doubling, a path with a backslash before an 'n' would come back with a line
    // break in it.
    if (c == '\\') out += "\\\\";
    else if (c == '|') out += "\\|";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

}  // namespace

bool parseSlideList(std::string_view text, const std::string& listPath, SlideList& out, SlideListProblem& problem) {
  out = SlideList{};
  problem = SlideListProblem{};
  problem.file = listPath;
  Reader r{out, problem, folderOf(listPath), 0, std::string(), 0, false};
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a byte-order mark
  if (!isUtf8Text(text)) return r.fail(SlideListError::NotText);
  const bool concat = isConcatFile(text);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    std::string_view line = text.substr(at, end == std::string_view::npos ? end : end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++r.line;
    if (!(concat ? readConcatLine(r, line) : readSlideLine(r, line))) return false;
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  if (out.titles.empty()) {
    r.line = 0;
    return r.fail(SlideListError::NoPictures);
  }
  return true;
}

bool readSlideList(const std::string& listPath, SlideList& out, SlideListProblem& problem) {
  out = SlideList{};
  problem = SlideListProblem{};
  problem.file = listPath;
  if (!platform::fileExists(listPath)) {
    problem.error = SlideListError::CannotOpen;
    return false;
  }
  const std::vector<uint8_t> bytes = platform::readFileBytes(listPath);
  // No bytes from a file that has a size means the read failed. A truly empty file goes on and
  // fails as a list without pictures.
  if (bytes.empty() && platform::fileSize(listPath) != 0) {
    problem.error = SlideListError::CannotOpen;
    return false;
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!parseSlideList(text, listPath, out, problem)) return false;
  for (const SlideTitle& t : out.titles) {
    for (const SlidePicture& p : t.pictures) {
      // Filled in before the checks so that either failure below has its place; the reset after
      // the loops clears what the last good picture left. When a check fails, out keeps the whole
      // parsed list.
      problem.line = p.line;
      problem.detail = p.fullPath;
      if (p.fullPath.size() >= platform::kMaxPath || !platform::fileExists(p.fullPath)) {
        problem.error = SlideListError::MissingPicture;
        return false;
      }
      if (pictureKindOf(p.fullPath.c_str()) == PictureKind::None) {
        problem.error = SlideListError::NotAPicture;
        return false;
      }
    }
  }
  problem = SlideListProblem{};
  problem.file = listPath;
  return true;
}

std::string slideListText(const SlideList& list) {
  std::string text;
  for (std::size_t i = 0; i < list.titles.size(); ++i) {
    const SlideTitle& t = list.titles[i];
    // An unnamed title after the first still needs its line to begin.
    if (!t.name.empty() || i > 0) text += "# title: " + t.name + "\n";
    for (const SlidePicture& p : t.pictures) {
      std::string line = escapedField(p.path);
      // A relative path may begin with '#', a byte-order mark or the concat
      // file's header: "./" keeps it a picture of this format.
      if (line[0] == '#' || line.starts_with("ffconcat") || line.starts_with("\xEF\xBB\xBF")) line = "./" + line;
      // Stays null for -1 and for a code that is not in the table; no transition is written then.
      const SettingChoice* transition = nullptr;
      for (const SettingChoice& c : settingNamed("transition")->choices) {
        if (p.transition >= 0 && c.value == p.transition) transition = &c;
      }
      // Fields go by position, so a later one forces the earlier ones out even when empty: a
      // picture with only a transition becomes "a.jpg |  |  | crossfade".
      if (p.units > 0 || !p.caption.empty() || transition) {
        line += " | " + (p.units > 0 ? halfSecondsText(p.units) : std::string());
      }
      if (!p.caption.empty() || transition) line += " | " + escapedField(p.caption);
      if (transition) line += std::string(" | ") + transition->name;
      text += line + "\n";
    }
  }
  return text;
}

bool writeSlideList(const std::string& path, const SlideList& list) {
  const std::string text = slideListText(list);
  return platform::replaceFileBytes(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string slideListProblemText(const SlideListProblem& problem, const platform::MessageCatalog& messages) {
  auto tr = [&messages](const char* text) { return std::string(platform::translate(messages, text)); };
  auto with = [&](const char* text) { return platform::fillArguments(tr(text), {problem.detail}); };
  std::string what;
  switch (problem.error) {
    case SlideListError::None: return std::string();
    // Returns at once, as this message names the file itself and needs no place in front.
    case SlideListError::CannotOpen: return platform::fillArguments(tr("スライドリストが開けません.\nファイル名：%1"), {problem.file});
    case SlideListError::NotText: what = tr("UTF-8のテキストではありません"); break;
    case SlideListError::UnknownDirective: what = with("未知の指定です：%1"); break;
    case SlideListError::BadLine: what = tr("画像の行として読めません"); break;
    case SlideListError::BadTime: what = with("表示時間が異常です（0.5～60秒，0.5秒単位）：%1"); break;
    case SlideListError::BadCaption: what = tr("字幕は2行までの文字です"); break;
    case SlideListError::BadTransition: what = with("トランジションの名前が異常です（none，crossfade，black，wipe）：%1"); break;
    case SlideListError::MissingPicture: what = with("画像ファイルがありません：%1"); break;
    case SlideListError::NotAPicture: what = with("読める画像の形式ではありません：%1"); break;
    case SlideListError::TooManyPictures: what = tr("１タイトルの画像が99個を超えます"); break;
    case SlideListError::TooManyPicturesWithCards: what = tr("タイトルカードを入れると１タイトルの画像は98個までです"); break;
    case SlideListError::TooManyTitles: what = tr("タイトルが99個を超えます"); break;
    case SlideListError::NoPictures: what = tr("画像が１個もありません"); break;
  }
  std::string place = problem.file;
  if (problem.line > 0) {
    place += ':';
    place += std::to_string(problem.line);
  }
  return place + ": " + what;
}

}  // namespace smx
