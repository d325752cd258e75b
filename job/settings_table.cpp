/*
 * Describes settings as rows of one table and converts their values between text and JobSettings
 * by the row's kind. A caller finds a row by name, ini key or option, then passes it to
 * readSettingValue to parse and store a text, or to settingValueText to get the text back. The
 * remaining functions build wording from the same row: its range, its default and its value
 * placeholder. Because parsing and wording share the row's limits and choices, a change to a row
 * reaches both. The table is constant, and the functions keep no state between calls.
 */
#include "job/settings_table.h"

#include <charconv>
#include <cmath>

#include "audio/music_source.h"
#include "dvd/language_code.h"

namespace smx {

using platform::translateWith;

namespace {

// In the choice tables the name is what the user types and what is printed back, while the number
// is what JobSettings holds. Quality, tendency and aspect have no ini key and are stored by number
// in the binary settings file, so for these three the enumerator values are part of a file format.
constexpr SettingChoice kQualityChoices[] = {
    {"high", static_cast<int32_t>(Quality::High)},
    {"middle", static_cast<int32_t>(Quality::Middle)},
    {"low", static_cast<int32_t>(Quality::Low)},
};
constexpr SettingChoice kTendencyChoices[] = {
    {"sharp", static_cast<int32_t>(Tendency::Sharp)},
    {"middle", static_cast<int32_t>(Tendency::Middle)},
    {"soft", static_cast<int32_t>(Tendency::Soft)},
};
constexpr SettingChoice kAspectChoices[] = {
    {"4:3", static_cast<int32_t>(Aspect::Standard)},
    {"16:9", static_cast<int32_t>(Aspect::Wide)},
};
// This setting has an ini key, so its words are what the ini file stores. Renaming one makes lines
// saved with the old word unreadable, while renumbering the enumerators does no harm there.
constexpr SettingChoice kSortChoices[] = {
    {"name", static_cast<int32_t>(PictureOrder::Name)},
    {"date", static_cast<int32_t>(PictureOrder::Date)},
};
constexpr SettingChoice kCaptionChoices[] = {
    {"off", static_cast<int32_t>(CaptionMode::Off)},
    {"burn", static_cast<int32_t>(CaptionMode::Burn)},
    {"subtitles", static_cast<int32_t>(CaptionMode::Subtitles)},
};
constexpr SettingChoice kCaptionTextChoices[] = {
    {"name", static_cast<int32_t>(CaptionText::Name)},
    {"date", static_cast<int32_t>(CaptionText::Date)},
    {"description", static_cast<int32_t>(CaptionText::Description)},
    {"none", static_cast<int32_t>(CaptionText::None)},
};
constexpr SettingChoice kTvChoices[] = {
    {"ntsc", static_cast<int32_t>(TvStandard::Ntsc)},
    {"pal", static_cast<int32_t>(TvStandard::Pal)},
};

constexpr SettingChoice kMenuStyleChoices[] = {
    {"plain", static_cast<int32_t>(MenuStyle::Plain)},
    {"photo", static_cast<int32_t>(MenuStyle::Photo)},
};
// There is no enumeration behind these: videoLines holds the line count itself, so the number must
// agree with its name.
constexpr SettingChoice kVideoSizeChoices[] = {
    {"1080", 1080},
    {"720", 720},
};
// The first entry of a choice table has a second role: settingValueText falls back to it when the
// stored number matches no entry. Reordering a table therefore changes that fallback as well as
// the order in the range text.
constexpr SettingChoice kTransitionChoices[] = {
    {"none", static_cast<int32_t>(Transition::None)},
    {"crossfade", static_cast<int32_t>(Transition::Crossfade)},
    {"black", static_cast<int32_t>(Transition::Black)},
    {"wipe", static_cast<int32_t>(Transition::Wipe)},
};
constexpr SettingChoice kMotionChoices[] = {
    {"none", static_cast<int32_t>(Motion::None)},
    {"pan-zoom", static_cast<int32_t>(Motion::PanZoom)},
};

// Attached to the isoPath and isoOnly rows, as makeIso has no option of its own. It turns the flag
// on and has no way to turn it off. readSettingValue does not run these hooks, so "iso_only=1" in
// the ini file sets isoOnly alone and makeIso comes from its own "iso" key.
void alsoMakeIso(JobSettings& s) { s.makeIso = true; }
// The same arrangement for videoPath and videoOnly, since makeVideo likewise has an ini key but no
// option.
void alsoMakeVideo(JobSettings& s) { s.makeVideo = true; }
// A device or a pseudo-drive's address: what may follow --burn as its drive
// (an input folder never begins so).
bool isDriveAddress(std::string_view text) { return text.starts_with("/dev/") || text.starts_with("stdio:"); }
// An audio file's name: what may follow --menu-music as its song.
bool isMusicFileName(std::string_view text) { return isAudioFileName(std::string(text).c_str()); }
// The option's margin sets the side margin derived from it as well.
void alsoSideMargin(JobSettings& s) { setOverscan(s, s.overscanLines); }

using K = SettingKind;

// In the order of --help and of stillmux.ini.
const SettingDef kSettings[] = {
    {"subFolders", K::Flag, fieldOf<&JobSettings::subFolders>(), nullptr, "subfolders", nullptr, 0, 0, {}, {}, nullptr,
     "入力元フォルダのサブフォルダの画像も使う"},
    {"titlePerSubFolder", K::Flag, fieldOf<&JobSettings::titlePerSubFolder>(), nullptr, "title-per-subfolder", nullptr, 0,
     0, {}, {}, nullptr,
     "サブフォルダ毎に名前の順にタイトルを分け，入力元フォルダ自体の画像を\n最後のタイトルにする（--subfolders が必要）"},
    {"allFormats", K::Flag, fieldOf<&JobSettings::allFormats>(), "all_formats", "all-formats", nullptr, 0, 0, {}, {},
     nullptr,
     "全ての画像形式を使う：.jpg .jpeg .jpe .jfif（JPEG），.png，.webp，\n.heic .heif（HEIF/HEIC），.tif .tiff，.gif（最初のフレーム），.bmp；\n指定しなければ .jpg と .bmp だけ（他は最後に数えます）"},
    {"sort", K::Choice, fieldOf<&JobSettings::sort>(), "sort", "sort", nullptr, 0, 0, kSortChoices, {}, nullptr,
     "画像の順序：名前順，または撮影日時順（EXIFの撮影日時，無ければファイルの更新日時；\n同じ時は名前順；--title-per-subfolder ではフォルダ毎に）"},
    {"titlePerDay", K::Flag, fieldOf<&JobSettings::titlePerDay>(), "title_per_day", "title-per-day", nullptr, 0, 0, {},
     {}, nullptr, "撮影日毎にタイトルを分ける（撮影日時順に）"},
    {"captions", K::Choice, fieldOf<&JobSettings::captions>(), "captions", "captions", nullptr, 0, 0, kCaptionChoices,
     {}, nullptr,
     "字幕：無し，画像の下中央に描き込む（白，縁取り付き），\nまたはDVDの字幕ストリーム（リモコンの字幕ボタンで表示・非表示）"},
    {"captionText", K::Choice, fieldOf<&JobSettings::captionText>(), "caption_text", "caption-text", nullptr, 0, 0,
     kCaptionTextChoices, {}, nullptr,
     "スライドリストに字幕が無い画像の字幕：ファイル名（拡張子無し），撮影日，\n画像の説明（EXIFの ImageDescription，無ければ XMP のタイトル），または無し"},
    {"captionsOn", K::Flag, fieldOf<&JobSettings::captionsOn>(), "captions_on", "captions-on", nullptr, 0, 0, {}, {},
     nullptr, "字幕ストリームを最初から表示する（--captions subtitles の時）"},
    {"titleCards", K::Flag, fieldOf<&JobSettings::titleCards>(), "title_cards", "title-cards", nullptr, 0, 0, {}, {},
     nullptr, "各タイトルの最初に，タイトル名と撮影日の範囲を示すカード（3秒，１チャプター）を入れる"},
    {"slidesPath", K::Path, fieldOf<&JobSettings::slidesPath>(), "slides", "slides", "FILE", 0, 0, {},
     {"ファイル", "スライドリスト"}, nullptr,
     "スライドリスト：再生順に１行１画像「PATH | 秒 | 字幕 | トランジション」と「# title: 名前」の行；\n入力元フォルダは読まずに，リストの画像・表示時間・タイトルでディスクを作る；\nFFmpeg の ffconcat ファイルも読めます"},
    {"skipBad", K::Flag, fieldOf<&JobSettings::skipBad>(), "skip_bad", "skip-bad", nullptr, 0, 0, {}, {}, nullptr,
     "読めない画像は飛ばし，最後に名前を挙げて残りの画像でディスクを作る\n（指定しなければ最初の１個で中止します）"},
    {"quality", K::Choice, fieldOf<&JobSettings::quality>(), nullptr, "quality", nullptr, 0, 0, kQualityChoices, {},
     nullptr, "画像品質"},
    {"tendency", K::Choice, fieldOf<&JobSettings::tendency>(), nullptr, "tendency", nullptr, 0, 0, kTendencyChoices, {},
     nullptr, "画質傾向"},
    {"aspect", K::Choice, fieldOf<&JobSettings::aspect>(), nullptr, "aspect", nullptr, 0, 0, kAspectChoices, {}, nullptr,
     "アスペクト比"},
    {"tvSystem", K::Choice, fieldOf<&JobSettings::tvSystem>(), "tv", "tv", nullptr, 0, 0, kTvChoices, {}, nullptr,
     "TV方式：NTSC 720x480 29.97 Hz，PAL 720x576 25 Hz"},
    {"displayUnits", K::HalfSeconds, fieldOf<&JobSettings::displayUnits>(), nullptr, "seconds", "S", 1, 120, {}, {},
     nullptr, "画像１個の表示時間"},
    {"overscanLines", K::Number, fieldOf<&JobSettings::overscanLines>(), nullptr, "overscan", "N", 0, 50, {}, {},
     alsoSideMargin,
     "TVの不可視領域（ライン数）"},
    {"strictMacroblockLimit", K::Flag, fieldOf<&JobSettings::strictMacroblockLimit>(), nullptr, "strict-mb", nullptr, 0,
     0, {}, {}, nullptr, "マクロブロックの符号量が規格の上限を超えた画像は符号化し直す"},
    {"endless", K::Flag, fieldOf<&JobSettings::endless>(), nullptr, "endless", nullptr, 0, 0, {}, {}, nullptr,
     "最後のタイトルの後，最初のタイトルから再生し直す"},
    {"playerSafe", K::Flag, fieldOf<&JobSettings::playerSafe>(), "player_safe", "player-safe", nullptr, 0, 0, {}, {},
     nullptr,
     "どのプレーヤーでも正しく映るディスク：全リージョン，TVの階調，\nプログレッシブフレーム，無音のAC-3音声トラック"},
    {"menu", K::Flag, fieldOf<&JobSettings::menu>(), "menu", "menu", nullptr, 0, 0, {}, {}, nullptr,
     "縮小画像のタイトルメニューとタイトル毎のチャプターメニュー"},
    {"transition", K::Choice, fieldOf<&JobSettings::transition>(), "transition", "transition", nullptr, 0, 0,
     kTransitionChoices, {}, nullptr,
     "画像からタイトルの次の画像へのトランジション：\nクロスフェード，黒へのフェード，左から右へのワイプ；\n画像の表示時間の最後に"},
    {"transitionUnits", K::HalfSeconds, fieldOf<&JobSettings::transitionUnits>(), "transition_seconds",
     "transition-seconds", "S", 1, 6, {}, {}, nullptr,
     "トランジションの時間（表示時間はこれより0.5秒以上長いこと）"},
    {"motion", K::Choice, fieldOf<&JobSettings::motion>(), "motion", "motion", nullptr, 0, 0, kMotionChoices, {},
     nullptr,
     "ズーム・パン：各画像がある点へ（またはから）ゆっくりズームする；\nフレームより縦に長い画像は幅一杯に\n上から下へパンする"},
    {"menuLanguage", K::Code, fieldOf<&JobSettings::menuLanguage>(), "menu_language", "menu-language", "CODE", 0, 0, {},
     {}, nullptr,
     "ディスクがプレーヤーに伝えるメニューの言語，ISO 639-1 のコード\n（指定しなければメッセージの言語：ja か en）",
     nullptr, nullptr, isIso639Alpha2, "ISO 639-1 のコード：en，ja，de など"},
    {"menuTitle", K::Text, fieldOf<&JobSettings::menuTitle>(), "menu_title", "menu-title", "TEXT", 0, 0, {}, {},
     nullptr, "タイトルメニューの見出し（チャプターメニューにはタイトル名の見出し）"},
    {"menuStyle", K::Choice, fieldOf<&JobSettings::menuStyle>(), "menu_style", "menu-style", nullptr, 0, 0,
     kMenuStyleChoices, {}, nullptr, "メニューの背景：plain は暗いグラデーション，\nphoto は最初のタイトルの最初の画像をぼかして暗くしたもの"},
    {"menuBackground", K::Path, fieldOf<&JobSettings::menuBackground>(), "menu_background", "menu-background", "FILE",
     0, 0, {}, {"ファイル", "メニューの背景"}, nullptr, "メニューの背景の画像（写真と同じように画面に合わせます）"},
    {"menuMusic", K::Flag, fieldOf<&JobSettings::menuMusic>(), "menu_music", "menu-music", "FILE", 0, 0, {}, {},
     nullptr,
     "メニューの間，音楽を繰り返し流す：FILE の曲，省略時はスライドショーの音楽（--music）；\n長さは30秒まで，それより長い曲は30秒目までの最後の3秒でフェードアウトします；\n音楽ファイルの名前の FILE は次の引数にも書けます",
     "menuMusicFile", isMusicFileName},
    {"menuMusicFile", K::Path, fieldOf<&JobSettings::menuMusicFile>(), "menu_music_file", nullptr, nullptr, 0, 0, {},
     {"ファイル", "メニューの音楽"}, nullptr, "メニューの音楽の曲（空：スライドショーの音楽）"},
    {"brightness", K::Number, fieldOf<&JobSettings::brightness>(), nullptr, "brightness", "N", -32, 32, {}, {}, nullptr,
     "明るさの補正"},
    {"contrast", K::Number, fieldOf<&JobSettings::contrast>(), nullptr, "contrast", "N", -32, 32, {}, {}, nullptr,
     "コントラストの補正"},
    {"saturation", K::Number, fieldOf<&JobSettings::saturation>(), nullptr, "saturation", "N", -32, 32, {}, {}, nullptr,
     "色の濃さの補正"},
    {"musicPaths", K::PathList, fieldOf<&JobSettings::musicPaths>(), "music", "music", "PATH", 0, 0, {},
     {"ファイルかフォルダ", "音楽"}, nullptr,
     "BGM：音楽ファイル，またはそのフォルダ（名前順）；複数指定できます；\nファイルは各タイトルの始めから順に再生され，途中で切れる時は\n最後の3秒でフェードアウトします"},
    {"musicLoop", K::Flag, fieldOf<&JobSettings::musicLoop>(), "music_loop", "music-loop", nullptr, 0, 0, {}, {},
     nullptr, "タイトルより短い音楽は繰り返す（指定しなければその後は無音）"},
    {"fitToMusic", K::Flag, fieldOf<&JobSettings::fitToMusic>(), "fit_to_music", "fit-to-music", nullptr, 0, 0, {}, {},
     nullptr, "表示時間＝音楽の長さ÷画像数（0.5秒単位で最も近い値）"},
    {"makeIso", K::Flag, fieldOf<&JobSettings::makeIso>(), "iso", nullptr, nullptr, 0, 0, {}, {}, nullptr,
     "ISOイメージも作成する（出力先フォルダの横に，フォルダ名.iso）"},
    {"isoPath", K::Path, fieldOf<&JobSettings::isoPath>(), nullptr, "iso", "FILE", 0, 0, {}, {"ファイル", "イメージ"},
     alsoMakeIso, "ディスクを書き込み用のイメージファイルにも書く（UDF + ISO 9660）"},
    {"isoOnly", K::Flag, fieldOf<&JobSettings::isoOnly>(), "iso_only", "iso-only", nullptr, 0, 0, {}, {}, alsoMakeIso,
     "イメージを書いて検証した後，フォルダのDVDファイルを消す\n（--iso で名前を指定しなければイメージは OUTPUT_DIR.iso）"},
    {"burn", K::Flag, fieldOf<&JobSettings::burn>(), "burn", "burn", "DRIVE", 0, 0, {}, {}, nullptr,
     "ディスクをDVDに書き込み，読み直してイメージと比べる（DRIVE：/dev/sr0，または\nディスクの代わりのファイル stdio:FILE；省略時：未使用か消去できるディスクの入った\n最初のドライブ）；/dev/ か stdio: で始まる DRIVE は次の引数にも書けます；\n--iso のイメージを書き込み，--iso が無ければイメージは書き込みの確認後に消します；\nDVD-RW・DVD+RWは確認してから消去します",
     "burnDrive", isDriveAddress},
    {"burnDrive", K::Path, fieldOf<&JobSettings::burnDrive>(), "burn_drive", nullptr, nullptr, 0, 0, {}, {"ドライブの指定", "ドライブ"},
     nullptr, "書き込むドライブ（空：未使用か消去できるディスクの入った最初のドライブ）"},
    {"burnSpeed", K::Number, fieldOf<&JobSettings::burnSpeed>(), "burn_speed", "burn-speed", "N", 0, kMaxBurnSpeed, {},
     {}, nullptr, "DVDの何倍速で書き込むか（0：ドライブの最高速）"},
    {"burnSimulate", K::Flag, fieldOf<&JobSettings::burnSimulate>(), "burn_simulate", "burn-simulate", nullptr, 0, 0, {},
     {}, nullptr, "ドライブの書き込みテスト：ディスクには何も書き込まない"},
    {"eject", K::Flag, fieldOf<&JobSettings::eject>(), "eject", "eject", nullptr, 0, 0, {}, {}, nullptr,
     "書き込みの終わりにディスクを取り出す"},
    {"makeVideo", K::Flag, fieldOf<&JobSettings::makeVideo>(), "make_video", nullptr, nullptr, 0, 0, {}, {}, nullptr,
     "動画ﾌｧｲﾙ(MP4)も作成する（出力先フォルダの横に，フォルダ名.mp4）"},
    {"videoPath", K::Path, fieldOf<&JobSettings::videoPath>(), "video", "video", "FILE", 0, 0, {}, {"ファイル", "動画"},
     alsoMakeVideo,
     "同じスライドショーを動画ファイルにも書く：MP4（H.264 High，AAC 48 kHz\nステレオ），画像毎にチャプター；DVDと別に失敗しても他方は残ります"},
    {"videoOnly", K::Flag, fieldOf<&JobSettings::videoOnly>(), "video_only", "video-only", nullptr, 0, 0, {}, {},
     alsoMakeVideo,
     "動画ファイルだけを作り，DVDのファイル（VIDEO_TS）は作らない\n（--video で名前を指定しなければ動画は OUTPUT_DIR.mp4）"},
    {"videoLines", K::Choice, fieldOf<&JobSettings::videoLines>(), "video_size", "video-size", nullptr, 0, 0,
     kVideoSizeChoices, {}, nullptr,
     "動画の大きさ（行数）：16:9 は 1920x1080 か 1280x720，4:3 は 1440x1080 か 960x720；\nフレームレートは --tv で 29.97 Hz か 25 Hz"},
};

}  // namespace

// Expects units of zero or more: 5 gives "2.5", 6 gives "3". The point is a literal, so the text
// is the same in every locale and parseHalfSeconds can read it back.
std::string halfSecondsText(int32_t units) { return std::to_string(units / 2) + (units % 2 ? ".5" : ""); }

// Covers a static array, so pointers to its rows stay valid while the program runs and two of them
// can be compared to tell whether they mean the same setting. The ini reader does that with its
// path lists.
const std::span<const SettingDef> kSettingTable{kSettings};

// Seconds in steps of 0.5 within [lo, hi] half seconds, as half seconds.
bool parseHalfSeconds(std::string_view text, int32_t lo, int32_t hi, int32_t& units) {
  // from_chars would also take a minus sign, "inf" and "nan"; allowing just digits and points
  // shuts these out beforehand.
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos) return false;
  double v = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
  // The end test refuses text with a remainder: "1.2.3" stops at the second point. A lone "."
  // fails with an error, while "5." and ".5" are accepted.
  if (error != std::errc{} || end != text.data() + text.size()) return false;
  // Doubling turns the step of 0.5 into a test for a whole number. With limits 1 to 120, "2.5"
  // becomes 5 and is taken, "2.3" becomes 4.6 and is refused, and "60.5" becomes 121 and is too
  // large. The range test also ensures that the value fits the cast below.
  const double twice = v * 2.0;
  if (twice < lo || twice > hi || twice != std::floor(twice)) return false;
  units = static_cast<int32_t>(twice);
  return true;
}

// A whole number in [lo, hi]; a leading '+' is allowed. std::from_chars
// reads the same digits whatever the locale.
bool parseWholeNumber(std::string_view text, int32_t lo, int32_t hi, int32_t& out) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // from_chars does not accept a leading '+', so it is stepped over here. The look at the next
  // character keeps "+-5" from being read as -5; a lone "+" is left in place and fails to parse.
  if (first != last && *first == '+' && last - first > 1 && first[1] != '-') ++first;
  int32_t v = 0;
  const auto [end, error] = std::from_chars(first, last, v);
  // Refuses empty text, a number too big for 32 bits, trailing characters as in "12x", and values
  // outside the limits, which are themselves allowed. out is written only after all of these pass.
  if (first == last || error != std::errc{} || end != last || v < lo || v > hi) return false;
  out = v;
  return true;
}

std::string numberRangeText(int32_t lo, int32_t hi, const platform::MessageCatalog& messages) {
  std::string high = std::to_string(hi);
  // The plus sign appears only when the range spans zero: -32 and 32 give "-32" and "+32", while 0
  // and 50 stay "0" and "50".
  if (lo < 0 && hi > 0) high.insert(high.begin(), '+');
  return translateWith(messages, "%1～%2", {std::to_string(lo), high});
}


// Exact match, case included; null when no row has the name. The menuMusic and burn rows also
// spell out another row's name, "menuMusicFile" and "burnDrive", so renaming one of those rows
// means changing the text in both places.
const SettingDef* settingNamed(std::string_view name) {
  for (const SettingDef& d : kSettingTable) {
    if (name == d.name) return &d;
  }
  return nullptr;
}

const SettingDef* settingOfIniKey(std::string_view key) {
  for (const SettingDef& d : kSettingTable) {
    // The key is null for settings kept in the binary file and for isoPath, and comparing a
    // string_view with a null pointer is undefined, so the null test must come first.
    if (d.iniKey && key == d.iniKey) return &d;
  }
  return nullptr;
}

// Options are stored without their leading dashes. The same word can mean different rows here and
// in settingOfIniKey: "iso" is the option of isoPath but the ini key of makeIso, so the two
// lookups cannot stand in for each other. Rows without an option, such as burnDrive, are passed
// over.
const SettingDef* settingOfOption(std::string_view option) {
  for (const SettingDef& d : kSettingTable) {
    if (d.option && option == d.option) return &d;
  }
  return nullptr;
}

// Each case checks the text completely before it stores anything, so a false result leaves s as it
// was. The result tells the ini reader whether to keep the line as one it did not understand.
bool readSettingValue(const SettingDef& d, JobSettings& s, std::string_view text) {
  int32_t v = 0;
  switch (d.kind) {
    case SettingKind::Flag:
      // Just these two texts count; "true", "yes" and empty text are refused.
      if (text != "0" && text != "1") return false;
      d.field.set(s, text == "1" ? 1 : 0);
      return true;
    case SettingKind::Choice:
      for (const SettingChoice& c : d.choices) {
        // The case must match too: "pal" is found, "PAL" is not.
        if (text == c.name) {
          d.field.set(s, c.value);
          return true;
        }
      }
      return false;
    case SettingKind::Number:
      if (!parseWholeNumber(text, d.lo, d.hi, v)) return false;
      d.field.set(s, v);
      return true;
    case SettingKind::HalfSeconds:
      // The stored number is twice the seconds: "3" for transition_seconds becomes 6, that row's
      // upper limit.
      if (!parseHalfSeconds(text, d.lo, d.hi, v)) return false;
      d.field.set(s, v);
      return true;
    case SettingKind::Path:
      // Empty text is refused here. The ini reader treats an empty path as unset and clears the
      // field itself before it would get this far.
      if (text.empty()) return false;
      d.field.text(s)->assign(text);
      return true;
    case SettingKind::PathList:
      if (text.empty()) return false;
      // Adds to the list and keeps duplicates. Dropping the previous list is left to the caller;
      // the ini reader does so at the first line of each list.
      d.field.list(s)->emplace_back(text);
      return true;
    case SettingKind::Text:
      // The limit counts bytes, not characters: a Japanese kana in UTF-8 uses three of them.
      if (text.size() > kMaxSettingText) return false;
      for (const char c : text) {
        // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and
        // would be refused as control characters. Refusing line breaks keeps the text on one ini
        // line.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
      }
      d.field.text(s)->assign(text);
      return true;
    case SettingKind::Code: {
      std::string code(text);
      // Changes ASCII letters alone, whatever the locale, so "JA" is checked and stored as "ja".
      for (char& c : code) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      // Empty text skips the check and clears the code, which leaves the setting unset. A row of
      // this kind must supply isCode, because it is called without a null test.
      if (!code.empty() && !d.isCode(code)) return false;
      *d.field.text(s) = code;
      return true;
    }
  }
  return false;
}

// The counterpart of readSettingValue: a number, flag or choice within its row's domain reads back
// as the same value. An empty path does not, since readSettingValue refuses empty text.
std::string settingValueText(const SettingDef& d, const JobSettings& s) {
  switch (d.kind) {
    case SettingKind::Flag:
    case SettingKind::Number: return std::to_string(d.field.get(s));
    case SettingKind::HalfSeconds: return halfSecondsText(d.field.get(s));
    case SettingKind::Choice:
      for (const SettingChoice& c : d.choices) {
        if (c.value == d.field.get(s)) return c.name;
      }
      // Reached when the stored number matches no choice: a videoLines of 480 would be given as
      // "1080". The table must not be empty, as front() has no meaning there.
      return d.choices.front().name;
    case SettingKind::Path:
    case SettingKind::Text:
    case SettingKind::Code: return *d.field.textOf(s);
    // A list has no single text; the ini writer goes through the paths itself, one line for each.
    case SettingKind::PathList: return std::string();
  }
  return std::string();
}

std::string settingRangeText(const SettingDef& d, const platform::MessageCatalog& messages) {
  switch (d.kind) {
    case SettingKind::Choice: {
      // Needs at least one choice. The text grows from the left, and each pass feeds the result so
      // far back in as the first argument.
      std::string text = d.choices.front().name;
      for (std::size_t i = 1; i < d.choices.size(); ++i) {
        // The last pair is joined with the word for "or", earlier ones with a comma. For high,
        // middle and low, i = 1 gives "high，middle" and i = 2 gives "high，middleかlow"; with two
        // choices the comma is not used.
        const char* join = i + 1 == d.choices.size() ? "%1か%2" : "%1，%2";
        text = translateWith(messages, join, {text, d.choices[i].name});
      }
      return text;
    }
    case SettingKind::Number: return numberRangeText(d.lo, d.hi, messages);
    case SettingKind::Code: return platform::translate(messages, d.codeRange);
    case SettingKind::Text:
      return platform::fillArguments(platform::translate(messages, "制御文字のない%1バイトまでの１行"),
                                     {std::to_string(kMaxSettingText)});
    case SettingKind::HalfSeconds:
      // For displayUnits, 1 to 120 half seconds appear as 0.5 to 60, and halfSecondsText(1)
      // supplies the step of 0.5.
      return platform::fillArguments(platform::translate(messages, "%1～%2（%3刻み）"),
                                     {halfSecondsText(d.lo), halfSecondsText(d.hi), halfSecondsText(1)});
    // Flags, paths and path lists have no range to describe, so callers get empty text.
    default: return std::string();
  }
}

std::string settingDefaultText(const SettingDef& d) {
  switch (d.kind) {
    case SettingKind::Choice:
    case SettingKind::Number:
    // The default is read from a freshly made JobSettings, so it follows the struct's own initial
    // values and needs no second list here. What setStartupDefaults would fill in is not
    // reflected.
    case SettingKind::HalfSeconds: return settingValueText(d, JobSettings{});
    default: return std::string();
  }
}

// A name given in the row wins, even for a flag: burn has "DRIVE". A choice without one gets its
// names joined, as in "ntsc|pal". Other kinds give empty text.
std::string settingValueName(const SettingDef& d) {
  if (d.valueName) return d.valueName;
  if (d.kind != SettingKind::Choice) return std::string();
  std::string text;
  for (const SettingChoice& c : d.choices) {
    // text is still empty at the first choice, so no bar is put in front of it.
    if (!text.empty()) text += '|';
    text += c.name;
  }
  return text;
}

}  // namespace smx
